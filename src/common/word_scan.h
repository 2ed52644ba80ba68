// Byte searches eight bytes at a time in a plain 64-bit word, for the hot loops that look at
// every byte of a log. Portable: no vector instructions, any byte order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string_view>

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

// Whether `size` bytes at `a` and at `b` are the same, compared eight at a time: for the short
// texts of the hot loops, where a library call would cost more than the comparison.
inline bool sameBytes(const char* a, const char* b, std::size_t size) {
  if (size < 8) {
    for (std::size_t i = 0; i < size; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  for (std::size_t i = 0; i + 8 < size; i += 8) {
    if (load(a + i) != load(b + i)) return false;
  }
  return load(a + size - 8) == load(b + size - 8);
}

inline bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sameBytes(a.data(), b.data(), a.size());
}

}  // namespace tallyrep::wordscan
