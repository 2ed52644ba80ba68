#include "platform/process.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace tallyrep::platform {
namespace {

TEST(FloatingPointEnvironment, GivesExtendedPrecisionRoundingToNearestAndNoTrap) {
  setFloatingPointEnvironment();
  volatile long double one = 1.0L;
  volatile long double zero = 0.0L;
  // 1 + 2^-63 needs all 64 bits of the significand; a 53-bit precision rounds it to 1.
  EXPECT_NE(one + 0x1p-63L, 1.0L);
  // Ties go to the even neighbour: 1 + 2^-64 lies half-way between 1 and 1 + 2^-63.
  EXPECT_EQ(one + 0x1p-64L, 1.0L);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  EXPECT_EQ(std::nearbyint(2.5L * one), 2.0L);
  EXPECT_EQ(std::nearbyint(3.5L * one), 4.0L);
  // Masked exceptions: a division by zero gives an infinity instead of stopping the program.
  EXPECT_TRUE(std::isinf(one / zero));
  EXPECT_TRUE(std::isnan(zero / zero));
}

// The 80 bits of an x87 extended value, sign and exponent first.
std::string extendedBits(long double value) {
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &value, sizeof value);
  std::string hex;
  char digits[3];
  for (int i = 9; i >= 0; --i) {
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    hex += digits;
  }
  return hex;
}

// The report's figures are the same on every platform only if reading and arithmetic give the
// same bits; these were taken on Linux with g++ on x86-64.
TEST(FloatingPointEnvironment, ReadingAndArithmeticGiveTheSameBitsEverywhere) {
  setFloatingPointEnvironment();
  struct Case {
    const char* text;
    const char* bits;
  };
  const Case cases[] = {
      {"0.1", "3ffbcccccccccccccccd"},
      {"12.35", "4002c59999999999999a"},
      {"99.95", "4005c7e6666666666666"},
      {"1234567.89e-3", "40099a522c27a63736ce"},
      {"123456789012345678901234567890", "405fc77487fb61b9f077"},
      {"1.00000000000000000005", "3fff8000000000000000"},
      {"4.9406564584124654e-324", "3bccffffffffffffff64"},
      {"3.64519953188247460253e-4951", "00000000000000000001"},  // the smallest subnormal
      {"1.18973149535723176502e+4932", "7ffeffffffffffffffff"},  // the largest finite value
  };
  for (const Case& c : cases) EXPECT_EQ(extendedBits(std::strtold(c.text, nullptr)), c.bits) << c.text;
  volatile long double bytes = 1234567;
  volatile long double total = 98765432;
  EXPECT_EQ(extendedBits(bytes * 100.0L / total), "3fff9ffff85b1b039ba3");
}

TEST(LocalDate, IsTodayByTheLocalClock) {
  for (int attempt = 0; attempt < 2; ++attempt) {  // a second try in case midnight passed
    std::time_t now = std::time(nullptr);
    std::tm expected = *std::localtime(&now);
    LocalDate date = localDate();
    if (date.day != expected.tm_mday && attempt == 0) continue;
    EXPECT_EQ(date.year, expected.tm_year + 1900);
    EXPECT_EQ(date.month, expected.tm_mon + 1);
    EXPECT_EQ(date.day, expected.tm_mday);
    return;
  }
}

}  // namespace
}  // namespace tallyrep::platform
