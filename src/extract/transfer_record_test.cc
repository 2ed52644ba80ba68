#include "extract/transfer_record.h"

#include <gtest/gtest.h>

#include <string>

namespace tallyrep {
namespace {

std::string recordOf(std::string_view key, Direction direction, std::string_view count) {
  std::string sink;
  LineWriter writer;
  writer.openInMemory(sink);
  writeTransferRecord(writer, key, direction, count);
  writer.close();
  return sink;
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

}  // namespace
}  // namespace tallyrep
