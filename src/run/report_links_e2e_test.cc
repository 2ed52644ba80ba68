// End-to-end runs on boards whose report is more than a plain file of the board home: a
// symbolic link into the BBS's display directory, a file the BBS's group reads, a file with a
// second name. The new report must land where the board expects it and keep what the board
// set up around it, and a failure must leave all of it as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "testing/test_support_posix.h"

namespace tallyrep {
namespace {

using testing::RunAccount;
using testing::RunResult;
using testing::TempDir;
using Names = std::vector<std::string>;
using testing::withoutDate;

const std::string OLD_REPORT = "the last good report\r\n";

std::string linkText(const std::string& path) {
  char text[4096];
  const ssize_t size = readlink(path.c_str(), text, sizeof text);
  return size < 0 ? "(no link)" : std::string(text, static_cast<std::size_t>(size));
}

struct stat statusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status;
}

mode_t modeOf(const std::string& path) { return statusOf(path).st_mode & 07777; }

// A board home beside a BBS's display directory, as a sysop lays them out:
//   <root>/home/logs/...         the mailer's logs (the example board's)
//   <root>/bbs/text/...          where the BBS shows files to its callers
class ReportLinks : public ::testing::Test {
 public:
  void SetUp() override {
    const std::string example = std::string(TALLYREP_SOURCE_DIR) + "/examples/board/logs/";
    for (const char* log : {"server_binkp.log", "fidopoll.log"}) {
      root.write(std::string("home/logs/") + log, testing::readFileBytes(example + log));
    }
    // Open to the user the job may run as.
    ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root / "bbs").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root / "bbs/text").c_str(), 0755), 0);
  }

  // The report a plain run on the same logs writes.
  std::string expectedReport() {
    TempDir plain;
    plain.write("logs/server_binkp.log", root.read("home/logs/server_binkp.log"));
    plain.write("logs/fidopoll.log", root.read("home/logs/fidopoll.log"));
    EXPECT_EQ(testing::runTallyrep(plain.path(), {"Linked"}).status, 0);
    return withoutDate(plain.read("Tallyrep.Rpt"));
  }

  RunResult run(const RunAccount& account = {}) { return testing::runTallyrepAs(home(), account, {"Linked"}); }
  std::string home() const { return root / "home"; }
  std::string report() const { return root / "home/Tallyrep.Rpt"; }
  std::string display() const { return root / "bbs/text"; }
  void linkReport(const std::string& text) const { ASSERT_EQ(symlink(text.c_str(), report().c_str()), 0); }

  // No work file or unfinished report is left, here or beside the file a link leads to.
  void expectNoDebris(const Names& inDisplay) const {
    EXPECT_EQ(entries(home()), (Names{"Tallyrep.Rpt", "logs"}));
    EXPECT_EQ(entries(display()), inDisplay);
  }

  static Names entries(const std::string& directory) {
    Names names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir root;
};

