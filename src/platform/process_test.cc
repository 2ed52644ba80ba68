#include "platform/process.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <ctime>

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
