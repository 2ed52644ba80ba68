// The work files a run makes beside the report, as a whole: a run cut short (killed, a power
// cut) leaves them, and the next run clears them, whatever their number.
#pragma once

#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tallyrep {

// Deletes every work file in the board home (the current directory): the two record files and
// the numbered sorted run files of the sort step and of the node table. (The unfinished report
// is the driver's to delete: it outlives the work files.) Fails for what cannot be listed or
// deleted.
[[nodiscard]] std::vector<platform::FileFailure> deleteWorkFiles();

}  // namespace tallyrep
