#include "extract/log_scan.h"

namespace tallyrep {

// Placeholder until the log extraction lands.
void scanServerLog(LineReader&, LineWriter&, ScanState&, GrandTotals&, std::string&, std::string&) {}
void scanPollLog(LineReader&, LineWriter&, ScanState&, GrandTotals&, std::string&, std::string&) {}

}  // namespace tallyrep
