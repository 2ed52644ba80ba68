// One log line through the field extraction of the scan, and the transfer record the
// passes would write for it read back by node aggregation's splitRecord: the direction and the
// byte count survive the round trip, and so does the node address of the session. The tuned
// searches (the markers, the byte count, the month) are checked against plain ones.
//
// Input: the line, cut where the line reader would end it (CR, LF or 0x1A). The month field
// carried from earlier lines is taken from the first byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/byte_text.h"
#include "common/numbers.h"
#include "extract/log_line_fields.h"
#include "extract/scan_reference.h"
#include "extract/transfer_record.h"
#include "fuzz_check.h"
#include "run/line_writer.h"
#include "stats/node_aggregation.h"

namespace {

using namespace tallyrep;

bool within(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void checkAddress(std::string_view line, std::string_view marker) {
  const std::size_t at = findText(line, marker);
  if (at == 0) return;
  const std::string_view node = extractNodeAddress(line, at, marker.size());
  FUZZ_CHECK(within(node, line));
  FUZZ_CHECK(node.find(' ') == std::string_view::npos);
  FUZZ_CHECK(node.find('@') == std::string_view::npos);
}

// Writes the record the scan writes for a transfer line under `key`, and reads it back.
void checkRecordRoundTrip(std::string_view node, std::string_view key, Direction direction, std::string_view line) {
  const std::string count = extractByteCount(line);
  FUZZ_CHECK(!count.empty());
  FUZZ_CHECK(count.find(',', 1) == std::string::npos);
  std::string record;
  {
    LineWriter writer;
    writer.openInMemory(record);
    writeTransferRecord(writer, key, direction, count);
  }
  FUZZ_CHECK(record.size() >= 2 && record.substr(record.size() - 2) == "\r\n");
  record.resize(record.size() - 2);
  FUZZ_CHECK(record.size() >= KEY_WIDTH + directionWord(direction).size());

  RecordFields fields;
  splitRecord(record, fields);
  FUZZ_CHECK(fields.sent == (direction == Direction::Sent));
  FUZZ_CHECK(fields.received == (direction == Direction::Received));
  FUZZ_CHECK(fields.byteCount == leadingInteger(count));
  if (!node.empty()) FUZZ_CHECK(fields.address == node);
}

// The byte count text by its rule, step by step: the last "(" before the first " bytes)" (or
// else the first "("), the rest of the line trimmed, cut before its first " bytes)", commas
// after the first character removed, "0" for nothing.
std::string plainByteCount(std::string_view line) {
  const std::size_t close = line.find(" bytes)");
  std::size_t open = close == std::string_view::npos || close == 0 ? std::string_view::npos : line.rfind('(', close - 1);
  if (open == std::string_view::npos) open = line.find('(');
  if (open == std::string_view::npos) return "0";
  std::string_view text = trimSpaces(line.substr(open + 1));
  text = text.substr(0, text.find(" bytes)"));
  std::string count;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 0 || text[i] != ',') count += text[i];
  }
  return count.empty() ? "0" : count;
}

std::string_view plainMonthNumber(std::string_view line, std::string_view monthField) {
  for (std::size_t i = 1; i <= months::ENTRY_COUNT; ++i) {
    if (line.substr(0, 3) == months::name(i)) return months::number(i);
  }
  return monthField;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The month field a run may carry: empty before the first month name, else one of `months`.
  const std::size_t monthChoice = data[0] % 14;
  const std::string carriedMonth = monthChoice == 0 ? std::string() : std::string(months::number(monthChoice));
  std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);
  line = line.substr(0, line.find_first_of(std::string_view("\r\n\x1A", 3)));

  checkAddress(line, AUTH_MARKER);
  checkAddress(line, POLL_MARKER);

  const std::string_view month = lookupMonthNumber(line, carriedMonth);
  FUZZ_CHECK(month == plainMonthNumber(line, carriedMonth));

  const MarkerPositions markers = findMarkers(line);
  FUZZ_CHECK(markers.auth == findText(line, AUTH_MARKER));
  FUZZ_CHECK(markers.unsecured == findText(line, UNSECURED_MARKER));
  FUZZ_CHECK(markers.poll == findText(line, POLL_MARKER));
  FUZZ_CHECK(markers.receiving == findText(line, RECEIVING_MARKER));
  FUZZ_CHECK(markers.sending == findText(line, SENDING_MARKER));
  FUZZ_CHECK(extractByteCount(line) == plainByteCount(line));

  // The node of a session line as the scan takes it, or one of the fixed names.
  std::string_view node = UNSECURED_NODE;
  if (std::size_t at = findText(line, AUTH_MARKER)) node = extractNodeAddress(line, at, AUTH_MARKER.size());
  const std::string key = composeSessionKey(node, month, line);
  FUZZ_CHECK(key == std::string(node) + " " + std::string(month) + std::string(textMid(line, 4, 3)));

  if (findText(line, RECEIVING_MARKER)) checkRecordRoundTrip(node, key, Direction::Received, line);
  if (findText(line, SENDING_MARKER)) checkRecordRoundTrip(node, key, Direction::Sent, line);
  // A transfer before any session line goes under the fallback key.
  if (findText(line, SENDING_MARKER)) checkRecordRoundTrip("Unknown", FALLBACK_KEY, Direction::Sent, line);
  return 0;
}
