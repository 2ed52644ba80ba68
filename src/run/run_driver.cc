#include "run/run_driver.h"

#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "common/records.h"
#include "extract/log_scan.h"
#include "extract/transfer_record.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "report/report_header.h"
#include "report/totals_box.h"
#include "run/failure_log.h"
#include "run/line_reader.h"
#include "run/line_writer.h"
#include "run/run_files.h"
#include "run/sort_step.h"
#include "run/sorted_runs.h"
#include "run/work_files.h"
#include "stats/node_aggregation.h"
#include "stats/node_table.h"

namespace tallyrep {

namespace {

// Deletes the work files however the run ends, an exception included; deletions that fail
// are noted.
class WorkFileCleanup {
 public:
  WorkFileCleanup(FailureLog& failures, RunFileNames& tableRuns) : failures_(failures), tableRuns_(tableRuns) {}
  ~WorkFileCleanup() { deleteAll(); }

  void deleteAll() {
    tableRuns_.deleteAll(failures_);
    deleteWorkFiles(failures_);
  }

 private:
  FailureLog& failures_;
  RunFileNames& tableRuns_;
};

class ReportTempCleanup {
 public:
  explicit ReportTempCleanup(FailureLog& failures) : failures_(failures) {}
  ~ReportTempCleanup() {
    if (!kept_) failures_.note("delete", REPORT_TEMP_FILE, platform::deleteFile(REPORT_TEMP_FILE));
  }
  void keep() { kept_ = true; }

 private:
  FailureLog& failures_;
  bool kept_ = false;
};

// The records path: both logs scanned again into one record per transfer, sorted; `sorted`
// is left open on the sorted records.
PassFindings sortedRecords(LineReader& sorted, const RunLimits& limits, FailureLog& failures) {
  LineWriter raw;
  if (!raw.openForWriting(RAW_RECORDS_FILE)) failures.note("create", RAW_RECORDS_FILE, raw.takeError());
  TransferRecordWriter records(raw);
  PassFindings scan = scanLogs(records, failures, limits.scan);
  raw.close();
  failures.note("write", RAW_RECORDS_FILE, raw.takeError());
  runSortStep(failures, limits.sortBudget, limits.mergeWidth);
  sorted.openForReading(SORTED_RECORDS_FILE);
  return scan;
}

}  // namespace

int runReport(std::string_view commandTail, std::ostream& errors, const RunLimits& limits) {
  // Taken before any file is touched: a second run in the same directory stops here.
  platform::RunLock lock;
  bool busy = false;
  if (auto failure = lock.acquire(busy)) {
    if (busy) {
      errors << "tallyrep: another tallyrep run is working in this directory\n";
    } else {
      errors << "tallyrep: cannot lock the current directory: " << failure->reason << '\n';
    }
    return 1;
  }

  FailureLog failures;
  // What a run cut short left goes first: its run files could be mistaken for this run's.
  deleteWorkFiles(failures);
  failures.note("delete", REPORT_TEMP_FILE, platform::deleteFile(REPORT_TEMP_FILE));
  {
    ReportTempCleanup reportTemp(failures);
    RunFileNames tableRuns(TABLE_RUN_PREFIX);
    WorkFileCleanup workFiles(failures, tableRuns);

    auto table = std::make_unique<NodeTable>(limits.nodeTableBudget, &tableRuns, limits.mergeWidth);
    PassFindings scan = scanLogs(*table, failures, limits.scan);
    failures.take(table->failures());
    NodeTableRows rows(*table);
    // With a failure already, no report replaces the old one: the rows are not worth the
    // records path.
    const bool fromRecords = failures.empty() && !rows.exact(failures);
    LineReader sorted;
    if (fromRecords) {
      table.reset();
      tableRuns.deleteAll(failures);
      scan = sortedRecords(sorted, limits, failures);
    }

    // The report, into a file beside it.
    failures.note("write", REPORT_FILE, platform::checkReplaceable(REPORT_FILE));
    LineWriter writer;
    if (!writer.openForWriting(REPORT_TEMP_FILE)) failures.note("create", REPORT_TEMP_FILE, writer.takeError());
    writeReportHeader(writer, scan.firstStamp, scan.lastStamp, commandTail, platform::localDate());
    if (fromRecords) {
      aggregateNodes(sorted, writer, scan.totals);
      sorted.close();
      failures.note("read", SORTED_RECORDS_FILE, sorted.takeError());
    } else {
      rows.write(writer, scan.totals, failures);
    }
    writeTotalsBox(writer, scan.totals);
    writeTrailer(writer);
    writer.close(/*toDisk=*/true);
    failures.note("write", REPORT_TEMP_FILE, writer.takeError());

    workFiles.deleteAll();
    // Only a report made without any failure replaces the old one: through its links, keeping
    // its owner and mode, and in one step unless the file has other names.
    if (failures.empty()) {
      const auto placed = platform::replaceFile(REPORT_TEMP_FILE, REPORT_FILE);
      for (const auto& failure : placed) failures.note(failure.action, failure.name, failure.error.reason);
      if (placed.empty()) reportTemp.keep();
    }
  }
  failures.print(errors);
  return failures.empty() ? 0 : 1;
}

namespace {

// What `tallyrep --help` prints: the logs and the report as this system names them.
std::string usageText() {
  return "Usage: tallyrep [TEXT...]\n"
         "Reads " + platform::nativePath(SERVER_LOG_PATH) + " and " + platform::nativePath(POLL_LOG_PATH) +
         ", the logs of a FidoNet\n"
         "board's binkp mailer, and writes their data transfer report, Tallyrep.Rpt, in\n"
         "code page 437 with CR LF line ends. Run it in the board's home directory, the\n"
         "one that holds logs: the report is written there. TEXT is printed in the\n"
         "report's header. --help alone prints this text, --version alone the version.\n"
         "Exit status: 0 report written; 1 report not made, the reason on standard error;\n"
         "255 fatal internal error. Manual: man tallyrep (tallyrep.txt on Windows).\n";
}

}  // namespace

int runProgram(int argc, char** argv, const RunLimits& limits) {
  platform::ignoreConsoleInterrupts();
  const std::string commandTail = platform::commandTail(argc, argv);
  // Only a tail that is exactly one of these asks for a text instead of a report; any other
  // ("-h", "--help me") is header text as always.
  if (commandTail == "--help" || commandTail == "--version") {
    std::cout << (commandTail == "--help" ? usageText() : "tallyrep " TALLYREP_VERSION "\n" TALLYREP_COPYRIGHT "\n")
              << std::flush;
    if (std::cout) return 0;
    std::cerr << "tallyrep: cannot write to standard output\n";
    return 1;
  }
  try {
    return runReport(commandTail, std::cerr, limits);
  } catch (const std::bad_alloc&) {
    std::cerr << "tallyrep: out of memory\n";
    return 1;
  } catch (...) {
    return 255;
  }
}

}  // namespace tallyrep
