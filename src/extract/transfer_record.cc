#include "extract/transfer_record.h"

namespace tallyrep {

void writeTransferRecord(LineWriter& records, std::string_view key, Direction direction, std::string_view countText) {
  static constexpr std::string_view FILL = "                        ";
  static_assert(FILL.size() == KEY_WIDTH);
  records.writeText(key);
  if (key.size() < KEY_WIDTH) records.writeText(FILL.substr(key.size()));
  records.writeText(directionWord(direction));
  records.writeText(countText);
  records.endLine();
}

}  // namespace tallyrep
