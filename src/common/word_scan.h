// Byte searches eight bytes at a time in a plain 64-bit word, for the hot loops that look at
// every byte of a log. Portable: no vector instructions, any byte order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tallyrep::wordscan {

inline constexpr std::uint64_t ONES = 0x0101010101010101ULL;
inline constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

inline std::uint64_t load(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// High bit set in every byte of `word` below `limit` (limit at most 0x80). The lowest marked
// byte is always a true one; bytes above it may be marked falsely, so callers check from there.
inline std::uint64_t bytesBelow(std::uint64_t word, unsigned char limit) {
  return (word - ONES * limit) & ~word & HIGHS;
}

// High bit set in every byte of `word` equal to `byte`, with the same guarantee.
inline std::uint64_t bytesEqual(std::uint64_t word, unsigned char byte) { return bytesBelow(word ^ (ONES * byte), 1); }

// Index (0 to 7, in memory order) of the lowest marked byte of a non-zero mask.
inline unsigned firstMarked(std::uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<unsigned>(std::countr_zero(mask)) / 8;
  } else {
    return static_cast<unsigned>(std::countl_zero(mask)) / 8;
  }
}

}  // namespace tallyrep::wordscan
