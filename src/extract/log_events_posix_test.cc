// The events of a block are found in place, and nothing may be read past its end: a block may
// end where the memory it lies in ends. (The marker search reads sixteen bytes and the one after
// them at a time, and near the end works on a padded copy; a field is cut at the end of its
// line, and a log's last line may end without a line end.) Here every block ends right before a
// page that may not be read, so that a byte read past it ends the test (SIGSEGV); POSIX only,
// for the page.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "extract/log_events.h"

namespace tallyrep {
namespace {

/// Two pages of memory, the second unreadable: bytes placed at the end of the first.
class GuardedPage {
 public:
  GuardedPage() : size_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    void* pages = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED || mprotect(static_cast<char*>(pages) + size_, size_, PROT_NONE) != 0) {
      ADD_FAILURE() << "no guarded memory: " << std::strerror(errno);
      return;
    }
    pages_ = static_cast<char*>(pages);
  }
  ~GuardedPage() {
    if (pages_ != nullptr) munmap(pages_, 2 * size_);
  }
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;

  std::size_t size() const { return size_; }
  bool ready() const { return pages_ != nullptr; }
  // A copy of `bytes` whose last byte is the last readable one.
  std::string_view place(std::string_view bytes) {
    char* at = pages_ + size_ - bytes.size();
    std::memcpy(at, bytes.data(), bytes.size());
    return std::string_view(at, bytes.size());
  }

 private:
  std::size_t size_;
  char* pages_ = nullptr;
};

using Event = std::tuple<EventKind, int, bool, std::string, std::int64_t, std::string>;

// What a block's events say, with the texts copied out of the block.
std::vector<Event> eventsOf(const BlockEvents& found) {
  std::vector<Event> events;
  for (const LogEvent& event : found.events) {
    events.emplace_back(event.kind, event.month, event.wholeCount, std::string(found.field(event)), event.count,
                        std::string(event.line));
  }
  return events;
}

TEST(LogEventsPosix, NothingIsReadPastTheBlockWhereverItEnds) {
  GuardedPage page;
  ASSERT_TRUE(page.ready());
  // Every marker, the candidates of markers near every place a sixteen-byte step can end, the
  // usual count and counts with spaces; every prefix is a block, its last line cut anywhere, as
  // a log's last may be.
  const std::string log =
      "Mar 03 00:12 1 Authenticating 2:250/1@fidonet\r\n"
      "Mar 03 00:12 1 Receiving 15969332.pkt (   13,079 bytes)\r\n"
      " S\r\n"
      "Mar 03 00:12 1 Sending ab70afb1.pkt (1,103 bytes)\r\n"
      "Mar 03 00:12 1 Sending ab70afb2.pkt (1,104 bytes)  \r\n"
      "x Sx Rx A\r\n"
      "Mar 03 07:41 2 Unsecured session from 198.51.100.96\r\n"
      "Mar 03 07:41 2 Polling BINKP node 2:5020/1042@fidonet\r\n"
      "Mar 03 07:41 2 Sending bb1afb91.pkt (  1,043  \r\n";
  ASSERT_LT(log.size(), page.size());
  for (LogKind kind : {LogKind::Server, LogKind::Poll}) {
    for (std::size_t length = 0; length <= log.size(); ++length) {
      SCOPED_TRACE("a block of " + std::to_string(length) + " bytes");
      const std::string block = log.substr(0, length);
      BlockEvents expected;
      findBlockEvents(block, kind, expected);
      BlockEvents found;
      findBlockEvents(page.place(block), kind, found);
      EXPECT_EQ(eventsOf(found), eventsOf(expected));
      EXPECT_EQ(found.hasLine, expected.hasLine);
      EXPECT_EQ(found.lastStamp, expected.lastStamp);
    }
  }
}

}  // namespace
}  // namespace tallyrep
