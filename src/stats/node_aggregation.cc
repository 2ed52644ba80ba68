#include "stats/node_aggregation.h"

#include "common/byte_text.h"
#include "common/numbers.h"
#include "extract/transfer_record.h"
#include "stats/node_rows.h"

namespace tallyrep {

namespace {

// The transfer record's columns.
constexpr std::size_t DIRECTION_COLUMN = KEY_WIDTH + 1;
constexpr std::size_t COUNT_COLUMN = DIRECTION_COLUMN + 6;

// Splits `key` into the address and the date of `fields`. With `splitFrom`, the key text they
// were last split from: the records of one session repeat their key, and are split once.
void setKey(std::string_view key, RecordFields& fields, std::string* splitFrom) {
  if (splitFrom != nullptr) {
    if (key == *splitFrom) return;
    splitFrom->assign(key);
  }
  key = trimSpaces(key);
  const std::size_t space = findText(key, " ");
  if (space == 0) {
    fields.address.assign(key);
    fields.date.clear();
    return;
  }
  fields.address.assign(textLeft(key, space - 1));
  fields.date.assign(textFrom(key, space + 1));
  const std::string_view month = textLeft(fields.date, MonthTable::ENTRY_WIDTH);
  for (std::size_t i = 1; i <= 12; ++i) {
    if (month == MonthTable::number(i)) {
      fields.date.replace(0, MonthTable::ENTRY_WIDTH, MonthTable::name(i));
      break;
    }
  }
}

void splitRecordInto(std::string_view line, RecordFields& fields, std::string* splitFrom) {
  const std::string_view atColumn = textMid(line, DIRECTION_COLUMN, RECV_WORD.size());
  if (atColumn == RECV_WORD || atColumn == SENT_WORD) {
    setKey(textLeft(line, KEY_WIDTH), fields, splitFrom);
    fields.byteCount = leadingInteger(textFrom(line, COUNT_COLUMN));
    fields.sent = atColumn == SENT_WORD;
    fields.received = !fields.sent;
    return;
  }

  // A long key: the first direction word after column 24 ends it.
  const std::size_t recvAt = findText(line, RECV_WORD, DIRECTION_COLUMN);
  const std::size_t sentAt = findText(line, SENT_WORD, DIRECTION_COLUMN);
  if (recvAt != 0 || sentAt != 0) {
    const bool sent = sentAt != 0 && (recvAt == 0 || sentAt < recvAt);
    const std::size_t wordAt = sent ? sentAt : recvAt;
    setKey(textLeft(line, wordAt - 1), fields, splitFrom);
    fields.byteCount = leadingInteger(textFrom(line, wordAt + SENT_WORD.size()));
    fields.sent = sent;
    fields.received = !sent;
    return;
  }

  // Not a record this program writes: read it by the columns.
  setKey(textLeft(line, KEY_WIDTH), fields, splitFrom);
  fields.byteCount = leadingInteger(textFrom(line, COUNT_COLUMN));
  fields.sent = findText(line, SENT_WORD) != 0;
  fields.received = findText(line, RECV_WORD) != 0;
}

}  // namespace

void splitRecord(std::string_view line, RecordFields& fields) { splitRecordInto(line, fields, nullptr); }

void splitSessionKey(std::string_view key, RecordFields& fields) { setKey(key, fields, nullptr); }

NodeGrouper::NodeGrouper(LineWriter* report, GrandTotals& totals) : report_(report), totals_(totals) {
  totals_.files = 0;
  totals_.bytesSent = 0;
  totals_.bytesReceived = 0;
}

void NodeGrouper::add(const RecordFields& fields, std::int64_t files, const ByteSum& bytes) {
  if (fields.address != group_.address) {
    // The very first record only starts a group; until then the address is empty.
    if (!group_.address.empty()) finishGroup();
    group_.address = fields.address;
    group_.lastDate = fields.date;
    group_.filesSent = group_.bytesSent = group_.filesReceived = group_.bytesReceived = 0;
    sentBytes_ = receivedBytes_ = ByteSum();
  }
  if (fields.sent) {
    group_.filesSent += files;
    group_.bytesSent = addSaturating(group_.bytesSent, bytes.clamped());
    sentBytes_.add(bytes);
    group_.lastDate = fields.date;
  }
  if (fields.received) {
    group_.filesReceived += files;
    group_.bytesReceived = addSaturating(group_.bytesReceived, bytes.clamped());
    receivedBytes_.add(bytes);
    group_.lastDate = fields.date;
  }
}

void NodeGrouper::finish() {
  // The last group is written even when there was no record at all.
  finishGroup();
  if (report_ != nullptr) writeTableBottom(*report_);
}

void NodeGrouper::finishGroup() {
  if (sentBytes_.orderMatters() || receivedBytes_.orderMatters()) orderMattered_ = true;
  totals_.files = addSaturating(totals_.files, addSaturating(group_.filesSent, group_.filesReceived));
  totals_.bytesSent = addSaturating(totals_.bytesSent, group_.bytesSent);
  totals_.bytesReceived = addSaturating(totals_.bytesReceived, group_.bytesReceived);
  if (report_ != nullptr) writeNodeRow(*report_, group_, totals_.totalBytes);
}

void aggregateNodes(LineReader& sorted, LineWriter& report, GrandTotals& totals) {
  NodeGrouper grouper(&report, totals);
  RecordFields record;
  std::string splitFrom;
  while (!sorted.atEnd()) {
    splitRecordInto(sorted.readLine(), record, &splitFrom);
    ByteSum bytes;
    bytes.add(record.byteCount);
    grouper.add(record, 1, bytes);
  }
  grouper.finish();
}

}  // namespace tallyrep
