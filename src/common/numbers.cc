/*
 * Reads the number at the start of a text in two ways: a quick integer loop that refuses whatever
 * it cannot settle, and a full parse that splits the text into sign, digits and exponent for
 * ExtendedReal to round. The inline callers in the header try the quick one first and, when it
 * returns false, parse the same text again from its start. Both must skip the same blanks and take
 * the same signs, or the two paths would disagree.
 */
#include "common/numbers.h"

#include <algorithm>
#include <limits>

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
  // At most 18 digits, which no 64-bit sum can overflow.
  const std::size_t digitsStart = at;
  const std::size_t digitsLimit = std::min(text.size(), digitsStart + 18);
  std::int64_t number = 0;
  for (; at < digitsLimit; ++at) {
    // A byte below '0' wraps to a huge unsigned value, so the one test against 9 stops at it too.
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(text[at])) - '0';
    if (digit > 9) break;
    number = number * 10 + static_cast<std::int64_t>(digit);
  }
  // A 19th digit, or a byte that may begin a fraction or an exponent, is left to the full parse:
  // "12." and "1e3" are refused, "5 KB" gives 5. `value` is untouched on refusal.
  if (at == digitsStart || (at < text.size() && (isDigit(text[at]) || continuesNumber(text[at])))) return false;
  value = negative ? -number : number;
  return true;
}

ExtendedReal leadingNumber(std::string_view text) {
  // Far beyond any exponent that leaves a finite, nonzero value whatever the digits.
  constexpr std::int64_t EXPONENT_LIMIT = 1'000'000'000'000'000;
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;

  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const std::size_t integerStart = at;
  at = skipDigits(text, at);
  const std::string_view integerDigits = text.substr(integerStart, at - integerStart);
  std::string_view fractionDigits;
  if (at < text.size() && text[at] == '.') {
    const std::size_t fractionStart = at + 1;
    at = skipDigits(text, fractionStart);
    fractionDigits = text.substr(fractionStart, at - fractionStart);
  }
  if (integerDigits.empty() && fractionDigits.empty()) return ExtendedReal();

  std::int64_t exponent = 0;
  // Without digits after it the exponent stays 0, so "1e+" reads as 1.
  if (at < text.size() && (text[at] == 'E' || text[at] == 'e' || text[at] == 'D' || text[at] == 'd')) {
    std::size_t digitsAt = at + 1;
    const bool negativeExponent = digitsAt < text.size() && text[digitsAt] == '-';
    if (digitsAt < text.size() && (text[digitsAt] == '+' || text[digitsAt] == '-')) ++digitsAt;
    for (std::size_t i = digitsAt; i < text.size() && isDigit(text[i]); ++i) {
      // Below the limit, ten times the exponent plus 9 is under 10^16, so this cannot overflow;
      // once at the limit it stays there.
      if (exponent < EXPONENT_LIMIT) exponent = std::min(exponent * 10 + (text[i] - '0'), EXPONENT_LIMIT);
    }
    if (negativeExponent) exponent = -exponent;
  }
  return ExtendedReal::fromDecimal(negative, integerDigits, fractionDigits, exponent);
}

}  // namespace tallyrep
