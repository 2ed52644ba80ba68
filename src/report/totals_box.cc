#include "report/totals_box.h"

#include <string>
#include <string_view>

#include "report/number_masks.h"
#include "report/report_layout.h"

namespace tallyrep {

namespace {

using namespace layout;

constexpr std::string_view TRAILER_TEXT = " -=:{ End of Report }:=-";
constexpr std::size_t TRAILER_INDENT = centredIndent(TRAILER_TEXT);

/// One line of the box: its label, and the mask of its number, which ends in the box's
/// TOTALS_NUMBER_END column; a label and mask that do not fit before it do not compile.
struct TotalLine {
  consteval TotalLine(std::string_view label, std::string_view mask)
      : label(label), mask(mask), gap(roomLeft(TOTALS_NUMBER_END, TOTALS_LABEL_INDENT + label.size() + mask.size())) {}

  std::string_view label;
  MaskShape mask;
  std::size_t gap;  // the spaces between the label and the number's field
};

constexpr TotalLine CONNECTS("Total Connects   =", "###,###");
constexpr TotalLine FILES("Total Files      =", "###,###,###");
constexpr TotalLine BYTES_SENT("Total Bytes SENT =", "###,###,###,###");
constexpr TotalLine BYTES_RECEIVED("Total Bytes RECV =", "###,###,###,###");
constexpr TotalLine ALL_BYTES("Total BYTES      =", "###,###,###,###");

// The indent, a corner, the inner run of `fill`, the other corner.
void writeBoxEdge(LineWriter& report, char left, char fill, char right) {
  std::string line(TOTALS_INDENT, ' ');
  line += left;
  line.append(TOTALS_INNER_WIDTH, fill);
  line += right;
  report.writeLine(line);
}

void writeTotalLine(LineWriter& report, const TotalLine& total, std::int64_t value) {
  std::string line(TOTALS_INDENT, ' ');
  line += EDGE;
  line.append(TOTALS_LABEL_INDENT, ' ');
  line += total.label;
  line.append(total.gap, ' ');
  line += formatMask(total.mask, value);
  line.append(TOTALS_AFTER_NUMBER, ' ');
  line += EDGE;
  report.writeLine(line);
}

void writeSpacer(LineWriter& report) { writeBoxEdge(report, EDGE, ' ', EDGE); }

}  // namespace

void writeTotalsBox(LineWriter& report, const GrandTotals& totals) {
  report.endLine();
  report.endLine();
  writeBoxEdge(report, TOP_LEFT, RULE, TOP_RIGHT);
  writeTotalLine(report, CONNECTS, totals.connects);
  writeSpacer(report);
  writeTotalLine(report, FILES, totals.files);
  writeSpacer(report);
  writeTotalLine(report, BYTES_SENT, totals.bytesSent);
  writeTotalLine(report, BYTES_RECEIVED, totals.bytesReceived);
  writeTotalLine(report, ALL_BYTES, totals.totalBytes);
  writeBoxEdge(report, BOTTOM_LEFT, RULE, BOTTOM_RIGHT);
}

void writeTrailer(LineWriter& report) {
  report.endLine();
  std::string line(TRAILER_INDENT, ' ');
  line += TRAILER_TEXT;
  report.writeLine(line);
  report.endLine();
}

}  // namespace tallyrep
