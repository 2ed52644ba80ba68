#include "run/run_driver.h"

#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "common/sums.h"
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

// Deletes the work files however the run ends, an exception included; deletions that fail are
// noted.
class WorkFileSweep {
 public:
  explicit WorkFileSweep(FailureLog& failures) : failures_(failures) {}
  ~WorkFileSweep() { sweep(); }
  void sweep() { failures_.note(deleteWorkFiles()); }

 private:
  FailureLog& failures_;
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

// Notes what the scan found besides the transfers, as the sysop is to hear of it.
void noteScan(const ScanFindings& scan, FailureLog& failures) {
  for (const std::string& warning : scan.warnings) failures.warn(warning);
  failures.note(scan.failures);
}

// The records path: both logs scanned again into one record per transfer in the raw work file,
// which the sort step sorts into the sorted work file.
ScanFindings sortRecords(const RunLimits& limits, FailureLog& failures) {
  LineWriter raw;
  if (auto failure = raw.openForWriting(RAW_RECORDS_FILE)) {
    failures.note("create", RAW_RECORDS_FILE, failure);
    return ScanFindings();
  }
  TransferRecordWriter records(raw);
  ScanFindings scan = scanLogs(records, limits.scan);
  noteScan(scan, failures);
  failures.note("write", RAW_RECORDS_FILE, raw.close());
  SortedRunNames sortStepFiles(SORT_STEP_SORTED_RUN_PREFIX);
  failures.note(runSortStep(sortStepFiles, limits.sortBudget, limits.mergeWidth));
  return scan;
}

// The rows from the sorted work file.
void aggregateSortedRecords(NodeGrouper& rows, FailureLog& failures) {
  LineReader sorted;
  if (auto failure = sorted.openForReading(SORTED_RECORDS_FILE)) {
    failures.note("read", SORTED_RECORDS_FILE, failure);
    return;
  }
  aggregateNodes(sorted, rows);
  failures.note("read", SORTED_RECORDS_FILE, sorted.close());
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
  // What a run cut short left goes first: its sorted run files could be mistaken for this run's.
  failures.note(deleteWorkFiles());
  failures.note("delete", REPORT_TEMP_FILE, platform::deleteFile(REPORT_TEMP_FILE));
  {
    ReportTempCleanup reportTemp(failures);
    WorkFileSweep workFiles(failures);

    SortedRunNames nodeTableFiles(NODE_TABLE_SORTED_RUN_PREFIX);
    auto nodeTable = std::make_unique<NodeTable>(limits.nodeTableBudget, &nodeTableFiles, limits.mergeWidth);
    ScanFindings scan = scanLogs(*nodeTable, limits.scan);
    noteScan(scan, failures);
    failures.note(nodeTable->takeSpillFailure());
    // With a failure already, no report replaces the old one: the rows are not worth the records path.
    const bool fromRecords = failures.empty() && nodeTable->declined();
    if (fromRecords) {
      nodeTable.reset();
      workFiles.sweep();  // the node table's sorted run files make room for the records
      scan = sortRecords(limits, failures);
    }

    // The report, into a file beside it.
    failures.note("write", REPORT_FILE, platform::checkReplaceable(REPORT_FILE));
    LineWriter writer;
    failures.note("create", REPORT_TEMP_FILE, writer.openForWriting(REPORT_TEMP_FILE));
    writeReportHeader(writer, scan.firstStamp, scan.lastStamp, commandTail, platform::localDate());
    NodeGrouper rows(writer, scan.totalBytes);
    if (fromRecords) {
      aggregateSortedRecords(rows, failures);
    } else if (!nodeTable->declined()) {
      failures.note(nodeTable->giveRows(rows));
    }
    const RowTotals rowTotals = rows.finish();
    const GrandTotals totals{scan.connects, rowTotals.files, rowTotals.bytesSent, rowTotals.bytesReceived,
                             scan.totalBytes};
    writeTotalsBox(writer, totals);
    writeTrailer(writer);
    failures.note("write", REPORT_TEMP_FILE, writer.close(/*toDisk=*/true));

    workFiles.sweep();
    // Only a report made without any failure replaces the old one: through its links, keeping
    // its owner and mode, and in one step unless the file has other names.
    if (failures.empty()) {
      const auto placed = platform::replaceFile(REPORT_TEMP_FILE, REPORT_FILE);
      failures.note(placed);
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
