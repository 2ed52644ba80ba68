// The log scan (logs read in blocks, the blocks' events found on worker threads, folded in log
// order) against a plain reading of the passes' rules: the logs split into lines one byte at
// a time, every line tested for every marker in turn. Both must write the same transfer
// records and find the same sessions, byte total, stamps and cut lines.
//
// Input: byte 0 says which logs exist (bit 0 the server log, bit 1 the poll log) and how many
// threads scan (bit 2: one, else two); byte 1 the block size; byte 2 the longest a line may be;
// bytes 3-4 where the rest is split between the server log and the poll log.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "board_home.h"
#include "common/byte_text.h"
#include "common/numbers.h"
#include "extract/log_line_fields.h"
#include "extract/log_scan.h"
#include "extract/transfer_record.h"
#include "fuzz_check.h"
#include "run/failure_log.h"
#include "run/line_writer.h"

namespace {

using namespace tallyrep;

struct PlainLine {
  std::string text;
  bool cut = false;  // it was longer than the longest a line may be
};

// The lines of a log by the rules, byte by byte: CR, LF and CR LF end a line; a 0x1A ends the
// log (the line before it counts when it holds anything); a line longer than `longest` keeps
// its first `longest` bytes.
std::vector<PlainLine> plainLines(std::string_view log, std::size_t longest) {
  std::vector<PlainLine> lines;
  std::string line;
  for (std::size_t i = 0;; ++i) {
    const bool atEnd = i == log.size() || log[i] == '\x1A';
    if (atEnd || log[i] == '\r' || log[i] == '\n') {
      if (!atEnd || !line.empty()) {
        PlainLine plain;
        plain.cut = line.size() > longest;
        plain.text = line.substr(0, longest);
        lines.push_back(plain);
      }
      if (atEnd) break;
      if (log[i] == '\r' && i + 1 < log.size() && log[i + 1] == '\n') ++i;
      line.clear();
    } else {
      line += log[i];
    }
  }
  return lines;
}

struct PlainScan {
  std::string records;
  ScanFindings found;
  std::vector<std::string> warnings;
};

PlainScan plainScan(const std::string* logs[2], std::size_t longest) {
  PlainScan scan;
  LineWriter writer;
  writer.openInMemory(scan.records);
  std::string key;
  std::string month;
  for (int log = 0; log < 2; ++log) {
    if (logs[log] == nullptr) continue;
    if (log == 1) key.clear();
    const std::vector<PlainLine> lines = plainLines(*logs[log], longest);
    std::size_t cut = 0;
    std::size_t firstCut = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
      const std::string& line = lines[n].text;
      if (lines[n].cut && cut++ == 0) firstCut = n + 1;
      const auto session = [&](std::string_view node) {
        month = std::string(lookupMonthNumber(line, month));
        key = composeSessionKey(node, month, line);
        if (++scan.found.totals.connects == 1) scan.found.firstStamp = std::string(textLeft(line, STAMP_LENGTH));
      };
      const auto transfer = [&](Direction direction) {
        const std::string count = extractByteCount(line);
        if (key.empty()) key = FALLBACK_KEY;
        writeTransferRecord(writer, key, direction, count);
        scan.found.totals.totalBytes = addLeadingNumber(scan.found.totals.totalBytes, count);
      };
      if (log == 0) {
        if (std::size_t at = findText(line, AUTH_MARKER)) session(extractNodeAddress(line, at, AUTH_MARKER.size()));
        if (findText(line, UNSECURED_MARKER)) session(UNSECURED_NODE);
      } else if (std::size_t at = findText(line, POLL_MARKER)) {
        session(extractNodeAddress(line, at, POLL_MARKER.size()));
      }
      if (findText(line, RECEIVING_MARKER)) transfer(Direction::Received);
      if (findText(line, SENDING_MARKER)) transfer(Direction::Sent);
    }
    const std::string last = lines.empty() ? std::string() : std::string(textLeft(lines.back().text, STAMP_LENGTH));
    if (log == 0 || scan.found.lastStamp.empty()) scan.found.lastStamp = last;
    if (cut != 0) {
      const std::string limit = std::to_string(longest) + " bytes";
      scan.warnings.push_back(std::string("tallyrep: ") + (log == 0 ? "logs/server_binkp.log" : "logs/fidopoll.log") +
                              ": line " + std::to_string(firstCut) + " is longer than " + limit + "; its first " +
                              limit + " were read (" + std::to_string(cut) + (cut == 1 ? " such line)" : " such lines)"));
    }
  }
  return scan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  makeBoardHome();
  InBoardHome inBoardHome;
  const unsigned present = data[0] & 3;
  ScanOptions options;
  options.threads = (data[0] & 4) != 0 ? 1 : 2;
  options.blockSize = 1 + data[1] % 64;
  options.maxLineLength = 1 + data[2] % 97;  // (never a whole number of MiB)
  const std::string_view rest(reinterpret_cast<const char*>(data) + 5, size - 5);
  const std::size_t split = (data[3] | (data[4] << 8)) % (rest.size() + 1);
  const std::string server(rest.substr(0, split));
  const std::string poll(rest.substr(split));

  ::unlink("logs/server_binkp.log");
  ::unlink("logs/fidopoll.log");
  if (present & 1) writeFile("logs/server_binkp.log", server);
  if (present & 2) writeFile("logs/fidopoll.log", poll);
  const std::string* logs[2] = {(present & 1) ? &server : nullptr, (present & 2) ? &poll : nullptr};
  const PlainScan expected = plainScan(logs, options.maxLineLength);

  std::string records;
  LineWriter writer;
  writer.openInMemory(records);
  TransferRecordWriter sink(writer);
  FailureLog failures;
  const ScanFindings found = scanLogs(sink, failures, options);

  FUZZ_CHECK(failures.empty());
  if (records != expected.records) {
    std::fprintf(stderr, "records:\n%s\nexpected:\n%s\n", records.c_str(), expected.records.c_str());
  }
  FUZZ_CHECK(records == expected.records);
  FUZZ_CHECK(found.totals.connects == expected.found.totals.connects);
  FUZZ_CHECK(found.totals.totalBytes == expected.found.totals.totalBytes);
  FUZZ_CHECK(found.firstStamp == expected.found.firstStamp);
  FUZZ_CHECK(found.lastStamp == expected.found.lastStamp);
  if (failures.warnings() != expected.warnings) {
    for (const std::string& warning : failures.warnings()) std::fprintf(stderr, "warned:   %s\n", warning.c_str());
    for (const std::string& warning : expected.warnings) std::fprintf(stderr, "expected: %s\n", warning.c_str());
  }
  FUZZ_CHECK(failures.warnings() == expected.warnings);
  return 0;
}
