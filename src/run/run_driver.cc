#include "run/run_driver.h"

#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/records.h"
#include "extract/log_scan.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "report/report_header.h"
#include "report/totals_box.h"
#include "run/failure_log.h"
#include "run/line_reader.h"
#include "run/line_writer.h"
#include "run/log_stretches.h"
#include "run/run_files.h"
#include "run/sort_step.h"
#include "stats/node_aggregation.h"
#include "stats/node_table.h"

namespace tallyrep {

namespace {

// Deletes the work files and the unfinished report however the run ends, an exception
// included; deletions that fail are noted.
class WorkFileCleanup {
 public:
  WorkFileCleanup(FailureLog& failures, std::initializer_list<const NodeRunFiles*> tableRuns)
      : failures_(failures), tableRuns_(tableRuns) {}
  ~WorkFileCleanup() { deleteAll(); }

  void deleteAll() {
    if (done_) return;
    done_ = true;
    failures_.note("delete", RAW_RECORDS_FILE, platform::deleteFile(RAW_RECORDS_FILE));
    failures_.note("delete", SORTED_RECORDS_FILE, platform::deleteFile(SORTED_RECORDS_FILE));
    for (const NodeRunFiles* runs : tableRuns_) {
      for (const std::string& name : runs->names) failures_.note("delete", name, platform::deleteFile(name));
    }
  }

 private:
  FailureLog& failures_;
  std::vector<const NodeRunFiles*> tableRuns_;
  bool done_ = false;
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

// Both passes one after the other, into `transfers`; read failures are noted.
PassFindings scanLogs(LineReader& reader, TransferSink& transfers, FailureLog& failures) {
  PassFindings found;
  ScanState state;
  scanServerLog(reader, transfers, state, found.totals, found.firstStamp, found.lastStamp);
  failures.note("read", SERVER_LOG_PATH, reader.takeError());
  scanPollLog(reader, transfers, state, found.totals, found.firstStamp, found.lastStamp);
  failures.note("read", POLL_LOG_PATH, reader.takeError());
  reader.close();
  return found;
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
  {
    ReportTempCleanup reportTemp(failures);
    NodeRunFiles firstRuns(FIRST_TABLE_RUN_PREFIX);
    NodeRunFiles secondRuns(SECOND_TABLE_RUN_PREFIX);
    NodeRunFiles joinedRuns(JOINED_TABLE_RUN_PREFIX);
    WorkFileCleanup workFiles(failures, {&firstRuns, &secondRuns, &joinedRuns});

    LineReader reader;  // the long way's file being read: a log, then the sorted records
    LineWriter writer;  // the file being written: the long way's raw records, then the report

    auto firstTable = std::make_unique<NodeTable>(limits.nodeTableBudget, &firstRuns);
    auto secondTable = std::make_unique<NodeTable>(limits.nodeTableBudget, &secondRuns);
    auto joinedTable = std::make_unique<NodeTable>(limits.nodeTableBudget / 4, &joinedRuns);
    StretchScan stretches =
        scanLogsInStretches(*firstTable, *secondTable, *joinedTable, limits.splitSize, failures);
    PassFindings scan = stretches.found;
    for (const NodeRunFiles* runs : {&firstRuns, &secondRuns, &joinedRuns}) {
      failures.note("write", runs->failedName, runs->failure);
    }
    NodeTableRows rows({firstTable.get(), secondTable.get(), joinedTable.get()});
    const bool fromTable = !failures.empty() || (!stretches.tablesSpoiled && rows.exact());
    if (!fromTable) {
      // The long way, from the start.
      firstTable.reset();
      secondTable.reset();
      joinedTable.reset();
      if (!writer.openForWriting(RAW_RECORDS_FILE)) failures.note("create", RAW_RECORDS_FILE, writer.takeError());
      TransferRecordWriter records(writer);
      scan = scanLogs(reader, records, failures);
      writer.close();
      failures.note("write", RAW_RECORDS_FILE, writer.takeError());
      runSortStep(failures);
      reader.openForReading(SORTED_RECORDS_FILE);
    }

    // The report, into a file beside it.
    failures.note("write", REPORT_FILE, platform::checkReplaceable(REPORT_FILE));
    if (!writer.openForWriting(REPORT_TEMP_FILE)) failures.note("create", REPORT_TEMP_FILE, writer.takeError());
    writeReportHeader(writer, scan.firstStamp, scan.lastStamp, commandTail, platform::localDate());
    if (fromTable) {
      rows.write(writer, scan.totals);
      for (const auto& failure : rows.readFailures()) failures.note("read", failure.name, failure.error);
    } else {
      aggregateNodes(reader, writer, scan.totals);
      reader.close();
      failures.note("read", SORTED_RECORDS_FILE, reader.takeError());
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

}  // namespace tallyrep
