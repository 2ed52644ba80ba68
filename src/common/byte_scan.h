// Byte searches for the loops that look at every byte of the logs: sixteen bytes at a time in
// the compiler's generic vector types (SSE2 on x86-64, NEON on ARM, plain word arithmetic
// elsewhere: no intrinsics, no per-processor code), and eight-byte words for short texts.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

inline bool anySet(Lanes mask) { return (word(mask, 0) | word(mask, 1)) != 0; }

// Index of the first lane of `mask` that is set (in memory order), or WIDTH when none is.
inline unsigned firstSet(Lanes mask) {
  for (unsigned i = 0; i < 2; ++i) {
    const std::uint64_t half = word(mask, i);
    if (half != 0) {
      const unsigned bits = std::endian::native == std::endian::little ? std::countr_zero(half)
                                                                        : std::countl_zero(half);
      return i * 8 + bits / 8;
    }
  }
  return WIDTH;
}

// Calls visit(lane) for every set lane of `mask`, in memory order.
template <class Visit>
inline void forEachSet(Lanes mask, Visit visit) {
  for (unsigned i = 0; i < 2; ++i) {
    for (std::uint64_t bits = word(mask, i); bits != 0;) {
      if constexpr (std::endian::native == std::endian::little) {
        const unsigned bit = static_cast<unsigned>(std::countr_zero(bits)) & ~7u;
        visit(i * 8 + bit / 8);
        bits &= ~(std::uint64_t{0xFF} << bit);
      } else {
        const unsigned bit = static_cast<unsigned>(std::countl_zero(bits)) & ~7u;
        visit(i * 8 + bit / 8);
        bits &= ~(std::uint64_t{0xFF} << (56 - bit));
      }
    }
  }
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
