// The log scan (logs read in blocks, the blocks' events found on worker threads, folded in log
// order) against its reference (src/extract/scan_reference.h): the logs split into lines one
// byte at a time, every line tested for every marker in turn. Both must hand out the same
// transfers and find the same sessions, byte total, stamps and cut lines.
//
// Input: byte 0 says which logs exist (bit 0 the server log, bit 1 the poll log), how many
// threads scan (bit 2: one, else two) and whether into a sink that takes sums (bit 3: then the
// sums of each run of one key must be the reference's); byte 1 the block size; byte 2 the longest a line may be;
// bytes 3-4 where the rest is split between the server log and the poll log.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "board_home.h"
#include "extract/log_scan.h"
#include "extract/scan_reference.h"
#include "fuzz_check.h"
#include "testing/summed_transfers.h"

using namespace tallyrep;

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
  ReferenceLogs logs;
  if (present & 1) logs.server = server;
  if (present & 2) logs.poll = poll;
  TransferList expected;
  const ScanFindings expectedFindings = referenceScan(logs, expected, options.maxLineLength);

  ScanFindings found;
  if ((data[0] & 8) != 0) {
    SummedTransferList sums;
    found = scanLogs(sums, options);
    FUZZ_CHECK(sums.runs == sumsOfRuns(expected.transfers));
  } else {
    TransferList transfers;
    found = scanLogs(transfers, options);
    if (transfers.transfers != expected.transfers) {
      std::fprintf(stderr, "transfers:\n%s\nexpected:\n%s\n", transfers.records().c_str(), expected.records().c_str());
    }
    FUZZ_CHECK(transfers.transfers == expected.transfers);
  }

  FUZZ_CHECK(found.failures.empty());
  FUZZ_CHECK(found.connects == expectedFindings.connects);
  FUZZ_CHECK(found.totalBytes == expectedFindings.totalBytes);
  FUZZ_CHECK(found.firstStamp == expectedFindings.firstStamp);
  FUZZ_CHECK(found.lastStamp == expectedFindings.lastStamp);
  FUZZ_CHECK(found.logsFound == expectedFindings.logsFound);
  if (found.warnings != expectedFindings.warnings) {
    for (const std::string& warning : found.warnings) std::fprintf(stderr, "warned:   %s\n", warning.c_str());
    for (const std::string& warning : expectedFindings.warnings) std::fprintf(stderr, "expected: %s\n", warning.c_str());
  }
  FUZZ_CHECK(found.warnings == expectedFindings.warnings);
  return 0;
}
