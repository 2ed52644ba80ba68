// The report header: version, title and date, the period the logs cover, the centred command
// text, and the box that heads the node table.
#pragma once

#include <string_view>

#include "platform/process.h"
#include "run/line_writer.h"

namespace tallyrep {

void writeReportHeader(LineWriter& report, std::string_view firstStamp, std::string_view lastStamp,
                       std::string_view commandTail, const platform::LocalDate& today);

}  // namespace tallyrep
