// formatMask over arbitrary values and the four masks of the report. Integers must read back
// exactly, reals to within the mask's last digit; every field is at least as wide as its mask,
// right-aligned, grouped by thousands where the mask has a comma.
//
// Input: one byte picks the mask, then eight bytes of an integer and eight of a double.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "report/number_masks.h"

namespace {

constexpr std::string_view MASKS[] = {"###,###", "###,###,###", "###,###,###,###", "###.#"};

// Checks the field's shape and returns its number text without the grouping commas.
std::string checkedDigits(std::string_view mask, const std::string& field) {
  FUZZ_CHECK(field.size() >= mask.size());
  const std::size_t first = field.find_first_not_of(' ');
  FUZZ_CHECK(first != std::string::npos);
  const std::string_view number = std::string_view(field).substr(first);
  FUZZ_CHECK(number.find(' ') == std::string_view::npos);
  // Only grow beyond the mask when the number needs the room.
  if (field.size() > mask.size()) FUZZ_CHECK(first == 0);

  const bool grouped = mask.find(',') != std::string_view::npos;
  const std::size_t point = number.find('.');
  const std::string_view integerPart = number.substr(0, point);
  std::string digits;
  std::size_t sinceComma = 0;
  bool sawComma = false;
  for (std::size_t i = 0; i < integerPart.size(); ++i) {
    const char c = integerPart[i];
    if (i == 0 && c == '-') {
      digits += c;
      continue;
    }
    if (c == ',') {
      FUZZ_CHECK(grouped);
      FUZZ_CHECK(sawComma ? sinceComma == 3 : (sinceComma >= 1 && sinceComma <= 3));
      sawComma = true;
      sinceComma = 0;
      continue;
    }
    FUZZ_CHECK(c >= '0' && c <= '9');
    digits += c;
    ++sinceComma;
  }
  FUZZ_CHECK(sinceComma > 0);
  if (sawComma) FUZZ_CHECK(sinceComma == 3);
  if (grouped) FUZZ_CHECK(sawComma == (digits.size() - (digits[0] == '-') > 3));

  const std::size_t maskPoint = mask.find('.');
  if (maskPoint == std::string_view::npos) {
    FUZZ_CHECK(point == std::string_view::npos);
  } else {
    FUZZ_CHECK(point != std::string_view::npos);
    const std::string_view fraction = number.substr(point + 1);
    FUZZ_CHECK(fraction.size() == mask.size() - maskPoint - 1);
    for (char c : fraction) FUZZ_CHECK(c >= '0' && c <= '9');
    digits += '.';
    digits += fraction;
  }
  return digits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 17) return 0;
  const std::string_view mask = MASKS[data[0] % 4];
  std::int64_t integer;
  double real;
  std::memcpy(&integer, data + 1, sizeof integer);
  std::memcpy(&real, data + 9, sizeof real);

  // Integers: exact.
  const std::string digits = checkedDigits(mask, tallyrep::formatMask(mask, integer));
  const std::string integerDigits = digits.substr(0, digits.find('.'));
  FUZZ_CHECK(integerDigits == std::to_string(integer));
  if (digits.find('.') != std::string::npos) {
    FUZZ_CHECK(digits.find_first_not_of('0', digits.find('.') + 1) == std::string::npos);
  }

  // Reals: within half of the mask's last digit, beyond the error of 18 significant digits.
  if (std::isfinite(real)) {
    const std::string realDigits = checkedDigits(mask, tallyrep::formatMask(mask, real));
    const long double readBack = std::strtold(realDigits.c_str(), nullptr);
    const long double unit = mask.find('.') == std::string_view::npos ? 1.0L : 0.1L;
    const long double slack = unit / 2 + std::fabs(static_cast<long double>(real)) * 1e-17L;
    FUZZ_CHECK(std::fabs(readBack - static_cast<long double>(real)) <= slack * (1 + 1e-12L));
    // Rounding never turns the sign: a negative zero may show as "0" or "-0", nothing else.
    if (real > 0) FUZZ_CHECK(realDigits[0] != '-');
  }
  return 0;
}
