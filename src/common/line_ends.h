// Where lines end, for every file the program reads: a line ends at a CR, at an LF, or at a CR
// and the LF right after it taken together, so that logs written on either platform read the
// same; the byte 0x1A ends the file, and nothing from it onwards is read.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/byte_scan.h"

namespace tallyrep::lineends {

inline constexpr char CR = '\r';
inline constexpr char LF = '\n';
inline constexpr char END_OF_FILE_MARK = 0x1A;

inline bool isLineEnd(char c) { return c == CR || c == LF || c == END_OF_FILE_MARK; }

// The lanes of sixteen bytes that hold a CR, an LF or a 0x1A.
inline bytescan::Lanes lineEndLanes(bytescan::Lanes bytes) {
  using namespace bytescan;
  return equal(bytes, CR) | equal(bytes, LF) | equal(bytes, END_OF_FILE_MARK);
}

// The first CR, LF or 0x1A in [p, stop), or stop; sixteen bytes at a time.
inline const char* findLineEnd(const char* p, const char* stop) {
  using namespace bytescan;
  for (; stop - p >= static_cast<std::ptrdiff_t>(WIDTH); p += WIDTH) {
    const Lanes ends = lineEndLanes(load(p));
    if (anySet(ends)) return p + firstSet(ends);
  }
  for (; p < stop; ++p) {
    if (isLineEnd(*p)) return p;
  }
  return stop;
}

// Past the line end that starts at `lineEnd` (a CR or an LF), whose next byte, if any, is
// below `stop`: a CR LF pair counts as one line end.
inline const char* afterLineEnd(const char* lineEnd, const char* stop) {
  return lineEnd + (*lineEnd == CR && lineEnd + 1 < stop && lineEnd[1] == LF ? 2 : 1);
}

// Where the line that holds `p` starts: just past the last CR or LF in [from, p), or `from`;
// sixteen bytes at a time.
inline const char* lineStartBefore(const char* from, const char* p) {
  using namespace bytescan;
  for (; p - from >= static_cast<std::ptrdiff_t>(WIDTH); p -= WIDTH) {
    const Lanes bytes = load(p - WIDTH);
    if (const std::uint32_t ends = bitsOf(equal(bytes, CR) | equal(bytes, LF))) {
      return p - std::countl_zero(ends << (32 - WIDTH));
    }
  }
  while (p > from && p[-1] != CR && p[-1] != LF) --p;
  return p;
}

// The last line of `text`, which holds whole lines (the last one may have no line end): empty
// for a text without any line, and for a blank last line.
inline std::string_view lastLineOf(std::string_view text) {
  const char* const begin = text.data();
  const char* end = begin + text.size();
  // Less its line end, if it has one: CR LF, CR or LF.
  if (end > begin && end[-1] == LF) {
    --end;
    if (end > begin && end[-1] == CR) --end;
  } else if (end > begin && end[-1] == CR) {
    --end;
  }
  const char* const start = lineStartBefore(begin, end);
  return std::string_view(start, static_cast<std::size_t>(end - start));
}

// Where text that runs on after `end` may be cut so that the bytes before the cut are whole
// lines: just past the last line end in [from, end) that is known to be whole, or nullptr
// when there is none. A CR in the last byte is not known to be whole, since an LF may follow
// it. A 0x1A is no place to cut: whoever reads the lines stops there.
inline const char* cutAfterLastLineEnd(const char* from, const char* end) {
  if (end == from) return nullptr;
  if (end[-1] == LF) return end;
  for (std::ptrdiff_t i = end - from - 2; i >= 0; --i) {
    const char* p = from + i;
    if (*p == LF) return p + 1;
    if (*p == CR) return p + (p[1] == LF ? 2 : 1);
  }
  return nullptr;
}

}  // namespace tallyrep::lineends
