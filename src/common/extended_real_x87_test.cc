// ExtendedReal against the x87 unit itself, bit for bit, on random and chosen operands: the
// decimal reading against glibc's strtold (which rounds correctly to the 64-bit significand),
// the arithmetic against long double with the precision control at 64 bits. Only x86-64 with
// glibc has both; elsewhere the test is skipped, and the fixed cases of extended_real_test.cc
// hold the bits the unit gave.
//
// X87_COMPARISON_OPERANDS (a compile definition) sets how many operands each group draws.
#include "common/extended_real.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/numbers.h"

#if defined(__x86_64__) && defined(__GLIBC__)
#define TALLYREP_X87_REFERENCE 1
#endif

#ifndef X87_COMPARISON_OPERANDS
#define X87_COMPARISON_OPERANDS 500000
#endif

namespace tallyrep {
namespace {

#ifdef TALLYREP_X87_REFERENCE

constexpr long OPERANDS = X87_COMPARISON_OPERANDS;

// The x87 control word at 64-bit precision, round to nearest, all exceptions masked, while it
// lives.
class X87Precision64 {
 public:
  X87Precision64() {
    asm volatile("fnstcw %0" : "=m"(previous_));
    const std::uint16_t wanted = 0x037F;
    asm volatile("fldcw %0" : : "m"(wanted));
  }
  ~X87Precision64() { asm volatile("fldcw %0" : : "m"(previous_)); }

 private:
  std::uint16_t previous_ = 0;
};

long double toLongDouble(const ExtendedReal& value) {
  long double result = 0;
  const std::uint64_t significand = value.significandBits();
  const std::uint16_t signAndExponent = value.signAndExponentBits();
  std::memcpy(&result, &significand, 8);
  std::memcpy(reinterpret_cast<char*>(&result) + 8, &signAndExponent, 2);
  return result;
}

std::string describe(long double value) {
  std::uint64_t significand;
  std::uint16_t signAndExponent;
  std::memcpy(&significand, &value, 8);
  std::memcpy(&signAndExponent, reinterpret_cast<const char*>(&value) + 8, 2);
  char text[80];
  std::snprintf(text, sizeof text, "%04x%016llx (%.21Lg)", signAndExponent, static_cast<unsigned long long>(significand),
                value);
  return text;
}

// Counts the comparisons and keeps the first few differences.
class Tally {
 public:
  void check(const ExtendedReal& ours, long double theirs, const std::function<std::string()>& operands) {
    ++compared_;
    const long double mine = toLongDouble(ours);
    if (std::isnan(mine) && std::isnan(theirs)) return;
    if (std::memcmp(&mine, &theirs, 10) == 0) return;
    fail(operands() + ": " + describe(mine) + " instead of " + describe(theirs));
  }
  void check(std::int64_t ours, std::int64_t theirs, const std::function<std::string()>& operands) {
    ++compared_;
    if (ours != theirs) fail(operands() + ": " + std::to_string(ours) + " instead of " + std::to_string(theirs));
  }
  void check(double ours, double theirs, const std::function<std::string()>& operands) {
    ++compared_;
    if (std::memcmp(&ours, &theirs, sizeof ours) == 0 || (std::isnan(ours) && std::isnan(theirs))) return;
    char text[80];
    std::snprintf(text, sizeof text, ": %.17g instead of %.17g", ours, theirs);
    fail(operands() + text);
  }
  long compared() const { return compared_; }
  long failed() const { return failed_; }

 private:
  void fail(const std::string& message) {
    if (++failed_ <= 10) ADD_FAILURE() << message;
  }
  long compared_ = 0;
  long failed_ = 0;
};

// The rounding to an integer the program always had, in long double.
std::int64_t referenceRoundToInt64(long double value) {
  constexpr long double LIMIT = 9223372036854775808.0L;
  if (std::isnan(value)) return 0;
  if (value >= LIMIT) return std::numeric_limits<std::int64_t>::max();
  if (value < -LIMIT) return std::numeric_limits<std::int64_t>::min();
  const long double rounded = std::nearbyint(value);
  if (rounded >= LIMIT) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(rounded);
}

class Operands {
 public:
  explicit Operands(std::uint64_t seed) : random_(seed) {}

