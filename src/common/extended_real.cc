#include "common/extended_real.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <vector>

namespace tallyrep {

namespace {

constexpr int EXTENDED_PRECISION = 64;
constexpr int EXPONENT_BIAS = 16383;
constexpr std::uint16_t EXPONENT_ALL_ONES = 0x7FFF;
constexpr std::uint64_t INTEGER_BIT = std::uint64_t{1} << 63;
constexpr std::uint64_t QUIET_NAN_SIGNIFICAND = 0xC000000000000000;  // the x87 unit's own NaN

constexpr int DOUBLE_PRECISION = 53;
constexpr std::int64_t DOUBLE_MIN_EXPONENT = -1074;  // of the lowest significand bit
constexpr std::int64_t DOUBLE_MAX_EXPONENT = 971;
constexpr int DOUBLE_EXPONENT_OFFSET = 1075;  // biased exponent = exponent of the lowest bit + this

// Decimal values past these are an infinity or a zero before any digit counts: 10^4933 is
// above the largest finite value (1.19 × 10^4932), 10^-4951 below half the smallest
// subnormal (1.8 × 10^-4951).
constexpr std::int64_t OVERFLOW_DECIMAL_MAGNITUDE = 4933;
constexpr std::int64_t UNDERFLOW_DECIMAL_MAGNITUDE = -4950;
// The digits that can matter for the rounding. A value half-way between two neighbours is an
// odd number below 2^65 times 2^-16446 at the least, which has at most 11,515 significant
// digits; a digit string is exactly on one side of every such value once it is cut after
// this many digits, with a note that something followed.
constexpr std::size_t MAX_SIGNIFICANT_DIGITS = 11600;
// Exponents farther out than this give an infinity or a zero whatever the digits.
constexpr std::int64_t EXPONENT_LIMIT = std::int64_t{1} << 60;

// Powers of five that fit in 64 bits, exact.
constexpr int MAX_SMALL_POWER = 27;
constexpr std::uint64_t powerOfFive(int k) { return k == 0 ? 1 : 5 * powerOfFive(k - 1); }
constexpr std::uint32_t powerOfTen(int k) { return k == 0 ? 1 : 10 * powerOfTen(k - 1); }

// A 128-bit unsigned integer, written out: 32-bit ARM has no such type.
struct Wide {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
};

int bitLength(std::uint64_t value) { return 64 - std::countl_zero(value); }
int bitLength(Wide value) { return value.high != 0 ? 64 + bitLength(value.high) : bitLength(value.low); }

Wide multiply(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t aLow = a & 0xFFFFFFFF, aHigh = a >> 32, bLow = b & 0xFFFFFFFF, bHigh = b >> 32;
  const std::uint64_t lowLow = aLow * bLow, lowHigh = aLow * bHigh, highLow = aHigh * bLow;
  const std::uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFF) + (highLow & 0xFFFFFFFF);
  return Wide{aHigh * bHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
              (middle << 32) | (lowLow & 0xFFFFFFFF)};
}

Wide add(Wide a, Wide b, bool& carry) {
  Wide sum{a.high + b.high, a.low + b.low};
  const std::uint64_t lowCarry = sum.low < a.low ? 1 : 0;
  carry = sum.high < a.high;
  sum.high += lowCarry;
  carry = carry || sum.high < lowCarry;
  return sum;
}

Wide subtract(Wide a, Wide b) { return Wide{a.high - b.high - (a.low < b.low ? 1 : 0), a.low - b.low}; }

// value × 2^shift, for 0 <= shift < 128 and a result that fits.
Wide shiftLeft(Wide value, std::int64_t shift) {
  if (shift == 0) return value;
  if (shift >= 64) return Wide{value.low << (shift - 64), 0};
  return Wide{(value.high << shift) | (value.low >> (64 - shift)), value.low << shift};
}

// value / 2^shift rounded down, for shift >= 0; `sticky` is set when a 1 bit is dropped.
Wide shiftRight(Wide value, std::int64_t shift, bool& sticky) {
  if (shift == 0) return value;
  if (shift >= 128) {
    sticky = sticky || value.high != 0 || value.low != 0;
    return Wide{};
  }
  if (shift >= 64) {
    sticky = sticky || value.low != 0 || (shift > 64 && (value.high << (128 - shift)) != 0);
    return Wide{0, shift == 64 ? value.high : value.high >> (shift - 64)};
  }
  sticky = sticky || (value.low << (64 - shift)) != 0;
  return Wide{value.high >> shift, (value.low >> shift) | (value.high << (64 - shift))};
}

// (high × 2^64 + low) / divisor for high < divisor and a divisor with its top bit set; the
// remainder goes to `remainder`. Long division in 32-bit digits (Knuth's algorithm D).
std::uint64_t divideWide(std::uint64_t high, std::uint64_t low, std::uint64_t divisor, std::uint64_t& remainder) {
  constexpr std::uint64_t BASE = std::uint64_t{1} << 32;
  const std::uint64_t divisorHigh = divisor >> 32, divisorLow = divisor & 0xFFFFFFFF;
  const std::uint64_t lowHigh = low >> 32, lowLow = low & 0xFFFFFFFF;

  std::uint64_t digitHigh = high / divisorHigh;
  std::uint64_t rest = high - digitHigh * divisorHigh;
  while (digitHigh >= BASE || digitHigh * divisorLow > BASE * rest + lowHigh) {
    --digitHigh;
    rest += divisorHigh;
    if (rest >= BASE) break;
  }
  const std::uint64_t middle = high * BASE + lowHigh - digitHigh * divisor;  // modulo 2^64, as intended

  std::uint64_t digitLow = middle / divisorHigh;
  rest = middle - digitLow * divisorHigh;
  while (digitLow >= BASE || digitLow * divisorLow > BASE * rest + lowLow) {
    --digitLow;
    rest += divisorHigh;
    if (rest >= BASE) break;
  }
  remainder = middle * BASE + lowLow - digitLow * divisor;
  return digitHigh * BASE + digitLow;
}

// a / b for a and b with their top bits set: (quotient + a fraction when `inexact`) ×
// 2^exponent, the quotient with 65 bits or more, enough for a correct rounding to 64.
struct Quotient {
  Wide quotient;
  bool inexact = false;
  std::int64_t exponent = 0;
};

Quotient divideSignificands(std::uint64_t a, std::uint64_t b) {
  std::uint64_t remainder;
  if (a >= b) {  // the quotient lies in [1, 2)
    const std::uint64_t fraction = divideWide(a - b, 0, b, remainder);
    return Quotient{Wide{1, fraction}, remainder != 0, -64};
  }
  const std::uint64_t high = divideWide(a, 0, b, remainder);
  const std::uint64_t low = divideWide(remainder, 0, b, remainder);
  return Quotient{Wide{high, low}, remainder != 0, -128};
}

// A finite value rounded to nearest, ties to even.
struct Rounded {
  std::uint64_t significand = 0;  // below 2^precision; 0 when the value rounded to zero
  std::int64_t exponent = 0;      // of the significand's lowest bit
  bool overflow = false;          // beyond the largest finite value: an infinity
};

// (value + a fraction of its last bit when `sticky`) × 2^exponent, value not 0, rounded to
// `precision` bits with the lowest bit's exponent in [minExponent, maxExponent]. Values below
// 2^(minExponent + precision - 1) keep fewer bits (subnormals). When `sticky` is set, `value`
// must have at least precision + 2 bits, so that the fraction lies below the rounding bit.
Rounded roundToPrecision(Wide value, bool sticky, std::int64_t exponent, int precision, std::int64_t minExponent,
                         std::int64_t maxExponent) {
  Rounded result;
  result.exponent = std::max<std::int64_t>(exponent + bitLength(value) - precision, minExponent);
  const std::int64_t shift = result.exponent - exponent;
  if (shift <= 0) {
    result.significand = shiftLeft(value, -shift).low;  // exact
  } else {
    bool belowHalf = sticky;
    const Wide withRoundingBit = shiftRight(value, shift - 1, belowHalf);
    const bool half = (withRoundingBit.low & 1) != 0;
    result.significand = (withRoundingBit.low >> 1) | (withRoundingBit.high << 63);
    if (half && (belowHalf || (result.significand & 1) != 0)) {
      ++result.significand;
      const bool carried = precision == 64 ? result.significand == 0 : (result.significand >> precision) != 0;
      if (carried) {
        result.significand = std::uint64_t{1} << (precision - 1);
        ++result.exponent;
      }
    }
  }
  result.overflow = result.exponent > maxExponent;
  return result;
}

// The value as its significand with the top bit set and the matching exponent.
struct Normalized {
  std::uint64_t significand;
  std::int64_t exponent;
};

// The digits of a decimal number in one sequence, the decimal point left out.
class DecimalDigits {
 public:
  DecimalDigits(std::string_view integer, std::string_view fraction) : integer_(integer), fraction_(fraction) {}
  std::size_t size() const { return integer_.size() + fraction_.size(); }
  int operator[](std::size_t at) const {
    return (at < integer_.size() ? integer_[at] : fraction_[at - integer_.size()]) - '0';
  }
  // The number the digits from `at` on, `count` of them, make (count <= 19).
  std::uint64_t value(std::size_t at, std::size_t count) const {
    std::uint64_t number = 0;
    for (std::size_t i = at; i < at + count; ++i) number = number * 10 + static_cast<std::uint64_t>((*this)[i]);
    return number;
  }

