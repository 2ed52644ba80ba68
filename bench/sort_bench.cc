// sort_bench: how long the sort step takes on the raw records of a board, and how much memory
// it holds.
//
//   sort_bench BOARD [ROUNDS] [BUDGET_MIB]
//
// BOARD is a board home with a logs directory (as generate_board makes one); it is only read.
// The raw work file is made in a fresh directory under /tmp the way a run makes it (both scan
// passes, in this process), then sortLines sorts it ROUNDS times (default 5) with the default
// budget or BUDGET_MIB. Printed: the median wall and processor times, records per second, the peak resident memory
// of the sort (and of the whole process), and a checksum of the sorted file so that two
// versions of the sort can be compared byte for byte. The scratch directory is removed at the end.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/records.h"
#include "extract/log_scan.h"
#include "run/failure_log.h"
#include "run/line_reader.h"
#include "run/line_writer.h"
#include "run/run_files.h"
#include "run/sort_step.h"

namespace {

using namespace tallyrep;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A field of /proc/self/status in KiB (VmHWM, VmRSS), or -1 where there is none.
long statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

// Starts the peak resident figure (VmHWM) afresh from the current one; false where Linux does
// not offer that.
bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// User and system time of this process so far, in seconds: less disturbed than wall time by
// other work on a shared machine.
double cpuSeconds() {
  struct rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long processPeakKiB() {
  struct rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// FNV-1a over the file's bytes, and the number of bytes and of LF bytes.
struct FileSum {
  std::uint64_t hash = 14695981039346656037ull;
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
};

FileSum sumFile(const std::string& name) {
  FileSum sum;
  std::ifstream in(name, std::ios::binary);
  std::vector<char> block(1 << 20);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize got = in.gcount();
    for (std::streamsize i = 0; i < got; ++i) {
      sum.hash = (sum.hash ^ static_cast<unsigned char>(block[i])) * 1099511628211ull;
      if (block[i] == '\n') ++sum.lines;
    }
    sum.bytes += static_cast<std::uint64_t>(got);
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sort_bench BOARD [ROUNDS] [BUDGET_MIB]\n");
    return 2;
  }
  const std::filesystem::path board = std::filesystem::absolute(argv[1]);
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::size_t budget =
      argc > 3 ? static_cast<std::size_t>(std::atof(argv[3]) * 1024 * 1024) : DEFAULT_SORT_BUDGET;
  if (!std::filesystem::is_directory(board / "logs")) {
    std::fprintf(stderr, "sort_bench: %s has no logs directory\n", board.c_str());
    return 2;
  }

  char pattern[] = "/tmp/sort-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path scratch = pattern;
  std::filesystem::create_directory_symlink(board / "logs", scratch / "logs");
  std::filesystem::current_path(scratch);

  // The raw work file, as a run makes it.
  {
    GrandTotals totals;
    std::string firstStamp, lastStamp;
    ScanState state;
    LineReader reader;
    LineWriter writer;
    FailureLog failures;
    writer.openForWriting(RAW_RECORDS_FILE);
    TransferRecordWriter records(writer);
    scanServerLog(reader, records, state, totals, firstStamp, lastStamp);
    failures.note("read", SERVER_LOG_PATH, reader.takeError());
    scanPollLog(reader, records, state, totals, firstStamp, lastStamp);
    failures.note("read", POLL_LOG_PATH, reader.takeError());
    reader.close();
    writer.close();
    failures.note("write", RAW_RECORDS_FILE, writer.takeError());
    if (!failures.empty()) {
      failures.print(std::cerr);
      return 1;
    }
  }
  const FileSum raw = sumFile(std::string(RAW_RECORDS_FILE));

  const long beforeKiB = statusKiB("VmRSS");
  const bool peakResets = resetPeak();
  std::vector<double> times, cpuTimes;
  for (int round = 0; round < rounds; ++round) {
    FailureLog failures;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    sortLines(RAW_RECORDS_FILE, SORTED_RECORDS_FILE, budget, failures);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpuTimes.push_back(cpuSeconds() - cpuStart);
    if (!failures.empty()) {
      failures.print(std::cerr);
      return 1;
    }
  }
  const long sortPeakKiB = statusKiB("VmHWM");
  const FileSum sorted = sumFile(std::string(SORTED_RECORDS_FILE));

  const double t = median(times);
  std::printf("raw records     %llu lines, %.1f MB\n", static_cast<unsigned long long>(raw.lines), raw.bytes / 1e6);
  std::printf("budget          %.1f MiB\n", budget / 1048576.0);
  std::printf("rounds          %d\n", rounds);
  std::printf("sort            %.3f s median (min %.3f, max %.3f)\n", t, *std::min_element(times.begin(), times.end()),
              *std::max_element(times.begin(), times.end()));
  std::printf("cpu             %.3f s median (user + system)\n", median(cpuTimes));
  std::printf("records/s       %.1f million\n", raw.lines / t / 1e6);
  if (peakResets) {
    std::printf("peak resident   %.1f MiB during the sort (%.1f MiB before it)\n", sortPeakKiB / 1024.0,
                beforeKiB / 1024.0);
  }
  std::printf("process peak    %.1f MiB resident\n", processPeakKiB() / 1024.0);
  std::printf("sorted file     %llu lines, %llu bytes, fnv1a %016llx\n", static_cast<unsigned long long>(sorted.lines),
              static_cast<unsigned long long>(sorted.bytes), static_cast<unsigned long long>(sorted.hash));

  std::filesystem::current_path("/");
  std::filesystem::remove_all(scratch);
  return sorted.lines == raw.lines ? 0 : 1;
}