  std::uint64_t bits() { return random_(); }
  std::uint64_t below(std::uint64_t n) { return random_() % n; }
  bool chance(unsigned percent) { return below(100) < percent; }

  // A significand with its integer bit set, random or of a form that makes ties and carries.
  std::uint64_t significand() {
    constexpr std::uint64_t TOP = std::uint64_t{1} << 63;
    switch (below(8)) {
      case 0:
        return ~std::uint64_t{0} - below(4);  // all ones, nearly
      case 1:
        return TOP + below(4);  // a power of two, nearly
      case 2:
        return TOP | (bits() & ~((std::uint64_t{1} << below(64)) - 1));  // trailing zeros
      case 3:
        return TOP | (bits() | ((std::uint64_t{1} << below(64)) - 1));  // trailing ones
      default:
        return TOP | bits();
    }
  }

  // Any valid x87 value: mostly normal ones near 1 or anywhere, some subnormal, zero or infinite.
  ExtendedReal any() {
    const std::uint16_t sign = chance(50) ? 0x8000 : 0;
    const unsigned kind = static_cast<unsigned>(below(100));
    if (kind < 2) return ExtendedReal::fromBits(sign, 0);
    if (kind < 3) return ExtendedReal::fromBits(sign | 0x7FFF, std::uint64_t{1} << 63);
    if (kind < 8) return ExtendedReal::fromBits(sign, bits() >> below(64));  // subnormal
    const std::uint16_t exponent = kind < 30 ? static_cast<std::uint16_t>(1 + below(0x7FFE))
                                   : kind < 40 ? static_cast<std::uint16_t>(below(2) ? 1 + below(70) : 0x7FFE - below(70))
                                               : static_cast<std::uint16_t>(0x3FFF - 70 + below(140));
    return ExtendedReal::fromBits(sign | exponent, significand());
  }

  // A 64-bit integer of random length, or one near 2^53 or 2^63.
  std::int64_t integer() {
    const bool negative = chance(30);
    std::uint64_t magnitude;
    switch (below(6)) {
      case 0:
        magnitude = (std::uint64_t{1} << 53) + below(64) - 32;
        break;
      case 1:
        magnitude = (std::uint64_t{1} << 63) - below(64);
        break;
      default:
        magnitude = bits() >> below(64);
        break;
    }
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    const auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
  }

  std::string digits(std::size_t count) {
    std::string text(count, '0');
    for (char& c : text) c = static_cast<char>('0' + below(10));
    return text;
  }

  // A number in the program's grammar (with 'e' for the exponent, which strtold reads too):
  // short and long digit strings, with a point anywhere, and exponents small and large.
  std::string decimal() {
    std::string text = chance(20) ? "-" : "";
    std::size_t count;
    const unsigned length = static_cast<unsigned>(below(100));
    if (length < 60) {
      count = 1 + below(19);
    } else if (length < 97) {
      count = 20 + below(40);
    } else {
      count = 60 + below(400);
    }
    std::string number = digits(count);
    if (chance(30)) number = std::string(below(30), '0') + number;
    const std::size_t point = below(number.size() + 1);
    text += number.substr(0, point);
    if (point < number.size() || chance(20)) {
      text += '.';
      text += number.substr(point);
    }
    if (chance(60)) {
      const unsigned range = static_cast<unsigned>(below(100));
      const long exponent = range < 85   ? static_cast<long>(below(61)) - 30
                            : range < 97 ? static_cast<long>(below(9901)) - 4950
                                         : static_cast<long>(below(120)) + (chance(50) ? 4870 : -5050);
      text += 'e';
      text += std::to_string(exponent);
    }
    return text;
  }

