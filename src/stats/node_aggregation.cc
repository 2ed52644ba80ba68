#include "stats/node_aggregation.h"

namespace tallyrep {

// Placeholder until node aggregation lands: reads the records and writes nothing.
void aggregateNodes(LineReader& sorted, LineWriter&, GrandTotals&) {
  while (!sorted.atEnd()) sorted.readLine();
}

}  // namespace tallyrep
