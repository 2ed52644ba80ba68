// The log scan where a pipe stands under a log's name, which only POSIX makes with a call.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "extract/log_scan.h"
#include "extract/scan_reference.h"
#include "testing/test_support.h"

namespace tallyrep {
namespace {

TEST(LogScanPosix, APipeUnderALogsNameReadsAsALogWithoutLines) {
  // A log switched off: it reads, without blocking, as an empty log.
  testing::TempDir board;
  const std::string poll = "Mar 08 02:00 Polling BINKP node 2:250/1\r\nMar 08 02:05 Session ended\r\n";
  board.write("logs/fidopoll.log", poll);
  ASSERT_EQ(mkfifo((board / "logs/server_binkp.log").c_str(), 0600), 0);
  testing::ScopedCurrentDirectory home(board.path());
  for (const ScanOptions& options : {ScanOptions(), ScanOptions{1, 1}}) {
    TransferList transfers;
    const ScanFindings found = scanLogs(transfers, options);
    TransferList expected;
    const ScanFindings expectedFound = referenceScan({std::string_view(), poll}, expected);
    EXPECT_TRUE(found.failures.empty());
    EXPECT_TRUE(found.warnings.empty()) << "a log switched off is no missing log";
    EXPECT_EQ(transfers.transfers, expected.transfers);
    EXPECT_EQ(found.connects, 1);
    EXPECT_EQ(found.connects, expectedFound.connects);
    EXPECT_EQ(found.firstStamp, "Mar 08 02:00");
    EXPECT_EQ(found.lastStamp, "Mar 08 02:05");
    EXPECT_EQ(found.lastStamp, expectedFound.lastStamp);
  }
}

}  // namespace
}  // namespace tallyrep