 private:
  std::string_view integer_;
  std::string_view fraction_;
};

// An unsigned integer of any size, in 32-bit limbs, the least significant first, with no
// zero limb at the top. Only what the decimal conversion needs.
class BigNumber {
 public:
  explicit BigNumber(std::uint32_t value) {
    if (value != 0) limbs_.push_back(value);
  }

  // this × factor + addend.
  void multiplyAdd(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }

  // this × 5^exponent, for exponents up to 13 × (2^12 - 1).
  void multiplyByPowerOfFive(std::int64_t exponent);

  static BigNumber product(const BigNumber& a, const BigNumber& b) {
    BigNumber result(0);
    if (a.limbs_.empty() || b.limbs_.empty()) return result;
    result.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
    for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < b.limbs_.size(); ++j) {
        const std::uint64_t sum = std::uint64_t{a.limbs_[i]} * b.limbs_[j] + result.limbs_[i + j] + carry;
        result.limbs_[i + j] = static_cast<std::uint32_t>(sum);
        carry = sum >> 32;
      }
      result.limbs_[i + b.limbs_.size()] = static_cast<std::uint32_t>(carry);
    }
    if (result.limbs_.back() == 0) result.limbs_.pop_back();
    return result;
  }

  // this × 2^bits.
  void shiftLeft(std::int64_t bits) {
    const std::size_t limbShift = static_cast<std::size_t>(bits / 32);
    const int bitShift = static_cast<int>(bits % 32);
    if (bitShift != 0) {
      std::uint32_t carry = 0;
      for (std::uint32_t& limb : limbs_) {
        const std::uint32_t next = limb >> (32 - bitShift);
        limb = (limb << bitShift) | carry;
        carry = next;
      }
      if (carry != 0) limbs_.push_back(carry);
    }
    limbs_.insert(limbs_.begin(), limbShift, 0);
  }

  std::int64_t bitLength() const {
    if (limbs_.empty()) return 0;
    return static_cast<std::int64_t>(limbs_.size() - 1) * 32 + (32 - std::countl_zero(limbs_.back()));
  }

  // The top 128 bits (all of them when there are fewer), the number of bits below them in
  // `dropped`, and `sticky` set when any of those is a 1.
  Wide topBits(std::int64_t& dropped, bool& sticky) const {
    dropped = std::max<std::int64_t>(bitLength() - 128, 0);
    const std::size_t firstLimb = static_cast<std::size_t>(dropped / 32);
    const int bitShift = static_cast<int>(dropped % 32);
    for (std::size_t i = 0; i < firstLimb; ++i) sticky = sticky || limbs_[i] != 0;
    if (bitShift != 0) sticky = sticky || (limbs_[firstLimb] << (32 - bitShift)) != 0;
    Wide top;
    for (int bit = 0; bit < 128; bit += 32) {
      const std::uint64_t part = (limbAt(firstLimb + bit / 32) >> bitShift) |
                                 (bitShift != 0 ? std::uint64_t{limbAt(firstLimb + bit / 32 + 1)} << (32 - bitShift)
                                                : 0);
      (bit < 64 ? top.low : top.high) |= (part & 0xFFFFFFFF) << (bit % 64);
    }
    return top;
  }

  // dividend / divisor for a quotient below 2^128; `sticky` is set when a remainder is left.
  // Knuth's algorithm D in 32-bit digits.
  static Wide divide(const BigNumber& dividend, const BigNumber& divisor, bool& sticky) {
    constexpr std::uint64_t BASE = std::uint64_t{1} << 32;
    const std::size_t n = divisor.limbs_.size();
    if (dividend.limbs_.size() < n) {
      sticky = sticky || !dividend.limbs_.empty();
      return Wide{};
    }
    const std::size_t m = dividend.limbs_.size() - n;
    std::vector<std::uint32_t> quotient(m + 1, 0);
    if (n == 1) {
      std::uint64_t remainder = 0;
      for (std::size_t j = m + 1; j-- > 0;) {
        const std::uint64_t part = remainder * BASE + dividend.limbs_[j];
        quotient[j] = static_cast<std::uint32_t>(part / divisor.limbs_[0]);
        remainder = part % divisor.limbs_[0];
      }
      sticky = sticky || remainder != 0;
    } else {
      // Both scaled so that the divisor's top limb has its top bit set.
      const int shift = std::countl_zero(divisor.limbs_.back());
      BigNumber v = divisor;
      BigNumber u = dividend;
      v.shiftLeft(shift);
      u.shiftLeft(shift);
      u.limbs_.resize(m + n + 1, 0);
      const std::vector<std::uint32_t>& vn = v.limbs_;
      std::vector<std::uint32_t>& un = u.limbs_;
      for (std::size_t j = m + 1; j-- > 0;) {
        const std::uint64_t top = std::uint64_t{un[j + n]} * BASE + un[j + n - 1];
        std::uint64_t digit = top / vn[n - 1];
        std::uint64_t rest = top - digit * vn[n - 1];
        while (digit >= BASE || digit * vn[n - 2] > BASE * rest + un[j + n - 2]) {
          --digit;
          rest += vn[n - 1];
          if (rest >= BASE) break;
        }
        // un[j .. j+n] -= digit × vn, adding vn back once when that went below zero.
        std::int64_t borrow = 0;
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint64_t product = digit * vn[i];
          const std::int64_t difference =
              static_cast<std::int64_t>(un[i + j]) - borrow - static_cast<std::int64_t>(product & 0xFFFFFFFF);
          un[i + j] = static_cast<std::uint32_t>(difference);
          borrow = static_cast<std::int64_t>(product >> 32) - (difference >> 32);
        }
        const std::int64_t difference = static_cast<std::int64_t>(un[j + n]) - borrow;
        un[j + n] = static_cast<std::uint32_t>(difference);
        if (difference < 0) {
          --digit;
          std::uint64_t carry = 0;
          for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t sum = std::uint64_t{un[i + j]} + vn[i] + carry;
            un[i + j] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
          }
          un[j + n] = static_cast<std::uint32_t>(un[j + n] + carry);
        }
        quotient[j] = static_cast<std::uint32_t>(digit);
      }
      for (std::size_t i = 0; i < n; ++i) sticky = sticky || un[i] != 0;
    }
    Wide result;
    for (std::size_t i = 0; i < quotient.size() && i < 4; ++i) {
      (i < 2 ? result.low : result.high) |= std::uint64_t{quotient[i]} << (32 * (i % 2));
    }
    return result;
  }

 private:
  std::uint32_t limbAt(std::size_t at) const { return at < limbs_.size() ? limbs_[at] : 0; }

  std::vector<std::uint32_t> limbs_;
};

