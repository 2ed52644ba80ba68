#include "common/extended_real.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "common/numbers.h"

namespace tallyrep {
namespace {

// The 80 bits of the x87 format, sign and exponent first, as hexadecimal.
std::string bits(const ExtendedReal& value) {
  char text[24];
  std::snprintf(text, sizeof text, "%04x%016llx", value.signAndExponentBits(),
                static_cast<unsigned long long>(value.significandBits()));
  return text;
}

ExtendedReal fromHex(const std::string& hex) {
  return ExtendedReal::fromBits(static_cast<std::uint16_t>(std::stoul(hex.substr(0, 4), nullptr, 16)),
                                std::stoull(hex.substr(4), nullptr, 16));
}

// These bits were taken from the x87 unit (glibc's strtold and long double arithmetic with the
// 64-bit precision control) on x86-64; every CPU must give them.
TEST(ExtendedReal, ReadsDecimalsToTheBitsOfTheX87Unit) {
  struct Case {
    std::string text;
    const char* bits;
  };
  const Case cases[] = {
      {"0.1", "3ffbcccccccccccccccd"},
      {"0.3", "3ffd999999999999999a"},
      {"12.35", "4002c59999999999999a"},
      {"99.95", "4005c7e6666666666666"},
      {"1234567.89e-3", "40099a522c27a63736ce"},
      {"-2.5", "c000a000000000000000"},
      {"-0", "80000000000000000000"},
      {"123456789012345678901234567890", "405fc77487fb61b9f077"},
      {"123456789012345678901234567890123456789012345678901234567890", "40c39d57a82725e0f311"},
      // 2^-65 lies half-way between 0.5 and the next value up: ties to even, and any digit
      // after the tie decides.
      {"1.00000000000000000005", "3fff8000000000000000"},
      {"0.50000000000000000001", "3ffe8000000000000000"},
      {"0.5000000000000000001", "3ffe8000000000000002"},
      {"0.5000000000000000000271050543121376108501863200217485427856445312500000000000000000000000000000000001",
       "3ffe8000000000000001"},
      {"4.9406564584124654e-324", "3bccffffffffffffff64"},
      {"1e-4940", "00000000000663278e62"},                        // subnormal
      {"3.64519953188247460253e-4951", "00000000000000000001"},  // the smallest subnormal
      {"1.8225997659412373012e-4951", "00000000000000000000"},   // below half of it: zero
      {"1.8225997659412373013e-4951", "00000000000000000001"},   // above half of it
      {"1e-4951", "00000000000000000000"},
      {"1.18973149535723176502e+4932", "7ffeffffffffffffffff"},  // the largest finite value
      {"1.18973149535723176508e+4932", "7fff8000000000000000"},  // past it: an infinity
      {"-1e4933", "ffff8000000000000000"},
      {"1e99999999999999999999999999", "7fff8000000000000000"},
      {"0e99999999999999999999999999", "00000000000000000000"},
      {"1e-99999999999999999999999999", "00000000000000000000"},
      {"0.50000000000000000002710505431213761085018632002174854278564453125", "3ffe8000000000000000"},
      {"0.5000000000000000000271050543121376108501863200217485427856445312499999", "3ffe8000000000000000"},
      {"0." + std::string(6000, '0') + "1e6000", "3ffbcccccccccccccccd"},  // 0.1
      {std::string(5000, '9') + "e-4999", "4002a000000000000000"},         // 10 less a trifle: 10
  };
  for (const Case& c : cases) EXPECT_EQ(bits(leadingNumber(c.text)), c.bits) << c.text.substr(0, 60);
}

TEST(ExtendedReal, RoundsEachOperationAsTheX87UnitDoes) {
  const ExtendedReal bytes(1234567), total(98765432);
  EXPECT_EQ(bits(bytes * ExtendedReal(100) / total), "3fff9ffff85b1b039ba3");
  // 16 of 125 bytes: the quotient lies just below 0.128 in 64 bits (above it in 53), so the
  // share is 12.7%, not 12.8%.
  EXPECT_EQ(bits(ExtendedReal(16) / ExtendedReal(125)), "3ffc83126e978d4fdf3b");
  // Past 2^53 a sum keeps ten bits of fraction: 9,007,204,798,247,940 + 0.6 rounds up.
  EXPECT_EQ((ExtendedReal(9007204798247940) + leadingNumber("0.6")).roundToInt64(), 9007204798247941);
  // 2^64 - 1 + 1 carries into a new top bit; 2^63 + 0.5 is a tie and stays at 2^63.
  EXPECT_EQ(bits(fromHex("403effffffffffffffff") + ExtendedReal(1)), "403f8000000000000000");
  EXPECT_EQ(bits(fromHex("403e8000000000000000") + leadingNumber("0.5")), "403e8000000000000000");
  EXPECT_EQ(bits(fromHex("403e8000000000000001") + leadingNumber("0.5")), "403e8000000000000002");
  EXPECT_EQ(bits(leadingNumber("12345.678").floor()), bits(ExtendedReal(12345)));
  EXPECT_EQ(bits(leadingNumber("-12345.678").floor()), bits(ExtendedReal(-12346)));
  EXPECT_EQ(bits(leadingNumber("-0.25").floor()), bits(ExtendedReal(-1)));
  EXPECT_EQ(bits(leadingNumber("0.25").floor()), bits(ExtendedReal()));
}

TEST(ExtendedReal, FollowsTheRulesForZerosInfinitiesAndNaN) {
  const ExtendedReal zero, one(1), infinity = leadingNumber("1e99999");
  EXPECT_EQ(bits(one + ExtendedReal(-1)), bits(zero)) << "an exact zero sum is +0";
  EXPECT_EQ(bits(-zero + -zero), "80000000000000000000");
  EXPECT_EQ(bits(one / zero), bits(infinity));
  EXPECT_EQ(bits(-one / zero), bits(-infinity));
  EXPECT_EQ(bits(one / infinity), bits(zero));
  EXPECT_TRUE((infinity + -infinity).isNaN());
  EXPECT_TRUE((zero * infinity).isNaN());
  EXPECT_TRUE((zero / zero).isNaN());
  EXPECT_TRUE((infinity / infinity).isNaN());
  EXPECT_EQ(bits(infinity + ExtendedReal(-5)), bits(infinity));
}

TEST(ExtendedReal, RoundsToIntegersWithTiesToEvenAndSaturates) {
  constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* text;
    std::int64_t value;
  };
  const Case cases[] = {
      {"0.5", 0},    {"1.5", 2},   {"2.5", 2},    {"-2.5", -2},   {"0.50000000000000000001", 0},
      {"0.75", 1},   {"-0.75", -1}, {"1e-4950", 0}, {"9223372036854775807.4", MAX},
      {"9223372036854775806.5", MAX - 1},  // a tie to the even neighbour
      {"9223372036854775807.5", MAX},      // 2^63 - 0.5: a tie that goes to 2^63, held at MAX
      {"18446744073709551616", MAX},       {"-9223372036854775808.5", MIN},
      {"-9223372036854775807.5", MIN},     {"1e30", MAX}, {"-1e30", MIN}, {"1e99999", MAX}, {"-1e99999", MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(leadingNumber(c.text).roundToInt64(), c.value) << c.text;
  EXPECT_EQ((leadingNumber("1e99999") + leadingNumber("-1e99999")).roundToInt64(), 0) << "NaN gives 0";
}

TEST(ExtendedReal, GivesTheNearestDoubleWithTiesToEven) {
  EXPECT_EQ(leadingNumber("0.1").toDouble(), 0.1);
  EXPECT_EQ((ExtendedReal(127) / ExtendedReal(10)).toDouble(), 12.7);
  // 2^53 + 1 is a tie between 2^53 and 2^53 + 2: the even one; 2^53 + 3 goes up.
  EXPECT_EQ(ExtendedReal(9007199254740993).toDouble(), 9007199254740992.0);
  EXPECT_EQ(ExtendedReal(9007199254740995).toDouble(), 9007199254740996.0);
  EXPECT_EQ(leadingNumber("1e400").toDouble(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(leadingNumber("4.9406564584124654e-324").toDouble(), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(leadingNumber("2e-324").toDouble(), 0.0);
  EXPECT_TRUE(std::signbit(leadingNumber("-1e-4000").toDouble()));
}

}  // namespace
}  // namespace tallyrep
