// The log scan: the server log, then the poll log, each read in blocks of whole lines
// (log_blocks.h) on a thread of its own; finding threads find the events of many blocks at once
// (log_events.h), and the caller's thread folds them in log order through the rules of the scan
// (scan_fold.h) into a transfer sink. A log that does not exist is skipped; one that exists but
// cannot be read is a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "extract/log_blocks.h"
#include "extract/scan_fold.h"
#include "extract/transfer_record.h"

namespace tallyrep {

// The logs, relative to the board home. '\\' is the directory separator of these names on every
// platform; the platform layer translates it.
inline constexpr std::string_view LOG_DIRECTORY = "logs";
inline constexpr std::string_view SERVER_LOG_PATH = "logs\\server_binkp.log";
inline constexpr std::string_view POLL_LOG_PATH = "logs\\fidopoll.log";

// The most threads a scan finds events on: one reader keeps about six busy (the hub board took
// 0.089 s with six, 0.12 s with eight, on fifteen processors).
inline constexpr unsigned MAX_SCAN_THREADS = 6;

// One for each processor the run may use, at most MAX_SCAN_THREADS.
unsigned defaultScanThreads();

/// How a scan shares its work among threads and how long a line may be.
struct ScanOptions {
  // The threads that find events, the caller's among them; the reader is one more.
  unsigned threads = defaultScanThreads();
  // Small blocks put block edges everywhere, and a small limit cuts short lines: for tests.
  std::size_t blockSize = LogBlockReader::BLOCK_SIZE;
  std::size_t maxLineLength = LogBlockReader::MAX_LINE_LENGTH;
};

// Scans both logs into `transfers` (only ever used by one thread at a time). A log that cannot
// be read is among the findings' failures; the findings' warnings name a log with lines longer
// than the longest a line may be, and a board that has neither log.
ScanFindings scanLogs(TransferSink& transfers, const ScanOptions& options = ScanOptions());

// The warning of a log with lines longer than `maxLineLength`: the number of the first (1 for
// the log's first line), and how many there are.
std::string longLineWarning(std::string_view log, std::uint64_t firstLine, std::uint64_t count,
                            std::size_t maxLineLength);
// The warning of a board that has neither log: its report is empty, and it may well be the
// wrong directory.
std::string noLogsWarning();

}  // namespace tallyrep
