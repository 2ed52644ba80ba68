// tallyrep_bench: how long tallyrep takes to make its report, against the time grep needs
// just to find the marker lines and wc needs just to count the lines, on generated logs.
//
//   tallyrep_bench SIZE [ROUNDS] [SEED] [DIRECTORY]
//
// Generates a board of SIZE bytes of logs (k, M, G accepted) once, in DIRECTORY (default: a
// fresh directory under /tmp, removed at the end), then runs the three commands alternately
// ROUNDS times (default 5) and prints the median wall times, the ratios and tallyrep's peak
// resident memory. Wall times on a shared machine are noisy: compare medians of several rounds.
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tallyrep_bench SIZE [ROUNDS] [SEED] [DIRECTORY]\n");
    return 2;
  }
  const std::string size = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string seed = argc > 3 ? argv[3] : "1";
  std::string directory = argc > 4 ? argv[4] : "";
  const bool temporary = directory.empty();
  if (temporary) {
    char pattern[] = "/tmp/tallyrep-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    directory = pattern;
  }

  std::printf("generating %s bytes of logs (seed %s) in %s\n", size.c_str(), seed.c_str(), directory.c_str());
  if (run({GENERATOR_BINARY, directory, size, seed}, ".").status != 0) return 1;
  const std::string output = directory + ".out";
  std::uintmax_t bytes = std::filesystem::file_size(directory + "/logs/server_binkp.log") +
                         std::filesystem::file_size(directory + "/logs/fidopoll.log");

  const std::vector<std::string> tallyrep = {TALLYREP_BINARY, "bench"};
  const std::vector<std::string> grep = {"grep", "-F", "-c", "-e", " Authenticating", "-e", " Unsecured session",
                                         "-e", " Polling BINKP node", "-e", " Receiving", "-e", " Sending",
                                         "logs/server_binkp.log", "logs/fidopoll.log"};
  const std::vector<std::string> wc = {"wc", "-l", "logs/server_binkp.log", "logs/fidopoll.log"};

  std::vector<double> tallyrepTimes, grepTimes, wcTimes, tallyrepCpu, grepCpu, wcCpu;
  long peakKiB = 0;
  for (int round = 0; round < rounds; ++round) {
    Measure t = run(tallyrep, directory, output);
    if (t.status != 0) {
      std::fprintf(stderr, "tallyrep ended with status %d\n", t.status);
      return 1;
    }
    tallyrepTimes.push_back(t.seconds);
    tallyrepCpu.push_back(t.cpuSeconds);
    peakKiB = std::max(peakKiB, t.peakKiB);
    const Measure g = run(grep, directory, output);
    grepTimes.push_back(g.seconds);
    grepCpu.push_back(g.cpuSeconds);
    const Measure w = run(wc, directory, output);
    wcTimes.push_back(w.seconds);
    wcCpu.push_back(w.cpuSeconds);
  }
  const double t = median(tallyrepTimes), g = median(grepTimes), w = median(wcTimes);
  std::printf("logs            %.1f MB\n", bytes / 1e6);
  std::printf("rounds          %d\n", rounds);
  const double tc = median(tallyrepCpu), gc = median(grepCpu), wcc = median(wcCpu);
  std::printf("                wall      cpu\n");
  std::printf("tallyrep        %.3f s   %.3f s   (%.0f MB/s)\n", t, tc, bytes / 1e6 / t);
  std::printf("grep -F -c      %.3f s   %.3f s\n", g, gc);
  std::printf("wc -l           %.3f s   %.3f s\n", w, wcc);
  std::printf("tallyrep/grep   %.2f      %.2f\n", t / g, tc / gc);
  std::printf("tallyrep/wc     %.2f      %.2f\n", t / w, tc / wcc);
  std::printf("tallyrep peak   %.1f MiB resident\n", peakKiB / 1024.0);
  std::filesystem::remove(output);
  if (temporary) std::filesystem::remove_all(directory);
  return 0;
}
