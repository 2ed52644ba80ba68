#include "report/totals_box.h"

#include <string>
#include <string_view>

#include "report/number_masks.h"

namespace tallyrep {

namespace {

constexpr std::size_t BOX_INDENT = 12;
constexpr std::size_t BOX_INNER_WIDTH = 45;
constexpr std::string_view TOTALS_BOX_RIGHT = "       \xB3";
constexpr std::string_view TRAILER_TEXT = " -=:{ End of Report }:=-";
constexpr std::size_t TRAILER_INDENT = 23;

// Each label is as much shorter than 39 as its mask is wide, so that label, field and the
// right edge make the box's 47 characters; every field ends in the box's 39th character.
constexpr std::string_view CONNECTS_LABEL = "\xB3    Total Connects   =         ";
constexpr std::string_view FILES_LABEL = "\xB3    Total Files      =     ";
constexpr std::string_view BYTES_SENT_LABEL = "\xB3    Total Bytes SENT = ";
constexpr std::string_view BYTES_RECEIVED_LABEL = "\xB3    Total Bytes RECV = ";
constexpr std::string_view ALL_BYTES_LABEL = "\xB3    Total BYTES      = ";

constexpr std::string_view CONNECTS_MASK = "###,###";
constexpr std::string_view FILES_MASK = "###,###,###";
constexpr std::string_view BYTES_MASK = "###,###,###,###";

// The indent, a corner, the inner run of `fill`, the other corner.
void writeBoxEdge(LineWriter& report, char left, char fill, char right) {
  std::string line(BOX_INDENT, ' ');
  line += left;
  line.append(BOX_INNER_WIDTH, fill);
  line += right;
  report.writeLine(line);
}

void writeTotalLine(LineWriter& report, std::string_view label, std::string_view mask, std::int64_t total) {
  std::string line(BOX_INDENT, ' ');
  line += label;
  line += formatMask(mask, total);
  line += TOTALS_BOX_RIGHT;
  report.writeLine(line);
}

void writeSpacer(LineWriter& report) { writeBoxEdge(report, '\xB3', ' ', '\xB3'); }

}  // namespace

void writeTotalsBox(LineWriter& report, const GrandTotals& totals) {
  report.endLine();
  report.endLine();
  writeBoxEdge(report, '\xD6', '\xC4', '\xB7');
  writeTotalLine(report, CONNECTS_LABEL, CONNECTS_MASK, totals.connects);
  writeSpacer(report);
  writeTotalLine(report, FILES_LABEL, FILES_MASK, totals.files);
  writeSpacer(report);
  writeTotalLine(report, BYTES_SENT_LABEL, BYTES_MASK, totals.bytesSent);
  writeTotalLine(report, BYTES_RECEIVED_LABEL, BYTES_MASK, totals.bytesReceived);
  writeTotalLine(report, ALL_BYTES_LABEL, BYTES_MASK, totals.totalBytes);
  writeBoxEdge(report, '\xD3', '\xC4', '\xBD');
}

void writeTrailer(LineWriter& report) {
  report.endLine();
  std::string line(TRAILER_INDENT, ' ');
  line += TRAILER_TEXT;
  report.writeLine(line);
  report.endLine();
}

}  // namespace tallyrep