// 5^(13 × 2^i) for i = 0 to 11, made once: 5^13 is the largest power of five below 2^32.
constexpr int POWER_STEP = 13;
const std::vector<BigNumber>& largePowersOfFive() {
  static const std::vector<BigNumber> powers = [] {
    std::vector<BigNumber> made{BigNumber(static_cast<std::uint32_t>(powerOfFive(POWER_STEP)))};
    while (made.size() < 12) made.push_back(BigNumber::product(made.back(), made.back()));
    return made;
  }();
  return powers;
}

void BigNumber::multiplyByPowerOfFive(std::int64_t exponent) {
  if (exponent % POWER_STEP != 0) {
    multiplyAdd(static_cast<std::uint32_t>(powerOfFive(static_cast<int>(exponent % POWER_STEP))), 0);
  }
  std::int64_t steps = exponent / POWER_STEP;
  if (steps == 1) {
    multiplyAdd(static_cast<std::uint32_t>(powerOfFive(POWER_STEP)), 0);
  } else if (steps > 1) {
    const std::vector<BigNumber>& powers = largePowersOfFive();
    for (std::size_t i = 0; steps != 0; ++i, steps >>= 1) {
      if ((steps & 1) != 0) *this = product(*this, powers.at(i));
    }
  }
}

}  // namespace

