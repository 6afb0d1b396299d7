// TqvCachePruner: keeps the crew's object and terrain caches within the bots'
// size limits without walking a cache at every world entry. A whole crew
// enters at once after a universe restart, and every bot shares the same
// folders, so a folder is walked and pruned at most once per interval for a
// given limit; a bot with a smaller limit still prunes at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qv {

// A bot's cache limit (MaxCache) in whole mebibytes: at least one, and no
// more than a 32-bit byte count holds.
inline constexpr std::int64_t kMinCacheBytes = 1048576;
inline constexpr std::int64_t kMaxCacheBytes = 2047 * kMinCacheBytes;

class TqvCachePruner {
 public:
  // The shortest time between two walks of a folder for limits it already met.
  static constexpr std::int64_t kIntervalMs = 60000;

  // Prunes folder to maxBytes (oldest files first) unless a prune of the
  // last interval already left it at a limit no larger than maxBytes. Files
  // written since then may take it over the limit until the next walk.
  // A folder that is a file-system root, the program folder or holds it, or
  // is, holds or lies in one of the protected folders is never pruned (its
  // files are the user's): OnRefused says so once per folder and reason.
  // The folder is judged where it lies once opened, and the same opened
  // folder is walked, so a link put in its place never redirects the deletes.
  void Prune(const std::string& folder, std::int64_t maxBytes);
  // Walks made so far, over all folders.
  int Walks() const { return walks_; }
  // The program folder and the service's other folders, which no cache may
  // reach into; the caches themselves are not among them.
  void SetProtectedFolders(const std::string& programFolder, const std::vector<std::string>& others) {
    programFolder_ = programFolder;
    protectedFolders_ = others;
  }
  std::function<void(const std::string& line)> OnRefused;
  // Test hook: called with the folder once it has been judged fit to prune
  // and before anything in it is deleted, so a test can change the disk then.
  std::function<void(const std::string& folder)> OnFolderJudgedForTest;

 private:
  struct LastPrune {
    std::int64_t tickMs = 0;   // on the clock's steady tick
    std::int64_t limit = 0;    // the folder held at most this much afterwards
  };
  std::map<std::string, LastPrune> folders_;
  int walks_ = 0;
  std::string programFolder_;
  std::vector<std::string> protectedFolders_;
  // Folders refused, with the reason last said.
  std::map<std::string, std::string> refused_;
};

}  // namespace qv