 private:
  std::mt19937_64 random_;
};

// The exact decimal digits of a value half-way between two neighbours, m + 1/2 units of
// 2^exponent (m below 2^64), as "DIGITSeEXPONENT".
std::string exactHalfWay(std::uint64_t m, int exponent) {
  // In base 10^9, the least significant limb first: 2m + 1, times 2^(exponent - 1).
  std::vector<std::uint32_t> limbs;
  auto multiplyAdd = [&](std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product % 1000000000);
      carry = product / 1000000000;
    }
    while (carry != 0) {
      limbs.push_back(static_cast<std::uint32_t>(carry % 1000000000));
      carry /= 1000000000;
    }
  };
  limbs.push_back(0);
  multiplyAdd(1, static_cast<std::uint32_t>(m >> 32));
  multiplyAdd(std::uint32_t{1} << 16, 0);
  multiplyAdd(std::uint32_t{1} << 16, static_cast<std::uint32_t>(m & 0xFFFFFFFF));
  multiplyAdd(2, 1);
  int scale = exponent - 1;
  int decimalExponent = 0;
  for (; scale > 0; scale -= std::min(scale, 16)) multiplyAdd(std::uint32_t{1} << std::min(scale, 16), 0);
  for (; scale < 0; scale += std::min(-scale, 13)) {  // 2^-k = 5^k × 10^-k
    const int step = std::min(-scale, 13);
    std::uint32_t power = 1;
    for (int i = 0; i < step; ++i) power *= 5;
    multiplyAdd(power, 0);
    decimalExponent -= step;
  }
  std::string text = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    char part[16];
    std::snprintf(part, sizeof part, "%09u", limbs[i]);
    text += part;
  }
  return text + "e" + std::to_string(decimalExponent);
}

// "DIGITSeEXPONENT" one unit lower in its last digit, with nines after it: just below.
std::string justBelow(std::string text) {
  std::size_t at = text.find('e');
  const std::string exponent = text.substr(at);
  text.erase(at);
  while (at-- > 0) {
    if (text[at] != '0') {
      --text[at];
      break;
    }
    text[at] = '9';
  }
  return text + "999999999" + exponent;
}

std::string justAbove(std::string text) { return text.insert(text.find('e'), "000000001"); }

TEST(ExtendedRealX87, ReadsDecimalsAsStrtoldDoes) {
  X87Precision64 precision;
  Operands operands(1);
  Tally tally;
  auto compare = [&](const std::string& text) {
    tally.check(leadingNumber(text), std::strtold(text.c_str(), nullptr), [&] { return text.substr(0, 200); });
  };
  for (long i = 0; i < OPERANDS; ++i) compare(operands.decimal());

  // Half-way between two neighbours, exactly, and a trifle either side of it: normal values of
  // the range counts have and of any size, subnormals, and the largest finite value's.
  // (The subnormal ones have 11,500 digits and are slow to make: a fixed few of them.)
  const long halfWays = OPERANDS / 100;
  for (long i = 0; i < halfWays + 60; ++i) {
    int exponent;
    std::uint64_t m = operands.significand();
    if (i >= halfWays + 20) {
      exponent = -16445;
      m >>= operands.below(64);
    } else if (i >= halfWays) {
      exponent = 16320;
      m = ~std::uint64_t{0} - operands.below(2);
    } else if (i % 5 != 0) {
      exponent = static_cast<int>(operands.below(160)) - 130;
    } else {
      exponent = static_cast<int>(operands.below(2000)) - 1000;
    }
    const std::string halfWay = exactHalfWay(m, exponent);
    compare(halfWay);
    compare(justBelow(halfWay));
    compare(justAbove(halfWay));
  }

  const std::string fixed[] = {
      "9007199254740993", "9007199254740992.5", "9223372036854775807.5", "9223372036854775808",
      "18446744073709551615", "18446744073709551615.5", "18446744073709551616.5", "36893488147419103231",
      "1.18973149535723176502e4932", "1.18973149535723176505e4932", "1.189731495357231765085759326628007e4932",
      "1e-4951", "3.6451995318824746025e-4951", "1.82259976594123730126e-4951", "1.8225997659412373013e-4951",
      "3.36210314311209350626e-4932", "3.36210314311209350625e-4932", "1e4933", "1e4932", "0e9999999999999999999",
      "1e-99999999999999999999999", "1e+0000000000000000000000000000000000000000042",
      "0." + std::string(20000, '0') + "123e20005", std::string(12000, '3') + "e-11990",
      "0." + std::string(11000, '7') + "e-4940", std::string(30000, '1'), "1" + std::string(11599, '0') + "5e-11600",
  };
  for (const std::string& text : fixed) compare(text);
  std::printf("[ compared ] %ld decimals\n", tally.compared());
  EXPECT_EQ(tally.failed(), 0);
}

