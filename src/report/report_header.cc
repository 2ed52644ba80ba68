#include "report/report_header.h"

namespace tallyrep {

// Placeholder until the report header lands.
void writeReportHeader(LineWriter&, std::string_view, std::string_view, std::string_view,
                       const platform::LocalDate&) {}

}  // namespace tallyrep
