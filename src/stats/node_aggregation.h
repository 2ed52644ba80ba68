// Node aggregation: reads the sorted transfer records, groups adjacent records of one node
// address, writes one table row per group and the table's closing border, and fills the
// totals files, bytesSent and bytesReceived. Holds one group at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/numbers.h"
#include "common/records.h"
#include "run/line_reader.h"
#include "run/line_writer.h"

namespace tallyrep {

// What aggregation takes from one transfer record.
struct RecordFields {
  std::string address;  // the key's node address
  std::string date;     // the rest of the key, its month number replaced by the month's name
  std::int64_t byteCount = 0;
  bool sent = false;
  bool received = false;
};

// Splits one record line into `fields` (whose strings are reused).
//
// The direction word " Recv " or " Sent " normally stands in columns 25 to 30, after a key
// padded to 24 columns, with the count text from column 31. A key longer than 24 characters
// pushes the word to the right: then the first direction word that starts after column 24
// ends the key and the count text follows it. Either way that one word is the record's
// direction. A line with no direction word from column 25 on is read by the fixed columns and
// counts as sent or received if the words appear anywhere in it.
//
// The key, trimmed of spaces, is split at its first space into the node address and the date
// text; a date text that begins with a month number " 01" to " 12" gets the month's name in
// its place ("03 07" after the space becomes "Mar 07"). A key without any space (only the day
// of a session with no address and no month) is taken whole as the address, with an empty
// date: its files then form a group of their own and reach the totals.
//
// The byte count is the leading number of the count text, rounded to an integer; 0 when there
// is none.
void splitRecord(std::string_view line, RecordFields& fields);

// The address and date of `fields` from a session key alone (a record's first KEY_WIDTH
// columns, or its whole key when that is longer), as splitRecord sets them.
void splitSessionKey(std::string_view key, RecordFields& fields);

// Groups consecutive records (or sums of records) of one node address into table rows, as
// they come in the sorted order. The first address starts the first group; every change of
// address writes the finished group's row and adds it to the totals.
class NodeGrouper {
 public:
  // Without `report`, the groups are formed and checked but no row is written.
  NodeGrouper(LineWriter* report, GrandTotals& totals);

  // `files` records of the direction in `fields`, whose counts are `bytes`.
  void add(const RecordFields& fields, std::int64_t files, const ByteSum& bytes);
  // Writes the last group (even an empty one) and the table's closing border.
  void finish();
  // True when some group's sent or received bytes would depend on the order of its records
  // within the group, which sums cannot tell.
  bool orderMattered() const { return orderMattered_; }

 private:
  void finishGroup();

  LineWriter* report_;
  GrandTotals& totals_;
  NodeStats group_;
  ByteSum sentBytes_;
  ByteSum receivedBytes_;
  bool orderMattered_ = false;
};

// Runs the pass from the reader's current position to its end. Always writes at least one
// row: an empty file gives the row of an empty group.
void aggregateNodes(LineReader& sorted, LineWriter& report, GrandTotals& totals);

}  // namespace tallyrep
