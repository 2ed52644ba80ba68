// A real number in the x87 extended format, computed in integer arithmetic.
//
// The report's real figures (byte counts written as decimals, the rounded sum of the total and
// a count, the shares) have always been made with a 64-bit significand, rounding to nearest
// with ties to even after every operation, as the x87 unit does with its precision control at
// 64 bits. Only x86 has that unit; a CPU's long double is IEEE quadruple precision on ARM64 and
// plain double on 32-bit ARM. ExtendedReal makes the same bits on every CPU: the sign, a 64-bit
// significand and the x87 exponent range (15 bits, with subnormals), infinities and NaN.
#pragma once

#include <cstdint>
#include <string_view>

namespace tallyrep {

/// A real number with a 64-bit significand, rounded to nearest, the same on every CPU.
class ExtendedReal {
 public:
  // +0.
  constexpr ExtendedReal() = default;
  // Every 64-bit integer, exactly.
  explicit ExtendedReal(std::int64_t value);

  // ±(integerDigits.fractionDigits) × 10^exponent, correctly rounded, however many digits
  // there are: the nearest value, ties to even; beyond the largest finite value an infinity,
  // below half the smallest subnormal a zero of the number's sign. The digits are '0' to '9'
  // only; either part may be empty (both empty give a zero). `exponent` may be any value.
  static ExtendedReal fromDecimal(bool negative, std::string_view integerDigits, std::string_view fractionDigits,
                                  std::int64_t exponent);

  // The 80 bits of the x87 format: sign and biased exponent, and the significand with its
  // explicit integer bit. fromBits takes a valid encoding (a normal value has the integer bit
  // set, a subnormal or zero has it clear with exponent 0); a NaN's payload is not kept.
  static ExtendedReal fromBits(std::uint16_t signAndExponent, std::uint64_t significand);
  std::uint16_t signAndExponentBits() const;
  std::uint64_t significandBits() const;

  // IEEE arithmetic rounded to nearest, ties to even, at 64 bits, as the x87 unit gives it: an
  // exact zero sum is +0, inf - inf, 0 × inf, 0 / 0 and inf / inf give NaN, x / 0 an infinity.
  friend ExtendedReal operator+(const ExtendedReal& a, const ExtendedReal& b);
  friend ExtendedReal operator*(const ExtendedReal& a, const ExtendedReal& b);
  friend ExtendedReal operator/(const ExtendedReal& a, const ExtendedReal& b);
  ExtendedReal operator-() const;

  // The largest whole value not above this one (exact); zeros, infinities and NaN unchanged.
  ExtendedReal floor() const;
  // The nearest integer, ties to the even neighbour; values beyond the 64-bit range saturate
  // at the nearest bound (infinities too) and NaN gives 0.
  std::int64_t roundToInt64() const;
  // The nearest double, ties to even (an infinity beyond its range, subnormals below it).
  double toDouble() const;

  bool isNaN() const { return kind_ == Kind::NotANumber; }
  bool isInfinite() const { return kind_ == Kind::Infinite; }
  bool isZero() const { return kind_ == Kind::Finite && significand_ == 0; }

  friend bool operator==(const ExtendedReal&, const ExtendedReal&) = default;

 private:
  enum class Kind : std::uint8_t { Finite, Infinite, NotANumber };

  static ExtendedReal infinity(bool negative);
  static ExtendedReal notANumber();
  static ExtendedReal zero(bool negative);

  // A finite value is significand_ × 2^exponent_. A normal one has the top bit of its
  // significand set; a subnormal one (and a zero) has the smallest exponent, so every value
  // has one form and the default comparison compares values (but -0 and +0 differ).
  static constexpr std::int32_t MIN_EXPONENT = -16445;  // of the lowest significand bit: 2^-16445
  static constexpr std::int32_t MAX_EXPONENT = 16320;   // the same for the largest finite values

  bool negative_ = false;
  Kind kind_ = Kind::Finite;
  std::int32_t exponent_ = MIN_EXPONENT;
  std::uint64_t significand_ = 0;

  friend struct ExtendedRounding;
};

}  // namespace tallyrep