TEST_F(ReportLinks, TheFileALinkLeadsToIsReplacedAndTheLinksStay) {
  struct Case {
    const char* name;
    std::function<void(ReportLinks&)> layOut;
    mode_t umask;
    mode_t expectedMode;
  };
  // Each report link says "../bbs/text/tallyrep.ans" in the end; a relative link is read from
  // the directory that holds it, not from the board home.
  const Case cases[] = {
      {"a link into the display directory, from cron with umask 077",
       [](ReportLinks& b) {
         b.root.write("bbs/text/tallyrep.ans", OLD_REPORT);
         chmod((b.display() + "/tallyrep.ans").c_str(), 0644);
         b.linkReport("../bbs/text/tallyrep.ans");
       },
       077, 0644},
      {"a chain of links, absolute and then relative to its own directory",
       [](ReportLinks& b) {
         b.root.write("bbs/text/tallyrep.ans", OLD_REPORT);
         chmod((b.display() + "/tallyrep.ans").c_str(), 0640);
         ASSERT_EQ(symlink("text/tallyrep.ans", (b.root / "bbs/current.ans").c_str()), 0);
         b.linkReport(b.root / "bbs/current.ans");
       },
       022, 0640},
      {"a link to nothing gets a new file where it points, with the umask's mode",
       [](ReportLinks& b) { b.linkReport("../bbs/text/tallyrep.ans"); }, 027, 0640},
  };
  const std::string expected = expectedReport();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(display());
    std::filesystem::remove(root / "bbs/current.ans");
    std::filesystem::remove(report());
    ASSERT_EQ(mkdir(display().c_str(), 0755), 0);
    c.layOut(*this);
    const std::string linkBefore = linkText(report());

    RunResult result = run(RunAccount{std::nullopt, 0, {}, c.umask});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(linkText(report()), linkBefore) << "the link itself is left as it was";
    EXPECT_EQ(withoutDate(root.read("bbs/text/tallyrep.ans")), expected);
    EXPECT_EQ(modeOf(display() + "/tallyrep.ans"), c.expectedMode);
    expectNoDebris({"tallyrep.ans"});
  }
}

TEST_F(ReportLinks, AFileWithASecondNameIsRewrittenSoThatBothNamesShowTheNewReport) {
  root.write("bbs/text/tallyrep.ans", OLD_REPORT);
  chmod((display() + "/tallyrep.ans").c_str(), 0604);
  ASSERT_EQ(link((display() + "/tallyrep.ans").c_str(), report().c_str()), 0);
  const ino_t inode = statusOf(report()).st_ino;

  RunResult result = run(RunAccount{std::nullopt, 0, {}, 077});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  const std::string expected = expectedReport();
  EXPECT_EQ(withoutDate(root.read("home/Tallyrep.Rpt")), expected);
  EXPECT_EQ(withoutDate(root.read("bbs/text/tallyrep.ans")), expected);
  EXPECT_EQ(statusOf(report()).st_ino, inode) << "the same file, rewritten";
  EXPECT_EQ(statusOf(report()).st_nlink, 2u);
  EXPECT_EQ(modeOf(report()), 0604);
  expectNoDebris({"tallyrep.ans"});
}

TEST_F(ReportLinks, FailuresLeaveTheLinksAndTheFileTheyLeadToAsTheyWere) {
  struct Case {
    const char* name;
    std::function<void(ReportLinks&)> layOut;
    std::string message;  // with <root> for the board's root directory
    Names inDisplay;
  };
  const Case cases[] = {
      {"links that lead round in a circle",
       [](ReportLinks& b) {
         b.linkReport("../bbs/text/tallyrep.ans");
         ASSERT_EQ(symlink("../../home/Tallyrep.Rpt", (b.display() + "/tallyrep.ans").c_str()), 0);
       },
       "tallyrep: cannot write Tallyrep.Rpt: Too many levels of symbolic links\n", {"tallyrep.ans"}},
      {"a link to a file without write permission (refused by its mode, also for root)",
       [](ReportLinks& b) {
         b.root.write("bbs/text/tallyrep.ans", OLD_REPORT);
         chmod((b.display() + "/tallyrep.ans").c_str(), 0444);
         b.linkReport("../bbs/text/tallyrep.ans");
       },
       "tallyrep: cannot write Tallyrep.Rpt: Permission denied\n", {"tallyrep.ans"}},
      {"a link to a directory",
       [](ReportLinks& b) {
         b.root.write("bbs/text/tallyrep.ans/inside", OLD_REPORT);
         b.linkReport("../bbs/text/tallyrep.ans");
       },
       "tallyrep: cannot write Tallyrep.Rpt: Is a directory\n", {"tallyrep.ans"}},
      {"a link to a pipe",
       [](ReportLinks& b) {
         ASSERT_EQ(mkfifo((b.display() + "/tallyrep.ans").c_str(), 0666), 0);
         b.linkReport("../bbs/text/tallyrep.ans");
       },
       "tallyrep: cannot write Tallyrep.Rpt: not a regular file\n", {"tallyrep.ans"}},
      {"a link through a missing directory",
       [](ReportLinks& b) { b.linkReport("../bbs/gone/tallyrep.ans"); },
       "tallyrep: cannot create ../bbs/gone/tallyrep.ans.tmp: No such file or directory\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(display());
    std::filesystem::remove(report());
    ASSERT_EQ(mkdir(display().c_str(), 0755), 0);
    c.layOut(*this);
    const std::string linkBefore = linkText(report());
    std::error_code loop;
    const bool targetIsFile = std::filesystem::is_regular_file(display() + "/tallyrep.ans", loop);

    RunResult result = run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, c.message);
    EXPECT_EQ(linkText(report()), linkBefore);
    if (targetIsFile) {
      EXPECT_EQ(root.read("bbs/text/tallyrep.ans"), OLD_REPORT);
    }
    expectNoDebris(c.inDisplay);
  }
}