// The steps every operation ends with; a friend of ExtendedReal.
struct ExtendedRounding {
  static ExtendedReal finite(bool negative, Wide value, bool sticky, std::int64_t exponent) {
    const Rounded rounded = roundToPrecision(value, sticky, exponent, EXTENDED_PRECISION,
                                             ExtendedReal::MIN_EXPONENT, ExtendedReal::MAX_EXPONENT);
    if (rounded.overflow) return ExtendedReal::infinity(negative);
    if (rounded.significand == 0) return ExtendedReal::zero(negative);
    ExtendedReal result;
    result.negative_ = negative;
    result.exponent_ = static_cast<std::int32_t>(rounded.exponent);
    result.significand_ = rounded.significand;
    return result;
  }

  static Normalized normalized(const ExtendedReal& value) {
    const int leadingZeros = std::countl_zero(value.significand_);
    return Normalized{value.significand_ << leadingZeros, std::int64_t{value.exponent_} - leadingZeros};
  }

  // value, not 0, × 10^scale, with `sticky` when digits after value's were left out.
  static ExtendedReal decimal(bool negative, BigNumber value, bool sticky, std::int64_t scale) {
    if (scale >= 0) {
      value.multiplyByPowerOfFive(scale);
      std::int64_t dropped;
      const Wide top = value.topBits(dropped, sticky);
      return finite(negative, top, sticky, scale + dropped);
    }
    // value / 5^-scale, scaled by a power of two so that the quotient has 68 or 69 bits.
    BigNumber divisor(1);
    divisor.multiplyByPowerOfFive(-scale);
    const std::int64_t shift = 68 + divisor.bitLength() - value.bitLength();
    if (shift >= 0) {
      value.shiftLeft(shift);
    } else {
      divisor.shiftLeft(-shift);
    }
    const Wide quotient = BigNumber::divide(value, divisor, sticky);
    return finite(negative, quotient, sticky, scale - shift);
  }
};

