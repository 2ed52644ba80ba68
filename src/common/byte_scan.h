// Byte searches for the loops that look at every byte of the logs: sixteen bytes at a time in
// the compiler's generic vector types (SSE2 on x86-64, NEON on ARM, plain word arithmetic
// elsewhere), and eight-byte words for short texts. One instruction of SSE2 turns lanes into
// bits; elsewhere a multiplication does, with the same result.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tallyrep::bytescan {

inline constexpr std::size_t WIDTH = 16;

// Sixteen bytes; a comparison gives a lane of all ones where it holds and zeros elsewhere.
using Lanes = unsigned char __attribute__((vector_size(WIDTH)));

// The same sixteen bytes as two 64-bit words, read without a detour through memory.
using Words = std::uint64_t __attribute__((vector_size(WIDTH)));

inline std::uint64_t word(Lanes lanes, unsigned i) { return reinterpret_cast<Words>(lanes)[i]; }

inline Lanes load(const char* p) {
  Lanes lanes;
  std::memcpy(&lanes, p, WIDTH);
  return lanes;
}

inline Lanes equal(Lanes lanes, unsigned char byte) { return reinterpret_cast<Lanes>(lanes == byte); }

// The lanes of a comparison's result as the bits of a number: bit i for lane i (in memory
// order).
inline std::uint32_t bitsOf(Lanes mask) {
#if defined(__SSE2__)
  // (pmovmskb; measured on the mixed board: 13% of the run's instructions, 8% of its
  // processor time)
  return static_cast<std::uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(mask)));
#else
  // Each half's high bits are gathered by one multiplication, on any processor.
  std::uint32_t bits = 0;
  for (unsigned i = 0; i < 2; ++i) {
    std::uint64_t half = word(mask, i);
    if constexpr (std::endian::native == std::endian::big) half = __builtin_bswap64(half);
    bits |= static_cast<std::uint32_t>(((half & 0x8080808080808080ULL) * 0x0002040810204081ULL) >> 56) << (8 * i);
  }
  return bits;
#endif
}

inline bool anySet(Lanes mask) {
#if defined(__SSE2__)
  return bitsOf(mask) != 0;
#else
  return (word(mask, 0) | word(mask, 1)) != 0;
#endif
}

// Index of the first lane of `mask` that is set (in memory order), or WIDTH when none is.
inline unsigned firstSet(Lanes mask) {
  const std::uint32_t bits = bitsOf(mask);
  return bits == 0 ? WIDTH : static_cast<unsigned>(std::countr_zero(bits));
}

// Eight bytes as a word in the machine's byte order.
inline std::uint64_t loadWord(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Eight bytes as a number whose order is their byte order.
inline std::uint64_t orderedWord(const char* p) {
  const std::uint64_t word = loadWord(p);
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
  return word;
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
    if (loadWord(a + i) != loadWord(b + i)) return false;
  }
  return loadWord(a + size - 8) == loadWord(b + size - 8);
}

inline bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sameBytes(a.data(), b.data(), a.size());
}

}  // namespace tallyrep::bytescan
