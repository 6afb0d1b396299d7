#include "bot/robot.h"

namespace qv {

// What each kind of download (by its tag) does on arrival comes with the
// script's download commands; until then the context object is freed here.
void TqvRoBot::DownloadFinished(const std::string&, const std::string&, std::unique_ptr<TObject>, std::int64_t,
                                const std::string&, const std::string&) {}

}  // namespace qv
