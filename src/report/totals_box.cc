#include "report/totals_box.h"

namespace tallyrep {

// Placeholders until the totals box lands.
void writeTotalsBox(LineWriter&, const GrandTotals&) {}
void writeTrailer(LineWriter&) {}

}  // namespace tallyrep
