// Mask-driven number formatting for the report. A mask is made of "#" (a digit position), ","
// (a position; anywhere in the integer part it switches on grouping by thousands) and "."
// (the decimal point; each "#" after it is one fraction digit). The result is right-aligned
// in a field as wide as the mask; a number that needs more room gets a wider field, never a
// cut one. Other mask characters are not supported: they only count towards the width.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallyrep {

/// A mask as the formatting needs it: read once, where the mask is written down (a report of
/// millions of rows formats millions of numbers through a handful of masks).
struct MaskShape {
  std::size_t width = 0;
  std::size_t fractionDigits = 0;
  bool grouping = false;

  explicit constexpr MaskShape(std::string_view mask) : width(mask.size()) {
    const std::size_t point = mask.find('.');
    grouping = mask.substr(0, point).find(',') != std::string_view::npos;
    if (point == std::string_view::npos) return;
    for (char c : mask.substr(point + 1)) {
      if (c == '#') ++fractionDigits;
    }
  }
};

// Integers are formatted exactly.
std::string formatMask(const MaskShape& mask, std::int64_t value);

// The room the field of an integer under `mask` may take: its width, or 20 digits, 6 separators
// and a sign.
constexpr std::size_t wholeFieldRoom(const MaskShape& mask) { return mask.width > 27 ? mask.width : 27; }

// Writes the field of `value` under a mask without fraction digits into `out`, which has room for
// wholeFieldRoom(mask) bytes, and returns the end of what it wrote: the same bytes as
// formatMask, without a string (a report of a million nodes formats four million numbers).
char* writeWholeField(const MaskShape& mask, std::int64_t value, char* out);

// Reals are rounded through their 18-significant-digit decimal form: the value is written with
// 18 significant digits (rounded to nearest), then rounded at the mask's last fraction digit,
// an exact half going to the even digit. So 12.25 gives 12.2 and 0.05, stored just above a
// half, gives 0.1. A NaN or an infinity is never passed; it gives "nan" or "inf" in the field.
std::string formatMask(const MaskShape& mask, double value);

// The same, with the mask's text.
inline std::string formatMask(std::string_view mask, std::int64_t value) { return formatMask(MaskShape(mask), value); }
inline std::string formatMask(std::string_view mask, double value) { return formatMask(MaskShape(mask), value); }

// Any other signed integer (an int literal, say) goes to the exact overload instead of being
// ambiguous between the two.
template <std::signed_integral T>
  requires(!std::same_as<T, std::int64_t>)
std::string formatMask(std::string_view mask, T value) {
  return formatMask(mask, static_cast<std::int64_t>(value));
}

}  // namespace tallyrep
