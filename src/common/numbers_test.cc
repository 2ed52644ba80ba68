#include "common/numbers.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tallyrep {
namespace {

constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();

TEST(Numbers, LeadingNumberReadsTheNumberAtTheStartOfAText) {
  struct Case {
    std::string text;
    double value;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 0},
      {"12345", 12345},
      {"12345 bytes)", 12345},
      {" \t\n 42x", 42},            // spaces, tabs and line feeds skipped
      {"\r42", 0},                  // a CR is not skipped
      {"-1294967296", -1294967296},  // counts of 3 GB files through a 32-bit counter
      {"+7", 7},
      {"1).zip (100", 1},
      {"5 KB)", 5},
      {"1.5", 1.5},
      {".5", 0.5},
      {"5.", 5},
      {"-.", 0},
      {"+", 0},
      {"1e3", 1000},
      {"1E+3", 1000},
      {"2d2", 200},                 // D and d introduce an exponent too
      {"2D-1", 0.2},
      {"1e", 1},                    // an exponent without digits ends the number
      {"1e+", 1},
      {"0x10", 0},                  // no hexadecimal
      {"inf", 0},
      {"nan", 0},
      {"123456789012345678", 123456789012345678.0},
  };
  for (const Case& c : cases) EXPECT_EQ(leadingNumber(c.text).toDouble(), c.value) << '"' << c.text << '"';
}

TEST(Numbers, LeadingIntegerRoundsToNearestWithTiesToEvenAndSaturates) {
  struct Case {
    std::string text;
    std::int64_t value;
  };
  const Case cases[] = {
      {"2.5", 2},
      {"3.5", 4},
      {"-2.5", -2},
      {"2.4999", 2},
      {"0.5", 0},
      {"9223372036854775807", MAX},
      {"9223372036854775808", MAX},  // one past the largest: saturates
      {"99999999999999999999999", MAX},
      {"-9223372036854775808", MIN},
      {"-99999999999999999999999", MIN},
      {"1e99999", MAX},  // beyond even the extended range: an infinity, saturated
      {"-1e99999", MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(leadingInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(Numbers, LeadingNumberUsesTheFullSixtyFourBitSignificand) {
  // 2^63 - 1 needs 63 bits: exact in the 64-bit significand, not in double.
  EXPECT_EQ(leadingNumber("9223372036854775807.0"), ExtendedReal(9223372036854775807));
  EXPECT_EQ(leadingNumber("9007199254740993.0").roundToInt64(), 9007199254740993);
}

TEST(Numbers, AddSaturatingStopsAtTheBoundsInsteadOfOverflowing) {
  EXPECT_EQ(addSaturating(1, 2), 3);
  EXPECT_EQ(addSaturating(MAX, 1), MAX);
  EXPECT_EQ(addSaturating(MIN, -1), MIN);
  EXPECT_EQ(addSaturating(MAX, MIN), -1);
}

}  // namespace
}  // namespace tallyrep

namespace tallyrep {
namespace {

TEST(Numbers, AddLeadingNumberGivesTheRoundedExtendedSumWithOrWithoutTheWholeNumberShortcut) {
  const std::string texts[] = {"12345", "-1294967296", "2.5", "3.5", "1e3", "1.5e3", "0", "", "x",
                               "999999999999999999", "9999999999999999999", "+7 bytes", "12.", ".5"};
  const std::int64_t totals[] = {0, 1, -1, 1000, MAX - 5, MIN + 5, 4611686018427387904};
  for (std::int64_t total : totals) {
    for (const std::string& text : texts) {
      EXPECT_EQ(addLeadingNumber(total, text), (ExtendedReal(total) + leadingNumber(text)).roundToInt64())
          << total << " + " << text;
    }
  }
}

}  // namespace
}  // namespace tallyrep