ExtendedReal ExtendedReal::infinity(bool negative) {
  ExtendedReal result;
  result.negative_ = negative;
  result.kind_ = Kind::Infinite;
  return result;
}

ExtendedReal ExtendedReal::notANumber() {
  ExtendedReal result;
  result.negative_ = true;  // as the x87 unit makes it
  result.kind_ = Kind::NotANumber;
  return result;
}

ExtendedReal ExtendedReal::zero(bool negative) {
  ExtendedReal result;
  result.negative_ = negative;
  return result;
}

ExtendedReal::ExtendedReal(std::int64_t value) {
  if (value == 0) return;
  negative_ = value < 0;
  const std::uint64_t magnitude = negative_ ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const int leadingZeros = std::countl_zero(magnitude);
  significand_ = magnitude << leadingZeros;
  exponent_ = -leadingZeros;
}

ExtendedReal ExtendedReal::fromDecimal(bool negative, std::string_view integerDigits, std::string_view fractionDigits,
                                       std::int64_t exponent) {
  const DecimalDigits digits(integerDigits, fractionDigits);
  std::size_t first = 0;
  while (first < digits.size() && digits[first] == 0) ++first;
  if (first == digits.size()) return zero(negative);
  std::size_t last = digits.size() - 1;
  while (digits[last] == 0) --last;

  // The value lies in [10^(magnitude - 1), 10^magnitude).
  exponent = std::clamp(exponent, -EXPONENT_LIMIT, EXPONENT_LIMIT);
  const std::int64_t magnitude =
      exponent + static_cast<std::int64_t>(integerDigits.size()) - static_cast<std::int64_t>(first);
  if (magnitude > OVERFLOW_DECIMAL_MAGNITUDE) return infinity(negative);
  if (magnitude < UNDERFLOW_DECIMAL_MAGNITUDE) return zero(negative);

  // value = significant digits × 10^scale, and a little more when digits were left out.
  std::size_t count = last - first + 1;
  const bool cut = count > MAX_SIGNIFICANT_DIGITS;
  if (cut) count = MAX_SIGNIFICANT_DIGITS;
  const std::int64_t scale = magnitude - static_cast<std::int64_t>(count);

  // The usual case, up to 19 digits times a power of ten below 10^28, in 64-bit integers:
  // D × 10^k = (D × 5^k) × 2^k, and D × 10^-k = (D / 5^k) × 2^-k.
  if (count <= 19 && scale >= -MAX_SMALL_POWER && scale <= MAX_SMALL_POWER) {
    const std::uint64_t value = digits.value(first, count);
    if (scale >= 0) return ExtendedRounding::finite(negative, multiply(value, powerOfFive(static_cast<int>(scale))), false, scale);
    const std::uint64_t divisor = powerOfFive(static_cast<int>(-scale));
    const int valueShift = std::countl_zero(value), divisorShift = std::countl_zero(divisor);
    const Quotient quotient = divideSignificands(value << valueShift, divisor << divisorShift);
    return ExtendedRounding::finite(negative, quotient.quotient, quotient.inexact,
                                    quotient.exponent - valueShift + divisorShift + scale);
  }

  BigNumber value(0);
  for (std::size_t at = first; at < first + count;) {
    const std::size_t chunk = std::min<std::size_t>(9, first + count - at);
    value.multiplyAdd(powerOfTen(static_cast<int>(chunk)), static_cast<std::uint32_t>(digits.value(at, chunk)));
    at += chunk;
  }
  return ExtendedRounding::decimal(negative, std::move(value), cut, scale);
}

