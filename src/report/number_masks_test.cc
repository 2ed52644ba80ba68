#include "report/number_masks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tallyrep {
namespace {

struct IntegerCase {
  const char* mask;
  std::int64_t value;
  const char* expected;
};

TEST(NumberMasks, FormatMaskIntegersAlignGroupAndGrow) {
  const IntegerCase cases[] = {
      {"###,###", 0, "      0"},
      {"###,###", 5, "      5"},
      {"###,###", 999, "    999"},
      {"###,###", 1000, "  1,000"},
      {"###,###", 99999, " 99,999"},
      {"###,###", 999999, "999,999"},
      {"###,###", 1234567, "1,234,567"},
      {"###,###", 2147483647, "2,147,483,647"},
      {"###,###", -5, "     -5"},
      {"###,###", -1000, " -1,000"},
      {"###,###", -99999, "-99,999"},
      {"###,###", -999999, "-999,999"},
      {"###,###,###", 0, "          0"},
      {"###,###,###", 5, "          5"},
      {"###,###,###", 999, "        999"},
      {"###,###,###", 1000, "      1,000"},
      {"###,###,###", 1234567, "  1,234,567"},
      {"###,###,###", 999999999, "999,999,999"},
      {"###,###,###", 1000000000, "1,000,000,000"},
      {"###,###,###", -999999999, "-999,999,999"},
      {"###,###,###,###", 0, "              0"},
      {"###,###,###,###", 5, "              5"},
      {"###,###,###,###", 999, "            999"},
      {"###,###,###,###", 1000, "          1,000"},
      {"###,###,###,###", 1234567, "      1,234,567"},
      {"###,###,###,###", 2147483647, "  2,147,483,647"},
      {"###,###,###,###", -2147483648LL, " -2,147,483,648"},
      // Past the 32-bit range the fields keep growing, exactly.
      {"###,###,###,###", 1000000000000LL, "1,000,000,000,000"},
      {"###,###", std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"},
      {"###,###", std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
      // An integer through the fraction mask keeps its fraction digit.
      {"###.#", 0, "  0.0"},
      {"###.#", 5, "  5.0"},
      {"###.#", 999, "999.0"},
      {"###.#", 1000, "1000.0"},
  };
  for (const IntegerCase& c : cases) {
    EXPECT_EQ(formatMask(c.mask, c.value), c.expected) << c.mask << " " << c.value;
  }
}

struct RealCase {
  const char* mask;
  double value;
  const char* expected;
};

TEST(NumberMasks, FormatMaskRealsRoundThroughTheirEighteenDigitForm) {
  const RealCase cases[] = {
      {"###.#", 0.0, "  0.0"},
      {"###.#", 5.0, "  5.0"},
      {"###.#", 999.0, "999.0"},
      {"###.#", 1000.0, "1000.0"},
      {"###.#", 12.25, " 12.2"},   // an exact half goes to the even digit
      {"###.#", 12.75, " 12.8"},   // and so does this one, upwards
      {"###.#", 12.35, " 12.3"},   // stored just below the half
      {"###.#", 0.05, "  0.1"},    // stored just above the half
      {"###.#", 0.3, "  0.3"},     // stored just below 0.3
      {"###.#", 99.95, "100.0"},   // the carry adds a digit and still fits
      {"###.#", 999.95, "1000.0"}, // the carry makes the field grow
      {"###.#", -12.3, "-12.3"},
      {"###.#", 33.3, " 33.3"},
      {"###.#", 0.04, "  0.0"},
      {"###.#", 1e-30, "  0.0"},
      {"###.#", 1e20, "100000000000000000000.0"},
      {"###,###", 2.5, "      2"},
      {"###,###", 0.5, "      0"},   // a tie with no digit kept goes to the even 0
      {"###,###", 1234567.5, "1,234,568"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(formatMask(c.mask, c.value), c.expected) << c.mask << " " << c.value;
  }
}

}  // namespace
}  // namespace tallyrep