TEST(ExtendedRealX87, ArithmeticGivesTheUnitsBits) {
  X87Precision64 precision;
  Operands operands(2);
  Tally tally;
  for (long i = 0; i < OPERANDS; ++i) {
    const ExtendedReal a = operands.any(), b = operands.any();
    volatile long double x = toLongDouble(a), y = toLongDouble(b);
    auto both = [&] { return describe(x) + ", " + describe(y); };
    tally.check(a + b, x + y, both);
    tally.check(a * b, x * y, both);
    tally.check(a / b, x / y, both);
    tally.check(a.floor(), std::floor(x), both);
    tally.check(a.roundToInt64(), referenceRoundToInt64(x), both);
    tally.check(a.toDouble(), static_cast<double>(x), both);
  }
  std::printf("[ compared ] %ld results\n", tally.compared());
  EXPECT_EQ(tally.failed(), 0);
}

// The program's own figures: a count added to the byte total, and a share.
TEST(ExtendedRealX87, TotalsAndSharesAreTheUnits) {
  X87Precision64 precision;
  Operands operands(3);
  Tally tally;
  for (long i = 0; i < OPERANDS; ++i) {
    const std::int64_t total = operands.integer();
    const std::string count = operands.decimal();
    auto both = [&] { return std::to_string(total) + " + " + count.substr(0, 100); };
    const volatile long double sum = static_cast<long double>(total) + std::strtold(count.c_str(), nullptr);
    tally.check(addLeadingNumber(total, count), referenceRoundToInt64(sum), both);
  }
  for (long i = 0; i < OPERANDS; ++i) {
    // Small totals and groups too, where a share lies close to a tenth of a percent.
    const bool small = operands.chance(50);
    const std::int64_t total = small ? 1 + static_cast<std::int64_t>(operands.below(100000)) : operands.integer();
    const std::int64_t group = small ? static_cast<std::int64_t>(operands.below(static_cast<std::uint64_t>(total) + 1))
                                     : operands.integer();
    if (total == 0) continue;
    auto both = [&] { return std::to_string(group) + " of " + std::to_string(total); };
    const ExtendedReal share = (ExtendedReal(group) / ExtendedReal(total) * ExtendedReal(1000)).floor() / ExtendedReal(10);
    volatile long double quotient = static_cast<long double>(group) / static_cast<long double>(total);
    volatile long double perMille = quotient * 1000.0L;
    volatile long double reference = std::floor(perMille) / 10.0L;
    tally.check(share, reference, both);
    tally.check(share.toDouble(), static_cast<double>(reference), both);
  }
  std::printf("[ compared ] %ld totals and shares\n", tally.compared());
  EXPECT_EQ(tally.failed(), 0);
}

#else

TEST(ExtendedRealX87, NeedsTheX87UnitAndGlibc) { GTEST_SKIP() << "only on x86-64 with glibc"; }

#endif

}  // namespace
}  // namespace tallyrep