ExtendedReal ExtendedReal::fromBits(std::uint16_t signAndExponent, std::uint64_t significand) {
  const bool negative = (signAndExponent & 0x8000) != 0;
  const int biased = signAndExponent & EXPONENT_ALL_ONES;
  if (biased == EXPONENT_ALL_ONES) return (significand << 1) == 0 ? infinity(negative) : notANumber();
  ExtendedReal result;
  result.negative_ = negative;
  result.significand_ = significand;
  result.exponent_ = biased == 0 ? MIN_EXPONENT : biased - EXPONENT_BIAS - (EXTENDED_PRECISION - 1);
  return result;
}

std::uint16_t ExtendedReal::signAndExponentBits() const {
  const std::uint16_t sign = negative_ ? 0x8000 : 0;
  if (kind_ != Kind::Finite) return sign | EXPONENT_ALL_ONES;
  if ((significand_ & INTEGER_BIT) == 0) return sign;
  return static_cast<std::uint16_t>(sign | (exponent_ + EXPONENT_BIAS + (EXTENDED_PRECISION - 1)));
}

std::uint64_t ExtendedReal::significandBits() const {
  switch (kind_) {
    case Kind::Finite:
      return significand_;
    case Kind::Infinite:
      return INTEGER_BIT;
    case Kind::NotANumber:
      break;
  }
  return QUIET_NAN_SIGNIFICAND;
}

