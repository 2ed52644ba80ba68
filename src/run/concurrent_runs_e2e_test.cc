// Runs started together in one board home, as two cron jobs or a sysop and a script may start
// them: each ends with status 0 and the report, or with status 1 and the lock message, and
// the report anyone reads at any moment is always one whole report.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_support.h"

namespace tallyrep {
namespace {

using testing::TempDir;
using Names = std::vector<std::string>;
using testing::withoutDate;

const std::string LOCK_MESSAGE = "tallyrep: another tallyrep run is working in this directory\n";

TEST(ConcurrentRuns, RunsStartedTogetherEitherReportOrStepAsideAndTheReportIsAlwaysWhole) {
  TempDir home;
  testing::generateBoard(home.path(), "2M", 5);
  auto single = testing::runTallyrep(home.path(), {"Concurrent"});
  ASSERT_EQ(single.status, 0) << single.errors;
  const std::string expected = withoutDate(home.read("Tallyrep.Rpt"));

  // A reader that keeps reading the report while the runs work: the name always holds the
  // whole report, never a half-written or an empty one.
  std::atomic<bool> stop = false;
  std::atomic<int> reads = 0;
  std::atomic<int> broken = 0;
  std::thread reader([&] {
    while (!stop) {
      if (withoutDate(home.read("Tallyrep.Rpt")) != expected) ++broken;
      ++reads;
    }
  });

  for (int runsTogether : {2, 10}) {
    int reported = 0;
    int steppedAside = 0;
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(std::to_string(runsTogether) + " runs, round " + std::to_string(round));
      std::vector<testing::RunningTallyrep> running;
      for (int i = 0; i < runsTogether; ++i) running.push_back(testing::startTallyrep(home.path(), {"Concurrent"}));
      for (const auto& run : running) {
        const auto result = testing::waitTallyrep(run);
        if (result.status == 0) {
          EXPECT_EQ(result.errors, "");
          ++reported;
        } else {
          EXPECT_EQ(result.status, 1);
          EXPECT_EQ(result.errors, LOCK_MESSAGE);
          ++steppedAside;
        }
      }
      EXPECT_EQ(withoutDate(home.read("Tallyrep.Rpt")), expected);
      EXPECT_EQ(home.entries(), (Names{"Tallyrep.Rpt", "logs"}));
    }
    EXPECT_GT(reported, 0);
    std::cout << "[ concurrency ] " << runsTogether << " runs at a time, 10 rounds: " << reported
              << " reported, " << steppedAside << " stepped aside\n";
  }
  stop = true;
  reader.join();
  EXPECT_EQ(broken, 0) << "of " << reads << " reads of the report while runs worked";
  std::cout << "[ concurrency ] " << reads << " reads of the report during the runs, " << broken << " not whole\n";
}

}  // namespace
}  // namespace tallyrep
