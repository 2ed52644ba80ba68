// Number conversions shared by the log scan and node aggregation. Real arithmetic runs
// in ExtendedReal: a 64-bit significand, rounded to nearest, the same on every CPU.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "common/extended_real.h"

namespace tallyrep {

// The leading number of a text: leading spaces, tabs and line feeds are skipped; then an
// optional sign, digits, an optional decimal point with digits, and an optional exponent
// introduced by E, e, D or d with an optional sign and digits. The number stops at the first
// byte that cannot continue it. With no digit at all the value is 0. Never fails: the value
// is correctly rounded however many digits there are, and an exponent too large gives an
// infinity, which roundToInt64 saturates.
ExtendedReal leadingNumber(std::string_view text);

// a + b, saturating at the 64-bit bounds instead of overflowing.
inline std::int64_t addSaturating(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// When the leading number of `text` is a plain whole number (an optional sign and at most 18
// digits, with no decimal point or exponent after them), sets `value` to it and returns true.
// This is the common case, and needs no real arithmetic.
bool leadingWholeNumber(std::string_view text, std::int64_t& value);

// leadingNumber(text).roundToInt64().
inline std::int64_t leadingInteger(std::string_view text) {
  std::int64_t value;
  return leadingWholeNumber(text, value) ? value : leadingNumber(text).roundToInt64();
}

// The nearest integer of total + leadingNumber(text), the sum rounded to the 64-bit
// significand, saturating. (A plain whole number is added exactly: every sum of two 64-bit
// integers within the 64-bit range is exact in the 64-bit significand.)
inline std::int64_t addLeadingNumber(std::int64_t total, std::string_view text) {
  std::int64_t value;
  if (leadingWholeNumber(text, value)) return addSaturating(total, value);
  return (ExtendedReal(total) + leadingNumber(text)).roundToInt64();
}

/// The counts of a run as the magnitudes of its positive and of its negative ones, each summed
/// saturating at the unsigned 64-bit maximum: enough to tell whether summing some of the counts
/// one by one, saturating at the signed 64-bit bounds, could give different results in
/// different orders. Only counts of both signs whose magnitudes together pass the 64-bit range
/// can: counts of one sign saturate at the same bound in every order, and while all magnitudes
/// together stay within the range no partial sum can leave it.
struct CountMagnitudes {
  std::uint64_t positive = 0;
  std::uint64_t negative = 0;

  void add(std::int64_t count) {
    // The magnitude of the most negative count is 2^63, which only the unsigned type holds.
    const std::uint64_t magnitude = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    std::uint64_t& sum = count < 0 ? negative : positive;
    if (__builtin_add_overflow(sum, magnitude, &sum)) sum = ~std::uint64_t{0};
  }
  bool orderCanMatter() const {
    std::uint64_t all;
    return negative != 0 && positive != 0 &&
           (__builtin_add_overflow(positive, negative, &all) ||
            all > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  }
};

}  // namespace tallyrep
