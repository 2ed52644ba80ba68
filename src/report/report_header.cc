#include "report/report_header.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "extract/log_line_fields.h"
#include "report/report_layout.h"

namespace tallyrep {

namespace {

using namespace layout;

// " Tallyrep v1.0.M ": the header prints its characters 10 to 16, the version alone.
constexpr std::string_view VERSION_BANNER = " Tallyrep v1.0.M ";
constexpr std::string_view VERSION = VERSION_BANNER.substr(9, 7);
constexpr std::string_view REPORT_TITLE = " Harbor BinkD Data Transfer Report ";
constexpr std::size_t DATE_TEXT_WIDTH = std::string_view("MM-DD-YYYY").size();

// The title line: the version from the left edge, the title centred, and the date ending in the
// last column inside the right edge.
constexpr std::size_t BEFORE_TITLE = roomLeft(centredIndent(REPORT_TITLE), VERSION.size());
constexpr std::size_t BEFORE_DATE =
    roomLeft(WIDTH - 1, VERSION.size() + BEFORE_TITLE + REPORT_TITLE.size() + DATE_TEXT_WIDTH);

// The period line, centred as a command text is, for stamps of full length.
constexpr std::string_view PERIOD_FROM = "From  ";
constexpr std::string_view PERIOD_TO = "  to  ";
constexpr std::size_t PERIOD_INDENT =
    centringSpaces(PERIOD_FROM.size() + STAMP_LENGTH + PERIOD_TO.size() + STAMP_LENGTH);

// The box that heads the rows: its lines are drawn from the columns' widths, and each caption
// and label fills its column.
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
static_assert(CAPTION_LAST.size() == DATE_WIDTH && CAPTION_SHARE.size() == SHARE_WIDTH);
static_assert(LABEL_ADDRESS.size() == ADDRESS_WIDTH && LABEL_DATE.size() == DATE_WIDTH);
static_assert(LABEL_FILES.size() == FILES_SENT_WIDTH && LABEL_FILES.size() == FILES_RECEIVED_WIDTH);
static_assert(LABEL_BYTES_SENT.size() == BYTES_SENT_WIDTH);
static_assert(LABEL_BYTES_RECEIVED.size() == BYTES_RECEIVED_WIDTH);
static_assert(LABEL_SHARE.size() == SHARE_WIDTH);

// The captions of the sent and the received columns span both of their columns.
constexpr std::size_t SENT_WIDTH = FILES_SENT_WIDTH + 1 + BYTES_SENT_WIDTH;
constexpr std::size_t RECEIVED_WIDTH = FILES_RECEIVED_WIDTH + 1 + BYTES_RECEIVED_WIDTH;
static_assert(CAPTION_SENT.size() <= SENT_WIDTH && CAPTION_RECEIVED.size() <= RECEIVED_WIDTH);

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
    line.append(width, RULE);
  }
  line += right;
  return line;
}

// `caption` in the middle of a run of lines `width` long, a spare character going to the right.
std::string captionRun(std::string_view caption, std::size_t width) {
  const std::size_t left = (width - caption.size()) / 2;
  return joined(std::string(left, RULE), caption, std::string(width - caption.size() - left, RULE));
}

void writeHeaderBox(LineWriter& report) {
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

void writeReportHeader(LineWriter& report, std::string_view firstStamp, std::string_view lastStamp,
                       std::string_view commandTail, const platform::LocalDate& today) {
  std::string line;
  report.endLine();

  line.assign(VERSION);
  line.append(BEFORE_TITLE, ' ');
  line += REPORT_TITLE;
  line.append(BEFORE_DATE, ' ');
  line += dateText(today);
  report.writeLine(line);
  report.endLine();

  line.assign(PERIOD_INDENT, ' ');
  line += PERIOD_FROM;
  line += firstStamp;
  line += PERIOD_TO;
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
