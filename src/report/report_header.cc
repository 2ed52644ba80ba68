#include "report/report_header.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "report/report_layout.h"

namespace tallyrep {

namespace {

// " Tallyrep v1.0.M ": the header prints its characters 10 to 16, the version alone.
constexpr std::string_view VERSION_BANNER = " Tallyrep v1.0.M ";
constexpr std::string_view REPORT_TITLE = " Harbor BinkD Data Transfer Report ";
constexpr std::size_t LINE_WIDTH = layout::WIDTH;

// The box that heads the rows, in code page 437 bytes: its lines are drawn from the columns'
// widths, and each caption and label fills its column.
constexpr char EDGE = '\xB3';         // │
constexpr char LINE = '\xC4';         // ─
constexpr char TOP_LEFT = '\xD6';     // ╓
constexpr char TOP_SPLIT = '\xD2';    // ╥
constexpr char TOP_RIGHT = '\xB7';    // ╖
constexpr char BOTTOM_LEFT = '\xD3';  // ╙
constexpr char BOTTOM_SPLIT = '\xD0';  // ╨
constexpr char BOTTOM_RIGHT = '\xBD';  // ╜
constexpr char CAPTION_START = '\xC3';  // ├
constexpr char CAPTION_SPLIT = '\xC5';  // ┼
constexpr char CAPTION_END = '\xB4';    // ┤
constexpr char LABEL_SPLIT = '\xC2';    // ┬

constexpr std::string_view CAPTION_LAST = " Last ";
constexpr std::string_view CAPTION_SENT = " Sent ";
constexpr std::string_view CAPTION_RECEIVED = " Received ";
constexpr std::string_view CAPTION_SHARE = "Pct of";
constexpr std::string_view LABEL_ADDRESS = "Node Address ";
constexpr std::string_view LABEL_DATE = " Conn ";
constexpr std::string_view LABEL_FILES = "   Files ";
constexpr std::string_view LABEL_BYTES_SENT = "   Bytes  ";
constexpr std::string_view LABEL_BYTES_RECEIVED = "   Bytes ";
constexpr std::string_view LABEL_SHARE = "TBytes";
static_assert(CAPTION_LAST.size() == layout::DATE_WIDTH && CAPTION_SHARE.size() == layout::SHARE_WIDTH);
static_assert(LABEL_ADDRESS.size() == layout::ADDRESS_WIDTH && LABEL_DATE.size() == layout::DATE_WIDTH);
static_assert(LABEL_FILES.size() == layout::FILES_SENT_WIDTH && LABEL_FILES.size() == layout::FILES_RECEIVED_WIDTH);
static_assert(LABEL_BYTES_SENT.size() == layout::BYTES_SENT_WIDTH);
static_assert(LABEL_BYTES_RECEIVED.size() == layout::BYTES_RECEIVED_WIDTH);
static_assert(LABEL_SHARE.size() == layout::SHARE_WIDTH);

// The captions of the sent and the received columns span both of their columns.
constexpr std::size_t SENT_WIDTH = layout::FILES_SENT_WIDTH + 1 + layout::BYTES_SENT_WIDTH;
constexpr std::size_t RECEIVED_WIDTH = layout::FILES_RECEIVED_WIDTH + 1 + layout::BYTES_RECEIVED_WIDTH;

template <typename... Parts>
std::string joined(const Parts&... parts) {
  std::string line;
  (line += ... += parts);
  return line;
}

// Runs of lines as wide as `widths`, between the corners, with `split` between them.
std::string ruledLine(char left, std::initializer_list<std::size_t> widths, char split, char right) {
  std::string line(1, left);
  for (const std::size_t width : widths) {
    if (line.size() > 1) line += split;
    line.append(width, LINE);
  }
  line += right;
  return line;
}

// `caption` in the middle of a run of lines `width` long, a spare character going to the right.
std::string captionRun(std::string_view caption, std::size_t width) {
  const std::size_t left = (width - caption.size()) / 2;
  return joined(std::string(left, LINE), caption, std::string(width - caption.size() - left, LINE));
}

void writeHeaderBox(LineWriter& report) {
  using namespace layout;
  report.writeLine(
      ruledLine(TOP_LEFT, {ADDRESS_WIDTH, DATE_WIDTH, SENT_WIDTH, RECEIVED_WIDTH, SHARE_WIDTH}, TOP_SPLIT, TOP_RIGHT));
  report.writeLine(joined(EDGE, std::string(ADDRESS_WIDTH, ' '), EDGE, CAPTION_LAST, CAPTION_START,
                          captionRun(CAPTION_SENT, SENT_WIDTH), CAPTION_SPLIT,
                          captionRun(CAPTION_RECEIVED, RECEIVED_WIDTH), CAPTION_END, CAPTION_SHARE, EDGE));
  report.writeLine(joined(EDGE, LABEL_ADDRESS, EDGE, LABEL_DATE, EDGE, LABEL_FILES, LABEL_SPLIT, LABEL_BYTES_SENT, EDGE,
                          LABEL_FILES, LABEL_SPLIT, LABEL_BYTES_RECEIVED, EDGE, LABEL_SHARE, EDGE));
  report.writeLine(ruledLine(BOTTOM_LEFT,
                             {ADDRESS_WIDTH, DATE_WIDTH, FILES_SENT_WIDTH, BYTES_SENT_WIDTH, FILES_RECEIVED_WIDTH,
                              BYTES_RECEIVED_WIDTH, SHARE_WIDTH},
                             BOTTOM_SPLIT, BOTTOM_RIGHT));
}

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

  writeHeaderBox(report);
  report.endLine();
}

}  // namespace tallyrep
