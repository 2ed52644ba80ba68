/*
 * Writes transfers as column-aligned lines and splits such lines back into fields. splitRecord
 * settles where the key ends and the count begins, and splitSessionKey then parses the key. Text
 * positions are 1-based and 0 means not found, which is why the tests compare with 0.
 */
#include "extract/transfer_record.h"

#include "common/byte_text.h"
#include "common/numbers.h"

namespace tallyrep {

namespace {

// The transfer record's columns.
constexpr std::size_t DIRECTION_COLUMN = KEY_WIDTH + 1;
constexpr std::size_t COUNT_COLUMN = DIRECTION_COLUMN + 6;

}  // namespace

void splitSessionKey(std::string_view key, RecordFields& fields) {
  if (key == fields.key) return;
  // Kept untrimmed, because the next call compares its raw key with it before trimming.
  fields.key.assign(key);
  key = trimSpaces(key);
  const std::size_t space = findText(key, " ");
  if (space == 0) {
    fields.address.assign(key);
    fields.date.clear();
    return;
  }
  fields.address.assign(textLeft(key, space - 1));
  fields.date.assign(textFrom(key, space + 1));
  // The number texts start with a space, so a key holds two before the month: "1:2/3  03 07"
  // leaves " 03 07", which becomes "Mar 07". " 00" and "n/a" match no entry up to 12 and stay.
  const std::string_view month = textLeft(fields.date, months::ENTRY_WIDTH);
  for (std::size_t i = 1; i <= 12; ++i) {
    if (month == months::number(i)) {
      fields.date.replace(0, months::ENTRY_WIDTH, months::name(i));
      break;
    }
  }
}

void splitRecord(std::string_view line, RecordFields& fields) {
  const std::string_view atColumn = textMid(line, DIRECTION_COLUMN, RECV_WORD.size());
  if (atColumn == RECV_WORD || atColumn == SENT_WORD) {
    splitSessionKey(textLeft(line, KEY_WIDTH), fields);
    fields.byteCount = leadingInteger(textFrom(line, COUNT_COLUMN));
    fields.sent = atColumn == SENT_WORD;
    fields.received = !fields.sent;
    return;
  }

  // A long key: the first direction word after column 24 ends it.
  const std::size_t recvAt = findText(line, RECV_WORD, DIRECTION_COLUMN);
  const std::size_t sentAt = findText(line, SENT_WORD, DIRECTION_COLUMN);
  if (recvAt != 0 || sentAt != 0) {
    // The earlier word wins when both occur. With a 26-character key the word starts at column 27,
    // the key is the 26 characters before it and the count starts at column 33.
    const bool sent = sentAt != 0 && (recvAt == 0 || sentAt < recvAt);
    const std::size_t wordAt = sent ? sentAt : recvAt;
    splitSessionKey(textLeft(line, wordAt - 1), fields);
    fields.byteCount = leadingInteger(textFrom(line, wordAt + SENT_WORD.size()));
    fields.sent = sent;
    fields.received = !sent;
    return;
  }

  // Not a record this program writes: read it by the columns.
  splitSessionKey(textLeft(line, KEY_WIDTH), fields);
  fields.byteCount = leadingInteger(textFrom(line, COUNT_COLUMN));
  // Here both flags may be set, or neither, unlike in the two cases above.
  fields.sent = findText(line, SENT_WORD) != 0;
  fields.received = findText(line, RECV_WORD) != 0;
}


void writeTransferRecord(LineWriter& records, std::string_view key, Direction direction, std::string_view countText) {
  static constexpr std::string_view FILL = "                        ";
  static_assert(FILL.size() == KEY_WIDTH);
  records.writeText(key);
  // The 14 characters of FALLBACK_KEY get 10 spaces, so the word starts at column 25. The test
  // also keeps substr from throwing on a longer key.
  if (key.size() < KEY_WIDTH) records.writeText(FILL.substr(key.size()));
  records.writeText(directionWord(direction));
  records.writeText(countText);
  records.endLine();
}

}  // namespace tallyrep
