// Cutting the fields the report needs out of one mailer log line: the node address of a
// session, the month and day of that session (together its session key) and the byte count of
// a transferred file.
//
// Log lines begin with a 12-character stamp such as "Mar 07 23:59": columns 1-3 are the month
// name, columns 4-6 the day. Nothing else about a line's layout is assumed; markers are found
// wherever they stand. All searches compare bytes exactly, letter case included, and all
// positions are 1-based.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/byte_scan.h"
#include "extract/transfer_record.h"

namespace tallyrep {

// Markers, searched anywhere in a line. The leading space is part of each, so none matches at
// column 1.
inline constexpr std::string_view AUTH_MARKER = " Authenticating";         // server log: secured session
inline constexpr std::string_view UNSECURED_MARKER = " Unsecured session";  // server log: unsecured session
inline constexpr std::string_view POLL_MARKER = " Polling BINKP node";      // poll log: outgoing session
inline constexpr std::string_view RECEIVING_MARKER = " Receiving";          // either log: a file received
inline constexpr std::string_view SENDING_MARKER = " Sending";              // either log: a file sent

/// The 1-based position of the first occurrence of each marker in a line, 0 where it is absent.
struct MarkerPositions {
  std::size_t auth = 0;
  std::size_t unsecured = 0;
  std::size_t poll = 0;
  std::size_t receiving = 0;
  std::size_t sending = 0;
};

// The search for markers in a text of many lines (log_events.cc). Every marker is a space
// followed by one of five capitals: markerCandidates marks, of the sixteen positions from `p`,
// those that hold such a pair (it reads p[0] to p[16]); noteMarkerAt then compares whole
// markers there.
inline bytescan::Lanes markerCandidates(const char* p) {
  using namespace bytescan;
  // A capital from A to U after the space: one range test where five tests of a letter would
  // do, the letter itself being looked at by noteMarkerAt.
  const Lanes next = load(p + 1);
  return equal(load(p), ' ') & reinterpret_cast<Lanes>(static_cast<Lanes>(next - 'A') <= 'U' - 'A');
}

// Notes `marker` at `at` in `text` as its position in the line that begins at `lineStart`,
// when the text holds it there and none was noted before. True if noted.
inline bool noteMarker(std::string_view text, std::size_t lineStart, std::size_t at, std::string_view marker,
                       std::size_t& position) {
  if (position != 0 || marker.size() > text.size() - at ||
      !bytescan::sameBytes(text.data() + at, marker.data(), marker.size())) {
    return false;
  }
  position = at - lineStart + 1;
  return true;
}

// Notes the marker that begins at `at` in `text`, if one does and none of its kind was noted
// before, at its 1-based position in the line that begins at `lineStart`. True if noted.
inline bool noteMarkerAt(std::string_view text, std::size_t lineStart, std::size_t at, MarkerPositions& found) {
  if (at + 1 >= text.size()) return false;
  switch (text[at + 1]) {
    case 'A': return noteMarker(text, lineStart, at, AUTH_MARKER, found.auth);
    case 'U': return noteMarker(text, lineStart, at, UNSECURED_MARKER, found.unsecured);
    case 'P': return noteMarker(text, lineStart, at, POLL_MARKER, found.poll);
    case 'R': return noteMarker(text, lineStart, at, RECEIVING_MARKER, found.receiving);
    case 'S': return noteMarker(text, lineStart, at, SENDING_MARKER, found.sending);
    default: return false;
  }
}

// The node address given to every unsecured session.
inline constexpr std::string_view UNSECURED_NODE = "Unsecured";

// A line's time stamp is its first STAMP_LENGTH characters (all of it when shorter).
inline constexpr std::size_t STAMP_LENGTH = 12;

// The first word after a marker found at `markerPosition`: the text from column
// markerPosition + markerLength + 1 on (so the marker and the one character after it, normally
// a space, are skipped), stripped of spaces, cut before its first "@" and then before its first
// space. Empty when the marker ends the line or only spaces follow. A view into `line`.
std::string_view extractNodeAddress(std::string_view line, std::size_t markerPosition, std::size_t markerLength);

// The entry of `months` (1 to 13) whose name columns 1-3 of the line hold, or 0.
std::size_t monthEntryOf(std::string_view line);
// The month field after a session line whose columns 1-3 hold the name of entry `entry`
// (monthEntryOf): that entry's number text (" 01" to " 12", " 00" for "n/a"); for entry 0, no
// month name, `monthField` unchanged (the month of the last session line that had one, or
// empty). The result views `months` or `monthField`.
inline std::string_view monthFieldAfter(std::size_t entry, std::string_view monthField) {
  return entry == 0 ? monthField : months::number(entry);
}

// The session key: node, one space, the month field, and columns 4-6 of the line as they stand
// (fewer when the line is shorter). Appended to `out`.
void appendSessionKey(std::string_view node, std::string_view monthField, std::string_view line, std::string& out);

// The byte count text of a transfer line such as "... Receiving 0000ffff.pkt (1,234 bytes)":
// the text after the opening "(", stripped of spaces, cut before its first " bytes)", with
// every comma after the first character removed; "0" when there is no "(" or nothing is left.
// The "(" is the last one before the first " bytes)", so that a file name holding a "(" does
// not hide the count; without such a one, the first "(" of the line. The text may hold more than
// digits (a line without " bytes)"); its leading number is the count. Appended to `out`.
void appendByteCount(std::string_view line, std::string& out);

}  // namespace tallyrep
