// tallyrep_bench: how long tallyrep takes to make its report, against the time grep needs
// just to find the marker lines and wc needs just to count the lines, on generated boards of
// every shape (see tools/generate_board.cc).
//
//   tallyrep_bench SIZE [ROUNDS] [SEED] [SHAPE...]
//
// For each shape (default: board, mixed, hub, addresses and dense) generates a board of SIZE
// bytes of logs (k, M, G accepted; the addresses and dense boards get half of it) in a fresh
// directory under /tmp, runs the three commands alternately ROUNDS times (default 5), prints the medians,
// and removes the board. The summary at the end holds, for each shape, tallyrep's wall and CPU
// time as ratios to grep's, its wall time as a ratio to wc's (the time it takes to find every
// line end at all) and its peak resident memory. Times on a shared machine are noisy: compare
// medians of several rounds, and ratios taken in the same run. TALLYREP_BEFORE in the
// environment names another tallyrep program, such as the build a change started from: it is
// timed in the same rounds, in turn with the others, and gets a summary of its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Measure {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time: steadier than wall time on a shared machine
  long peakKiB = 0;
  int status = 0;
};

// Runs a command in `directory`; with `output`, its standard output goes to that file. (Not to
// /dev/null: GNU grep notices that and stops at the first match.)
Measure run(const std::vector<std::string>& words, const std::string& directory, const std::string& output = "") {
  std::vector<char*> argv;
  std::vector<std::string> copy = words;
  for (std::string& word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (!output.empty() && !freopen(output.c_str(), "w", stdout)) _exit(126);
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("LC_ALL", "C", 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  wait4(pid, &status, 0, &usage);
  Measure m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                 usage.ru_stime.tv_usec / 1e6;
  m.peakKiB = usage.ru_maxrss;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/// The medians of one program on one board.
struct Timing {
  double wall = 0, cpu = 0, peakMiB = 0;
};

struct Figures {
  std::string shape;
  double megabytes = 0;
  Timing tallyrep, before;  // this build's, and TALLYREP_BEFORE's
  double grepWall = 0, grepCpu = 0, wcWall = 0;
};

const char* beforeProgram() {
  const char* const program = std::getenv("TALLYREP_BEFORE");
  return program != nullptr && *program != 0 ? program : nullptr;
}

// Times the program in `times` and keeps its peak; false when it failed.
bool timeProgram(const std::vector<std::string>& words, const std::string& directory, const std::string& output,
                 std::vector<double> (&times)[2], long& peakKiB) {
  const Measure t = run(words, directory, output);
  if (t.status != 0) std::fprintf(stderr, "%s ended with status %d\n", words[0].c_str(), t.status);
  times[0].push_back(t.seconds);
  times[1].push_back(t.cpuSeconds);
  peakKiB = std::max(peakKiB, t.peakKiB);
  return t.status == 0;
}

Timing medians(std::vector<double> (&times)[2], long peakKiB) { return {median(times[0]), median(times[1]), peakKiB / 1024.0}; }

// Generates one board of the shape and times the three commands on it.
bool measure(const std::string& shape, const std::string& size, int rounds, const std::string& seed, Figures& f) {
  char pattern[] = "/tmp/tallyrep-bench-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  const std::string directory = pattern;
  std::printf("%s: generating %s bytes of logs (seed %s) in %s\n", shape.c_str(), size.c_str(), seed.c_str(),
              directory.c_str());
  if (run({GENERATOR_BINARY, directory, size, seed, "crlf", shape}, ".").status != 0) return false;
  const std::string output = directory + ".out";
  f.shape = shape;
  f.megabytes = (std::filesystem::file_size(directory + "/logs/server_binkp.log") +
                 std::filesystem::file_size(directory + "/logs/fidopoll.log")) / 1e6;

  const std::vector<std::string> tallyrep = {TALLYREP_BINARY, "bench"};
  const std::vector<std::string> grep = {"grep", "-F", "-c", "-e", " Authenticating", "-e", " Unsecured session",
                                         "-e", " Polling BINKP node", "-e", " Receiving", "-e", " Sending",
                                         "logs/server_binkp.log", "logs/fidopoll.log"};
  const std::vector<std::string> wc = {"wc", "-l", "logs/server_binkp.log", "logs/fidopoll.log"};

  std::vector<double> tallyrepTimes[2], beforeTimes[2], grepTimes, wcTimes, grepCpu;
  long peakKiB = 0, beforePeakKiB = 0;
  bool ok = true;
  for (int round = 0; round < rounds && ok; ++round) {
    ok = timeProgram(tallyrep, directory, output, tallyrepTimes, peakKiB);
    if (beforeProgram() != nullptr) ok &= timeProgram({beforeProgram(), "bench"}, directory, output, beforeTimes, beforePeakKiB);
    const Measure g = run(grep, directory, output);
    grepTimes.push_back(g.seconds);
    grepCpu.push_back(g.cpuSeconds);
    wcTimes.push_back(run(wc, directory, output).seconds);
  }
  f.tallyrep = medians(tallyrepTimes, peakKiB);
  if (beforeProgram() != nullptr) f.before = medians(beforeTimes, beforePeakKiB);
  f.grepWall = median(grepTimes);
  f.grepCpu = median(grepCpu);
  f.wcWall = median(wcTimes);
  std::filesystem::remove(output);
  std::filesystem::remove_all(directory);
  return ok;
}

// SIZE with its number halved, suffix kept.
std::string halfOf(const std::string& size) {
  std::size_t end = 0;
  const double value = std::stod(size, &end);
  char text[64];
  std::snprintf(text, sizeof text, "%g%s", value / 2, size.substr(end).c_str());
  return text;
}

}  // namespace

constexpr const char* USAGE = "usage: tallyrep_bench SIZE [ROUNDS] [SEED] [board|mixed|hub|addresses|dense ...]\n";

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  const std::string size = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string seed = argc > 3 ? argv[3] : "1";
  const std::vector<std::string> allShapes = {"board", "mixed", "hub", "addresses", "dense"};
  std::vector<std::string> shapes(argv + std::min(argc, 4), argv + argc);
  if (shapes.empty()) shapes = allShapes;
  // The generator takes the size itself; what it would refuse is refused here, before a round.
  const bool sizeIsNumber = size.find_first_not_of("0123456789.kKMG") == std::string::npos &&
                            size.find_first_of("0123456789") == 0;
  const bool shapesKnown = std::all_of(shapes.begin(), shapes.end(), [&](const std::string& shape) {
    return std::find(allShapes.begin(), allShapes.end(), shape) != allShapes.end();
  });
  if (!sizeIsNumber || !shapesKnown) {
    std::fputs(USAGE, stderr);
    return 2;
  }

  std::vector<Figures> all;
  for (const std::string& shape : shapes) {
    Figures f;
    const bool manyRows = shape == "addresses" || shape == "dense";
    if (!measure(shape, manyRows ? halfOf(size) : size, rounds, seed, f)) return 1;
    std::printf("  tallyrep %.3f s (cpu %.3f, peak %.1f MiB)  grep %.3f s (cpu %.3f)  wc -l %.3f s\n", f.tallyrep.wall,
                f.tallyrep.cpu, f.tallyrep.peakMiB, f.grepWall, f.grepCpu, f.wcWall);
    if (beforeProgram() != nullptr) {
      std::printf("  before   %.3f s (cpu %.3f, peak %.1f MiB)\n", f.before.wall, f.before.cpu, f.before.peakMiB);
    }
    all.push_back(f);
  }
  for (const bool before : {false, true}) {
    if (before && beforeProgram() == nullptr) break;
    std::printf("\n%s: %d rounds, medians; ratios are its time over grep's and over wc's\n",
                before ? beforeProgram() : TALLYREP_BINARY, rounds);
    std::printf("| board     | logs     | tallyrep wall | wall / grep | cpu / grep | wc -l wall | wall / wc -l | peak memory |\n");
    std::printf("|-----------|----------|---------------|-------------|------------|------------|--------------|-------------|\n");
    for (const Figures& f : all) {
      const Timing& t = before ? f.before : f.tallyrep;
      std::printf("| %-9s | %5.0f MB | %11.3f s | %11.2f | %10.2f | %8.3f s | %12.2f | %7.1f MiB |\n", f.shape.c_str(),
                  f.megabytes, t.wall, t.wall / f.grepWall, t.cpu / f.grepCpu, f.wcWall, t.wall / f.wcWall, t.peakMiB);
    }
  }
  return 0;
}
