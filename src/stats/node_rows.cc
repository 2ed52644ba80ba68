#include "stats/node_rows.h"

#include <string>
#include <string_view>

#include "common/numbers.h"
#include "report/number_masks.h"
#include "report/report_layout.h"

namespace tallyrep {

namespace {

using layout::COUNT_MASK;
using layout::SHARE_MASK;
constexpr MaskShape COUNT_FIELD(COUNT_MASK);
constexpr MaskShape SHARE_FIELD(SHARE_MASK);

// A number and its unit stand at the left of their column; the spaces that follow them fill it
// and its separator. The address fills its column and separator too, the date only its own.
constexpr std::size_t ADDRESS_FIELD = layout::ADDRESS_WIDTH + 1;
constexpr std::size_t AFTER_FILES_SENT = layout::FILES_SENT_WIDTH + 1 - COUNT_MASK.size();
constexpr std::size_t AFTER_BYTES_SENT = layout::BYTES_SENT_WIDTH + 1 - COUNT_MASK.size() - 1;
constexpr std::size_t AFTER_FILES_RECEIVED = layout::FILES_RECEIVED_WIDTH + 1 - COUNT_MASK.size();
constexpr std::size_t AFTER_BYTES_RECEIVED = layout::BYTES_RECEIVED_WIDTH + 1 - COUNT_MASK.size() - 1;

// Positive `value` divided by 1000, to the nearest integer, ties to the even one.
std::int64_t divideByThousand(std::int64_t value) {
  std::int64_t quotient = value / 1000;
  const std::int64_t remainder = value % 1000;
  if (remainder > 500 || (remainder == 500 && quotient % 2 == 1)) ++quotient;
  return quotient;
}

// Whether the group's share is surely below a twentieth of a percent, and so not shown, told
// without the extended-precision division: most rows of a board of many nodes have such a
// share (on a board of 3 million rows this takes a tenth of the instructions of the run away).
bool shareTooSmallToShow(std::int64_t bytesReceived, std::int64_t bytesSent, std::int64_t totalBytes) {
  if (bytesReceived < 0 || bytesSent < 0 || totalBytes <= 0) return false;
  const std::uint64_t groupBytes = static_cast<std::uint64_t>(bytesReceived) + static_cast<std::uint64_t>(bytesSent);
  return groupBytes < static_cast<std::uint64_t>(totalBytes) / 2000;
}

}  // namespace

ScaledBytes scaleBytes(std::int64_t bytes) {
  ScaledBytes scaled{bytes, ' '};
  if (scaled.value > 999) {
    scaled.value = divideByThousand(scaled.value);
    scaled.unit = 'k';
  }
  if (scaled.value > 999) {
    scaled.value = divideByThousand(scaled.value);
    scaled.unit = 'M';
  }
  return scaled;
}

std::optional<double> sharePercent(std::int64_t bytesReceived, std::int64_t bytesSent, std::int64_t totalBytes) {
  if (totalBytes == 0) return std::nullopt;
  // Every 64-bit integer is exact in ExtendedReal; each operation below rounds to nearest.
  const ExtendedReal groupBytes = ExtendedReal(bytesReceived) + ExtendedReal(bytesSent);
  const ExtendedReal quotient = groupBytes / ExtendedReal(totalBytes);
  const ExtendedReal perMille = quotient * ExtendedReal(1000);
  return (perMille.floor() / ExtendedReal(10)).toDouble();
}

void writeNodeRow(LineWriter& report, const NodeStats& group, std::int64_t totalBytes) {
  const std::optional<double> share = shareTooSmallToShow(group.bytesReceived, group.bytesSent, totalBytes)
                                          ? std::nullopt
                                          : sharePercent(group.bytesReceived, group.bytesSent, totalBytes);
  const ScaledBytes sent = scaleBytes(group.bytesSent);
  const ScaledBytes received = scaleBytes(group.bytesReceived);

  // Straight into the report, piece by piece: a board of millions of nodes writes millions of rows.
  constexpr std::string_view SPACES = "              ";
  static_assert(SPACES.size() >= ADDRESS_FIELD);
  const auto spaces = [&report, SPACES](std::size_t count) { report.writeText(SPACES.substr(0, count)); };
  const auto unit = [&report](const char& unit) { report.writeText(std::string_view(&unit, 1)); };
  spaces(1);  // under the left edge
  report.writeText(group.address);
  if (group.address.size() < ADDRESS_FIELD) spaces(ADDRESS_FIELD - group.address.size());
  report.writeText(group.lastDate);
  spaces(1);
  report.writeText(formatMask(COUNT_FIELD, group.filesSent));
  spaces(AFTER_FILES_SENT);
  report.writeText(formatMask(COUNT_FIELD, sent.value));
  unit(sent.unit);
  spaces(AFTER_BYTES_SENT);
  report.writeText(formatMask(COUNT_FIELD, group.filesReceived));
  spaces(AFTER_FILES_RECEIVED);
  report.writeText(formatMask(COUNT_FIELD, received.value));
  unit(received.unit);
  if (share && *share > 0) {
    spaces(AFTER_BYTES_RECEIVED);
    report.writeText(formatMask(SHARE_FIELD, *share));
    report.writeText("%");
  }
  report.endLine();
}

void writeClosingBorder(LineWriter& report) {
  report.endLine();
  std::string border = "\xD4";  // ╘, a run of ═ as wide as the rows, ╛
  border.append(layout::WIDTH - 2, '\xCD');
  border += '\xBE';
  report.writeLine(border);
}

}  // namespace tallyrep
