/*
 * Checks localDate against the C library's own local time, whose years count from 1900 and months
 * from 0.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <ctime>

namespace tallyrep::platform {
namespace {

TEST(Process, LocalDateIsTodayByTheLocalClock) {
  for (int attempt = 0; attempt < 2; ++attempt) {  // a second try in case midnight passed
    std::time_t now = std::time(nullptr);
    std::tm expected = *std::localtime(&now);
    LocalDate date = localDate();
    // Only the first attempt may be dropped; on the second a differing day reaches the checks and
    // fails.
    if (date.day != expected.tm_mday && attempt == 0) continue;
    EXPECT_EQ(date.year, expected.tm_year + 1900);
    EXPECT_EQ(date.month, expected.tm_mon + 1);
    EXPECT_EQ(date.day, expected.tm_mday);
    return;
  }
}

}  // namespace
}  // namespace tallyrep::platform
