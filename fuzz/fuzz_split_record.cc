// One work-file record through splitRecord, then the whole input as a sorted work file through
// node aggregation (which writes the rows), both in memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/sums.h"
#include "extract/transfer_record.h"
#include "fuzz_check.h"
#include "run/line_reader.h"
#include "run/line_writer.h"
#include "stats/node_aggregation.h"

namespace {

using namespace tallyrep;

// The flag checks run one way: a set flag needs its word somewhere in the line, but a word alone
// proves nothing, since it may lie outside the column tested below.
void checkRecord(std::string_view line) {
  RecordFields fields;
  splitRecord(line, fields);
  FUZZ_CHECK(fields.address.find(' ') == std::string::npos);
  FUZZ_CHECK(line.find(fields.address) != std::string_view::npos);
  const bool hasRecv = line.find(RECV_WORD) != std::string_view::npos;
  const bool hasSent = line.find(SENT_WORD) != std::string_view::npos;
  if (fields.received) FUZZ_CHECK(hasRecv);
  if (fields.sent) FUZZ_CHECK(hasSent);
  // The length test comes first because substr throws when its start lies past the end.
  const std::string_view atColumn = line.size() > KEY_WIDTH ? line.substr(KEY_WIDTH, RECV_WORD.size()) : "";
  if (atColumn == RECV_WORD || atColumn == SENT_WORD) FUZZ_CHECK(fields.sent != fields.received);
  if (!hasRecv && !hasSent) FUZZ_CHECK(!fields.sent && !fields.received);

  // The same fields again from fields that held another record's.
  RecordFields reused;
  // Fills the fields from another record first, so that anything splitRecord fails to reset shows
  // up as a difference below.
  splitRecord("left over from the last record  12 31      Sent 9", reused);
  splitRecord(line, reused);
  FUZZ_CHECK(reused.address == fields.address && reused.date == fields.date &&
             reused.byteCount == fields.byteCount && reused.sent == fields.sent &&
             reused.received == fields.received);
}

}  // namespace

// No size is turned away, so empty input must also yield a report ending in CR LF.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkRecord(text);

  LineReader sorted(64);
  sorted.openInMemory(text);
  std::string report;
  LineWriter writer;
  writer.openInMemory(report);
  // Widened before multiplying: 5,000,000 bytes give 5,000,000,000, which would wrap in a 32-bit
  // size_t.
  NodeGrouper rows(writer, static_cast<std::int64_t>(size) * 1000);
  aggregateNodes(sorted, rows);
  const RowTotals totals = rows.finish();
  // The size is tested first, as size() - 2 would wrap on a shorter report.
  FUZZ_CHECK(report.size() >= 2 && report.substr(report.size() - 2) == "\r\n");
  FUZZ_CHECK(totals.files >= 0);
  return 0;
}
