#include "extract/transfer_record.h"

namespace tallyrep {

void writeTransferRecord(LineWriter& records, std::string_view key, std::string_view direction,
                         std::string_view countText) {
  static constexpr std::string_view FILL = "                        ";
  static_assert(FILL.size() == KEY_WIDTH);
  records.writeText(key);
  if (key.size() < KEY_WIDTH) records.writeText(FILL.substr(key.size()));
  records.writeText(direction);
  records.writeText(countText);
  records.endLine();
}

}  // namespace tallyrep
