#include "common/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace tallyrep {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && isDigit(text[at])) ++at;
  return at;
}

bool continuesNumber(char c) { return c == '.' || c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

}  // namespace

bool leadingWholeNumber(std::string_view text, std::int64_t& value) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const std::size_t digitsStart = at;
  std::int64_t number = 0;
  for (; at < text.size() && isDigit(text[at]); ++at) {
    if (at - digitsStart == 18) return false;
    number = number * 10 + (text[at] - '0');
  }
  if (at == digitsStart || (at < text.size() && continuesNumber(text[at]))) return false;
  value = negative ? -number : number;
  return true;
}

long double leadingNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;

  const std::size_t numberStart = at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const std::size_t integerStart = at;
  at = skipDigits(text, at);
  const std::size_t integerEnd = at;
  std::size_t fractionStart = at, fractionEnd = at;
  if (at < text.size() && text[at] == '.') {
    fractionStart = at + 1;
    fractionEnd = at = skipDigits(text, fractionStart);
  }
  if (integerEnd == integerStart && fractionEnd == fractionStart) return 0.0L;

  // The common case, a plain count of up to 18 digits, is exact in integer arithmetic.
  if (fractionStart == fractionEnd && integerEnd - integerStart <= 18 &&
      (at >= text.size() || (text[at] != 'E' && text[at] != 'e' && text[at] != 'D' && text[at] != 'd'))) {
    std::int64_t value = 0;
    for (std::size_t i = integerStart; i < integerEnd; ++i) value = value * 10 + (text[i] - '0');
    return text[numberStart] == '-' ? -static_cast<long double>(value) : static_cast<long double>(value);
  }

  // Otherwise hand a normalised copy to strtold, which rounds correctly to the 64-bit
  // significand. The copy keeps strtold from reading anything our grammar does not allow
  // (hexadecimal, "inf", "nan", other white space).
  std::string normal(text.substr(numberStart, at - numberStart));
  if (at < text.size() && (text[at] == 'E' || text[at] == 'e' || text[at] == 'D' || text[at] == 'd')) {
    std::size_t exponentAt = at + 1;
    std::size_t digitsAt = exponentAt;
    if (digitsAt < text.size() && (text[digitsAt] == '+' || text[digitsAt] == '-')) ++digitsAt;
    std::size_t exponentEnd = skipDigits(text, digitsAt);
    if (exponentEnd > digitsAt) {
      normal += 'e';
      normal.append(text.substr(exponentAt, exponentEnd - exponentAt));
    }
  }
  return std::strtold(normal.c_str(), nullptr);
}

std::int64_t roundToInt64(long double value) {
  constexpr long double LIMIT = 9223372036854775808.0L;  // 2^63, exact in long double
  if (std::isnan(value)) return 0;
  if (value >= LIMIT) return std::numeric_limits<std::int64_t>::max();
  if (value < -LIMIT) return std::numeric_limits<std::int64_t>::min();
  // Whole values, which nearly all byte counts are, need no rounding (and nearbyint is slow).
  const auto whole = static_cast<std::int64_t>(value);
  if (static_cast<long double>(whole) == value) return whole;
  long double rounded = std::nearbyint(value);
  if (rounded >= LIMIT) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(rounded);
}

std::int64_t addSaturating(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

void ByteSum::add(const ByteSum& other) {
  if (__builtin_add_overflow(positive, other.positive, &positive)) positive = std::numeric_limits<std::uint64_t>::max();
  if (__builtin_add_overflow(negative, other.negative, &negative)) negative = std::numeric_limits<std::uint64_t>::max();
}

std::int64_t ByteSum::clamped() const {
  constexpr std::uint64_t MAX = std::numeric_limits<std::int64_t>::max();
  if (positive >= negative) return static_cast<std::int64_t>(std::min(positive - negative, MAX));
  const std::uint64_t magnitude = negative - positive;
  return magnitude > MAX ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
}

bool ByteSum::orderMatters() const {
  // Counts of one sign saturate at the same bound in every order, and while the magnitudes
  // of all counts together stay within the range no partial sum can leave it.
  std::uint64_t all;
  return positive != 0 && negative != 0 &&
         (__builtin_add_overflow(positive, negative, &all) ||
          all > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

bool ByteSum::addsExactlyTo(std::int64_t start) const {
  // The room between `start` and each bound, in unsigned arithmetic, which holds it exactly.
  constexpr std::uint64_t HELD = std::numeric_limits<std::uint64_t>::max();  // a sum that was held
  const std::uint64_t roomUp = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) -
                               static_cast<std::uint64_t>(start);
  const std::uint64_t roomDown = static_cast<std::uint64_t>(start) -
                                 static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());
  return positive != HELD && negative != HELD && positive <= roomUp && negative <= roomDown;
}

std::int64_t ByteSum::addedTo(std::int64_t start) const {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(start) + positive - negative);
}

}  // namespace tallyrep
