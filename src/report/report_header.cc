#include "report/report_header.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace tallyrep {

namespace {

// " Tallyrep v1.0.M ": the header prints its characters 10 to 16, the version alone.
constexpr std::string_view VERSION_BANNER = " Tallyrep v1.0.M ";
constexpr std::string_view REPORT_TITLE = " Harbor BinkD Data Transfer Report ";
constexpr std::size_t LINE_WIDTH = 70;

// The table header box, in code page 437 bytes.
constexpr std::string_view HEADER_BOX_TOP =
    "\xD6\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD2\xC4\xC4\xC4\xC4\xC4\xC4\xD2"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD2"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD2"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xB7";
constexpr std::string_view HEADER_BOX_CAPTIONS =
    "\xB3             \xB3 Last \xC3\xC4\xC4\xC4\xC4\xC4\xC4\xC4 Sent \xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC5\xC4\xC4\xC4\xC4 Received \xC4\xC4\xC4\xC4\xC4\xB4Pct of\xB3";
constexpr std::string_view HEADER_BOX_LABELS =
    "\xB3Node Address \xB3 Conn \xB3   Files \xC2   Bytes  \xB3   Files \xC2   Bytes \xB3TBytes\xB3";
constexpr std::string_view HEADER_BOX_BOTTOM =
    "\xD3\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD0\xC4\xC4\xC4\xC4\xC4\xC4\xD0"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD0"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD0"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xBD";

// MM-DD-YYYY.
std::string dateText(const platform::LocalDate& date) {
  char buffer[40];
  const int length = std::snprintf(buffer, sizeof buffer, "%02d-%02d-%04d", date.month, date.day, date.year);
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::size_t centringSpaces(std::size_t textLength) {
  // (70 - L) / 2 - 1 = (68 - L) / 2, rounded to nearest with a half going to the even side.
  const std::int64_t twice = static_cast<std::int64_t>(LINE_WIDTH) - 2 - static_cast<std::int64_t>(textLength);
  if (twice <= 1) return 0;  // 0.5 rounds to 0, and nothing below it leaves a space
  std::int64_t spaces = twice / 2;
  if (twice % 2 == 1 && spaces % 2 == 1) ++spaces;
  return static_cast<std::size_t>(spaces);
}

void writeReportHeader(LineWriter& report, std::string_view firstStamp, std::string_view lastStamp,
                       std::string_view commandTail, const platform::LocalDate& today) {
  std::string line;
  report.endLine();

  line.assign(VERSION_BANNER.substr(9, 7));
  line.append(10, ' ');
  line += REPORT_TITLE;
  line.append(7, ' ');
  line += dateText(today);
  report.writeLine(line);
  report.endLine();

  line.assign(16, ' ');
  line += "From  ";
  line += firstStamp;
  line += "  to  ";
  line += lastStamp;
  report.writeLine(line);
  report.endLine();

  line.assign(centringSpaces(commandTail.size()), ' ');
  line += commandTail;
  report.writeLine(line);
  report.endLine();
  report.endLine();

  report.writeLine(HEADER_BOX_TOP);
  report.writeLine(HEADER_BOX_CAPTIONS);
  report.writeLine(HEADER_BOX_LABELS);
  report.writeLine(HEADER_BOX_BOTTOM);
  report.endLine();
}

}  // namespace tallyrep