// The board's user reads the report through its group: the nightly job runs as a member of
// that group, under cron's umask 077.
TEST_F(ReportLinks, TheReportKeepsTheGroupTheBoardReadsItThroughWhenTheJobBelongsToIt) {
  testing::UnprivilegedUser job = testing::unprivilegedUser();
  gid_t boardGroup;
  if (job.account.user) {
    boardGroup = 4242;  // any group but nobody's own, given to the job as a supplementary group
    job.account.groups = {boardGroup};
  } else {
    std::vector<gid_t> groups(static_cast<std::size_t>(getgroups(0, nullptr)));
    groups.resize(static_cast<std::size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
    auto other = std::find_if(groups.begin(), groups.end(), [](gid_t g) { return g != getegid(); });
    if (other == groups.end()) GTEST_SKIP() << "the test's user belongs to no second group to show it with";
    boardGroup = *other;
  }
  job.account.umask = 077;
  // Plain in the board home, and through a link into the display directory.
  root.write("home/Tallyrep.Rpt", OLD_REPORT);
  root.write("bbs/text/tallyrep.ans", OLD_REPORT);
  for (const std::string& path : {report(), display() + "/tallyrep.ans"}) {
    ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(-1), boardGroup), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  }
  ASSERT_EQ(chown(home().c_str(), job.uid, job.gid), 0);
  ASSERT_EQ(chown(display().c_str(), job.uid, job.gid), 0);

  const std::string expected = expectedReport();
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "through a link" : "in the board home");
    if (linked) {
      std::filesystem::remove(report());
      linkReport("../bbs/text/tallyrep.ans");
    }
    const std::string reportPath = linked ? display() + "/tallyrep.ans" : report();
    RunResult result = run(job.account);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(withoutDate(testing::readFileBytes(reportPath)), expected);
    const struct stat status = statusOf(reportPath);
    EXPECT_EQ(status.st_gid, boardGroup);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_uid, job.uid) << "only root may give the report away";
  }
}

TEST_F(ReportLinks, ALinkIntoADirectoryTheJobCannotWriteIsAFailureThatChangesNothing) {
  testing::UnprivilegedUser job = testing::unprivilegedUser();
  root.write("bbs/text/tallyrep.ans", OLD_REPORT);
  chmod((display() + "/tallyrep.ans").c_str(), 0666);  // the file is writable; its directory is not
  ASSERT_EQ(chmod(display().c_str(), 0555), 0);
  linkReport("../bbs/text/tallyrep.ans");
  ASSERT_EQ(chown(home().c_str(), job.uid, job.gid), 0);

  RunResult result = run(job.account);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, "tallyrep: cannot create ../bbs/text/tallyrep.ans.tmp: Permission denied\n");
  EXPECT_EQ(linkText(report()), "../bbs/text/tallyrep.ans");
  EXPECT_EQ(root.read("bbs/text/tallyrep.ans"), OLD_REPORT);
  expectNoDebris({"tallyrep.ans"});
}

}  // namespace
}  // namespace tallyrep
