#include "extract/transfer_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tallyrep {
namespace {

std::string recordOf(std::string_view key, Direction direction, std::string_view count) {
  std::string written;
  LineWriter writer;
  writer.openInMemory(written);
  writeTransferRecord(writer, key, direction, count);
  return written;
}

TEST(TransferRecord, KeyIsFilledToColumn24) {
  EXPECT_EQ(recordOf("1:2/3  01 15", Direction::Received, "12345"), "1:2/3  01 15             Recv 12345\r\n");
  EXPECT_EQ(recordOf(FALLBACK_KEY, Direction::Sent, "0"), "Unknown n/a ..           Sent 0\r\n");
  EXPECT_EQ(FALLBACK_KEY.size(), 14u);
}

TEST(TransferRecord, DirectionWordStandsInColumns25To30) {
  std::string record = recordOf("2:250/1.5  03 07", Direction::Sent, "2048");
  EXPECT_EQ(record.substr(24, 6), " Sent ");
  EXPECT_EQ(record.substr(30), "2048\r\n");
}

TEST(TransferRecord, LongKeysAreWrittenWholeWithoutFill) {
  // 17-character address: a key of exactly 24 characters, directly followed by the word.
  const std::string key24 = "2:2448/4000.12345  03 07";
  ASSERT_EQ(key24.size(), 24u);
  EXPECT_EQ(recordOf(key24, Direction::Received, "1"), key24 + " Recv 1\r\n");
  // One character more pushes the direction word to columns 26-31.
  const std::string key25 = "2:2448/4000.123456  03 07";
  ASSERT_EQ(key25.size(), 25u);
  std::string record = recordOf(key25, Direction::Received, "1");
  EXPECT_EQ(record, key25 + " Recv 1\r\n");
  EXPECT_EQ(record.substr(25, 6), " Recv ");
}

TEST(TransferRecord, CountTextIsWrittenAsGiven) {
  EXPECT_EQ(recordOf("1:2/3  01 15", Direction::Received, "5 KB)"), "1:2/3  01 15             Recv 5 KB)\r\n");
}

struct SplitCase {
  std::string line;
  std::string address;
  std::string date;
  std::int64_t byteCount;
  bool sent;
  bool received;
};

TEST(TransferRecord, SplitRecordTakesTheUsualShapesAndTheExceptions) {
  const SplitCase cases[] = {
      // The three usual keys.
      {"2:250/1  03 07           Recv 12345", "2:250/1", "Mar 07", 12345, false, true},
      {"Unsecured  12 31         Sent 7", "Unsecured", "Dec 31", 7, true, false},
      {"Unknown n/a ..           Recv 0", "Unknown", "n/a ..", 0, false, true},
      // " 00" and anything else that is not a month number 01 to 12 stay as they are.
      {"1:2/3  00 15             Sent 1", "1:2/3", " 00 15", 1, true, false},
      {"1:2/3  13 15             Sent 1", "1:2/3", " 13 15", 1, true, false},
      {"1:2/3  0: 15             Sent 1", "1:2/3", " 0: 15", 1, true, false},
      // No month known: only the day is left, and a day 01 to 12 reads as a month.
      {"1:2/3  05                Sent 1", "1:2/3", "May", 1, true, false},
      // No node address: the trim makes the month number the address.
      {"  01 15                  Recv 9", "01", "15", 9, false, true},
      // Neither address nor month: the day alone is taken as the address.
      {"   15                    Recv 9", "15", "", 9, false, true},
      // A key of exactly 24 characters.
      {"2:5020/1042.12345  04 30 Recv 5", "2:5020/1042.12345", "Apr 30", 5, false, true},
      // Longer keys push the direction word right; the key and the count stay whole.
      {"2:5020/1042.123456  04 30 Recv 5", "2:5020/1042.123456", "Apr 30", 5, false, true},
      {"2:5020/1042.123456789  04 30 Sent 123456", "2:5020/1042.123456789", "Apr 30", 123456, true, false},
      // A direction word inside the count text does not make the file count twice.
      {"1:2/3  01 15             Recv 10 Sent 5", "1:2/3", "Jan 15", 10, false, true},
      {"2:5020/1042.123456  04 30 Sent 10 Recv 5", "2:5020/1042.123456", "Apr 30", 10, true, false},
      // Counts: thousands, a text that is not a number, a real, a missing count.
      {"1:2/3  01 15             Recv 3000000000", "1:2/3", "Jan 15", 3000000000, false, true},
      {"1:2/3  01 15             Recv abc", "1:2/3", "Jan 15", 0, false, true},
      {"1:2/3  01 15             Recv 2.5", "1:2/3", "Jan 15", 2, false, true},
      {"1:2/3  01 15             Recv ", "1:2/3", "Jan 15", 0, false, true},
      // A blank line and a line without direction word.
      {"", "", "", 0, false, false},
      {"1:2/3  01 15", "1:2/3", "Jan 15", 0, false, false},
  };
  RecordFields fields;
  for (const SplitCase& c : cases) {
    splitRecord(c.line, fields);
    EXPECT_EQ(fields.address, c.address) << c.line;
    EXPECT_EQ(fields.date, c.date) << c.line;
    EXPECT_EQ(fields.byteCount, c.byteCount) << c.line;
    EXPECT_EQ(fields.sent, c.sent) << c.line;
    EXPECT_EQ(fields.received, c.received) << c.line;
  }
}

}  // namespace
}  // namespace tallyrep
