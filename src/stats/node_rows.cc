#include "stats/node_rows.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "common/numbers.h"
#include "report/number_masks.h"
#include "report/report_layout.h"

namespace tallyrep {

namespace {

using namespace layout;
constexpr MaskShape COUNT_FIELD(COUNT_MASK);
constexpr MaskShape SHARE_FIELD(SHARE_MASK);

// A number and its unit stand at the left of their column; the spaces that follow them fill it
// and its separator (a column narrower than its number does not compile). The address fills
// its column and separator too, the date only its own.
constexpr std::size_t ADDRESS_FIELD = ADDRESS_WIDTH + 1;
constexpr std::size_t AFTER_FILES_SENT = roomLeft(FILES_SENT_WIDTH + 1, COUNT_MASK.size());
constexpr std::size_t AFTER_BYTES_SENT = roomLeft(BYTES_SENT_WIDTH + 1, COUNT_MASK.size() + 1);
constexpr std::size_t AFTER_FILES_RECEIVED = roomLeft(FILES_RECEIVED_WIDTH + 1, COUNT_MASK.size());
constexpr std::size_t AFTER_BYTES_RECEIVED = roomLeft(BYTES_RECEIVED_WIDTH + 1, COUNT_MASK.size() + 1);

// The numbers of a row, from the space after the date to the received bytes' unit.
constexpr std::size_t NUMBERS_ROOM = 1 + 4 * wholeFieldRoom(COUNT_FIELD) + 2 + AFTER_FILES_SENT + AFTER_BYTES_SENT +
                                     AFTER_FILES_RECEIVED;

// Spaces for the widest of those gaps.
constexpr std::size_t WIDEST_GAP =
    std::max({ADDRESS_FIELD, AFTER_FILES_SENT, AFTER_BYTES_SENT, AFTER_FILES_RECEIVED, AFTER_BYTES_RECEIVED});
constexpr std::array<char, WIDEST_GAP> SPACE_BYTES = [] {
  std::array<char, WIDEST_GAP> spaces{};
  spaces.fill(' ');
  return spaces;
}();
constexpr std::string_view SPACES(SPACE_BYTES.data(), SPACE_BYTES.size());

// A gap of `COUNT` spaces; one wider than SPACES does not compile.
template <std::size_t COUNT>
void writeSpaces(LineWriter& report) {
  static_assert(COUNT <= SPACES.size(), "a gap wider than SPACES");
  report.writeText(SPACES.substr(0, COUNT));
}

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

  // The address and the date straight into the report, the numbers put together here and
  // written at once: a board of millions of nodes writes millions of rows.
  writeSpaces<1>(report);  // under the left edge
  report.writeText(group.address);
  static_assert(ADDRESS_FIELD <= SPACES.size());
  if (group.address.size() < ADDRESS_FIELD) report.writeText(SPACES.substr(0, ADDRESS_FIELD - group.address.size()));
  report.writeText(group.lastDate);
  char numbers[NUMBERS_ROOM];
  char* at = numbers;
  const auto field = [&at](std::int64_t value, char unit, std::size_t gap) {
    at = writeWholeField(COUNT_FIELD, value, at);
    if (unit != 0) *at++ = unit;
    at = std::fill_n(at, gap, ' ');
  };
  *at++ = ' ';
  field(group.filesSent, 0, AFTER_FILES_SENT);
  field(sent.value, sent.unit, AFTER_BYTES_SENT);
  field(group.filesReceived, 0, AFTER_FILES_RECEIVED);
  field(received.value, received.unit, 0);
  report.writeText(std::string_view(numbers, static_cast<std::size_t>(at - numbers)));
  if (share && *share > 0) {
    writeSpaces<AFTER_BYTES_RECEIVED>(report);
    report.writeText(formatMask(SHARE_FIELD, *share));
    report.writeText("%");
  }
  report.endLine();
}

void writeClosingBorder(LineWriter& report) {
  report.endLine();
  std::string border(1, CLOSING_LEFT);
  border.append(WIDTH - 2, DOUBLE_RULE);
  border += CLOSING_RIGHT;
  report.writeLine(border);
}

}  // namespace tallyrep