ExtendedReal operator+(const ExtendedReal& a, const ExtendedReal& b) {
  if (a.isNaN() || b.isNaN()) return ExtendedReal::notANumber();
  if (a.isInfinite()) return b.isInfinite() && b.negative_ != a.negative_ ? ExtendedReal::notANumber() : a;
  if (b.isInfinite()) return b;
  if (b.isZero()) return a.isZero() ? ExtendedReal::zero(a.negative_ && b.negative_) : a;
  if (a.isZero()) return b;

  Normalized large = ExtendedRounding::normalized(a), small = ExtendedRounding::normalized(b);
  bool negative = a.negative_;
  if (small.exponent > large.exponent ||
      (small.exponent == large.exponent && small.significand > large.significand)) {
    std::swap(large, small);
    negative = b.negative_;
  }
  // Both in 128 bits with the larger's top bit at the top; bits of the smaller that fall off
  // the bottom are only noted.
  bool sticky = false;
  const Wide larger{large.significand, 0};
  const Wide smaller = shiftRight(Wide{small.significand, 0}, large.exponent - small.exponent, sticky);
  std::int64_t exponent = large.exponent - 64;
  Wide result;
  if (a.negative_ == b.negative_) {
    bool carry;
    result = add(larger, smaller, carry);
    if (carry) {
      result = shiftRight(result, 1, sticky);
      result.high |= INTEGER_BIT;
      ++exponent;
    }
  } else {
    // The larger minus (the smaller plus a fraction of a unit): one unit less, plus the
    // fraction's complement, which leaves the sticky bit set.
    result = subtract(larger, smaller);
    if (sticky) result = subtract(result, Wide{0, 1});
    if (result.high == 0 && result.low == 0) return ExtendedReal::zero(false);
  }
  return ExtendedRounding::finite(negative, result, sticky, exponent);
}

ExtendedReal operator*(const ExtendedReal& a, const ExtendedReal& b) {
  if (a.isNaN() || b.isNaN()) return ExtendedReal::notANumber();
  const bool negative = a.negative_ != b.negative_;
  if (a.isInfinite() || b.isInfinite()) {
    return a.isZero() || b.isZero() ? ExtendedReal::notANumber() : ExtendedReal::infinity(negative);
  }
  if (a.isZero() || b.isZero()) return ExtendedReal::zero(negative);
  return ExtendedRounding::finite(negative, multiply(a.significand_, b.significand_), false,
                                  std::int64_t{a.exponent_} + b.exponent_);
}

ExtendedReal operator/(const ExtendedReal& a, const ExtendedReal& b) {
  if (a.isNaN() || b.isNaN()) return ExtendedReal::notANumber();
  const bool negative = a.negative_ != b.negative_;
  if (a.isInfinite()) return b.isInfinite() ? ExtendedReal::notANumber() : ExtendedReal::infinity(negative);
  if (b.isInfinite()) return ExtendedReal::zero(negative);
  if (b.isZero()) return a.isZero() ? ExtendedReal::notANumber() : ExtendedReal::infinity(negative);
  if (a.isZero()) return ExtendedReal::zero(negative);
  const Normalized dividend = ExtendedRounding::normalized(a), divisor = ExtendedRounding::normalized(b);
  const Quotient quotient = divideSignificands(dividend.significand, divisor.significand);
  return ExtendedRounding::finite(negative, quotient.quotient, quotient.inexact,
                                  quotient.exponent + dividend.exponent - divisor.exponent);
}

