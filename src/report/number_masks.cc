#include "report/number_masks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tallyrep {

namespace {

// Builds the field from the magnitude's digits: `digits` is the magnitude scaled by
// 10^fractionDigits, written without sign (leading zeros allowed).
std::string buildField(const MaskShape& shape, bool negative, std::string_view digits) {
  std::size_t firstSignificant = digits.find_first_not_of('0');
  if (firstSignificant == std::string_view::npos) firstSignificant = digits.size();
  // At least one integer digit, and all the fraction digits.
  const std::size_t kept = std::max(digits.size() - firstSignificant, shape.fractionDigits + 1);
  std::string scaled(kept > digits.size() ? kept - digits.size() : 0, '0');
  scaled.append(digits.substr(digits.size() - std::min(kept, digits.size())));

  const std::string_view integerDigits = std::string_view(scaled).substr(0, scaled.size() - shape.fractionDigits);
  const std::string_view fractionDigits = std::string_view(scaled).substr(integerDigits.size());

  std::string number;
  number.reserve(shape.width + 8);
  if (negative) number += '-';
  for (std::size_t i = 0; i < integerDigits.size(); ++i) {
    if (shape.grouping && i > 0 && (integerDigits.size() - i) % 3 == 0) number += ',';
    number += integerDigits[i];
  }
  if (shape.fractionDigits > 0) {
    number += '.';
    number.append(fractionDigits);
  }
  if (number.size() < shape.width) number.insert(0, shape.width - number.size(), ' ');
  return number;
}

}  // namespace

char* writeWholeField(const MaskShape& shape, std::int64_t value, char* out) {
  // Written from the right, the magnitude as unsigned, so that the most negative value has one too.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char buffer[27];
  char* const end = buffer + sizeof buffer;
  char* first = end;
  for (int digits = 0; digits == 0 || magnitude != 0; ++digits) {
    if (shape.grouping && digits != 0 && digits % 3 == 0) *--first = ',';
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  if (value < 0) *--first = '-';
  const auto size = static_cast<std::size_t>(end - first);
  const std::size_t padding = size < shape.width ? shape.width - size : 0;
  std::memset(out, ' ', padding);
  std::memcpy(out + padding, first, size);
  return out + padding + size;
}

std::string formatMask(const MaskShape& shape, std::int64_t value) {
  if (shape.fractionDigits == 0) {
    std::string field(wholeFieldRoom(shape), ' ');
    field.resize(static_cast<std::size_t>(writeWholeField(shape, value, field.data()) - field.data()));
    return field;
  }
  // The magnitude as unsigned, so that the most negative value has one too; its digits from
  // the right, then the fraction's zeros. (A report of a million nodes formats five million.)
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char buffer[64];
  char* const end = buffer + sizeof buffer;
  char* first = end - std::min<std::size_t>(shape.fractionDigits, 32);
  std::fill(first, end, '0');
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  return buildField(shape, value < 0, std::string_view(first, static_cast<std::size_t>(end - first)));
}

std::string formatMask(const MaskShape& shape, double value) {
  if (!std::isfinite(value)) {
    std::string text = std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    if (text.size() < shape.width) text.insert(0, shape.width - text.size(), ' ');
    return text;
  }

  // 18 significant digits, correctly rounded: "d.ddddddddddddddddde+XX".
  constexpr int SIGNIFICANT = 18;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.*e", SIGNIFICANT - 1, std::fabs(value));
  std::string significand;
  significand += buffer[0];
  significand.append(buffer + 2, SIGNIFICANT - 1);
  const int exponent = std::atoi(buffer + SIGNIFICANT + 2);

  // The value is 0.<significand> x 10^(exponent + 1). Keep the digits down to the last
  // fraction digit of the mask and round at the first one dropped.
  const long keep = static_cast<long>(exponent) + 1 + static_cast<long>(shape.fractionDigits);
  std::string scaled;
  if (keep >= SIGNIFICANT) {
    scaled = significand;
    scaled.append(static_cast<std::size_t>(keep - SIGNIFICANT), '0');
  } else if (keep >= 0) {
    const std::size_t cut = static_cast<std::size_t>(keep);
    scaled = significand.substr(0, cut);
    const char firstDropped = significand[cut];
    const bool restIsZero = significand.find_first_not_of('0', cut + 1) == std::string::npos;
    const bool lastKeptOdd = cut > 0 && (significand[cut - 1] - '0') % 2 == 1;
    const bool roundUp = firstDropped > '5' || (firstDropped == '5' && (!restIsZero || lastKeptOdd));
    if (roundUp) {
      std::size_t at = scaled.size();
      while (at > 0 && scaled[at - 1] == '9') scaled[--at] = '0';
      if (at == 0) {
        scaled.insert(0, 1, '1');
      } else {
        ++scaled[at - 1];
      }
    }
  }
  // With keep < 0 every digit lies below a tenth of the last fraction position: the result is 0.
  if (scaled.empty()) scaled.push_back('0');
  return buildField(shape, value < 0, scaled);
}

}  // namespace tallyrep