ExtendedReal ExtendedReal::operator-() const {
  ExtendedReal result = *this;
  if (kind_ != Kind::NotANumber) result.negative_ = !negative_;
  return result;
}

ExtendedReal ExtendedReal::floor() const {
  if (kind_ != Kind::Finite || significand_ == 0 || exponent_ >= 0) return *this;
  const std::int64_t fractionBits = -std::int64_t{exponent_};
  if (fractionBits >= 64) return negative_ ? ExtendedReal(-1) : zero(false);  // below 1 in magnitude
  const std::uint64_t fractionMask = (std::uint64_t{1} << fractionBits) - 1;
  if ((significand_ & fractionMask) == 0) return *this;
  ExtendedReal result = *this;
  result.significand_ = significand_ & ~fractionMask;
  if (negative_) {
    // One more in magnitude; all ones up to the point become the next power of two.
    result.significand_ += fractionMask + 1;
    if (result.significand_ == 0) {
      result.significand_ = INTEGER_BIT;
      ++result.exponent_;
    }
  }
  return result;
}

std::int64_t ExtendedReal::roundToInt64() const {
  constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
  if (kind_ == Kind::NotANumber) return 0;
  bool beyond = kind_ == Kind::Infinite || exponent_ > 0;  // a normal value times 2 or more: 2^64 or more
  std::uint64_t magnitude = 0;
  if (!beyond) {
    const std::int64_t fractionBits = -std::int64_t{exponent_};
    if (fractionBits == 0) {
      magnitude = significand_;
    } else if (fractionBits == 64) {
      magnitude = significand_ > INTEGER_BIT ? 1 : 0;  // [0.5, 1): one half itself goes to 0
    } else if (fractionBits < 64) {
      magnitude = significand_ >> fractionBits;
      const std::uint64_t fraction = significand_ & ((std::uint64_t{1} << fractionBits) - 1);
      const std::uint64_t half = std::uint64_t{1} << (fractionBits - 1);
      if (fraction > half || (fraction == half && (magnitude & 1) != 0)) ++magnitude;
    }
  }
  if (!negative_) return beyond || magnitude > static_cast<std::uint64_t>(MAX) ? MAX : static_cast<std::int64_t>(magnitude);
  if (beyond || magnitude >= INTEGER_BIT) return MIN;
  return -static_cast<std::int64_t>(magnitude);
}

double ExtendedReal::toDouble() const {
  const std::uint64_t sign = negative_ ? std::uint64_t{1} << 63 : 0;
  constexpr std::uint64_t EXPONENT_FIELD = std::uint64_t{0x7FF} << 52;
  if (kind_ == Kind::NotANumber) return std::numeric_limits<double>::quiet_NaN();
  if (kind_ == Kind::Infinite) return std::bit_cast<double>(sign | EXPONENT_FIELD);
  if (significand_ == 0) return std::bit_cast<double>(sign);
  const Rounded rounded = roundToPrecision(Wide{0, significand_}, false, exponent_, DOUBLE_PRECISION,
                                           DOUBLE_MIN_EXPONENT, DOUBLE_MAX_EXPONENT);
  if (rounded.overflow) return std::bit_cast<double>(sign | EXPONENT_FIELD);
  constexpr std::uint64_t HIDDEN_BIT = std::uint64_t{1} << (DOUBLE_PRECISION - 1);
  const std::uint64_t biased =
      rounded.significand >= HIDDEN_BIT ? static_cast<std::uint64_t>(rounded.exponent + DOUBLE_EXPONENT_OFFSET) : 0;
  return std::bit_cast<double>(sign | (biased << 52) | (rounded.significand & (HIDDEN_BIT - 1)));
}

}  // namespace tallyrep
