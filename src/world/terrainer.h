// TqvTerrainer: the terrain work of one bot. It keeps the terrain pages
// around the bot in a small cache, fetched with aw_terrain_query one page at
// a time and kept on disk as page files, so the bot, its motion and its
// scripts can ask for ground heights near it; and it writes a whole world's
// terrain into an elevdump file by walking the server's nodes with
// aw_terrain_next. One job at a time, at most one request per tick.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/location.h"
#include "core/report.h"
#include "core/string_list.h"
#include "world/terrain_pages.h"

namespace qv {

class AtomicFileWriter;
class TqvFolderHandle;

// An error event: the reason code (-1 given up, -2 busy, else the SDK's).
using TqvTerrainError = std::function<void(int)>;

class TqvTerrainer : public TObject {
 public:
  // No answer for this long ends a page query or a dump request.
  static constexpr std::int64_t kAnswerTimeoutMs = 30000;
  // The widest grid MaxGroundHeight samples, in cells either way.
  static constexpr int kMaxGroundCells = 64;
  // Changed pages noted at most between two ticks; beyond, everything counts as changed.
  static constexpr int kMaxChangedPages = 64;
  // Page files beyond this size cannot be ours and are not read.
  static constexpr std::int64_t kMaxPageFileBytes = 4 * 1024 * 1024;

  TqvTerrainer();
  ~TqvTerrainer() override;
  TqvTerrainer(const TqvTerrainer&) = delete;
  TqvTerrainer& operator=(const TqvTerrainer&) = delete;

  // One terrain step of the bot's tick: pages changed since the last tick are
  // dropped, the cache around the tracked position is kept, and at most one
  // request is sent. True when a request was sent.
  bool Tick();

  // A dump of every node after the cursor into path + extension; no file
  // without a path. The dump is written to a temporary file beside its name,
  // and only a complete one takes the name, the file it replaces becoming
  // path + ".bac" (an older backup replaced then): a dump that fails, is
  // given up or cannot take its name leaves the name and the backup as they
  // were. False (and OnDumpError -2) when busy, false (and OnDumpError -1)
  // when the file cannot be put in place: the folder is refused, the name
  // holds anything but a regular file, or the backup could not be replaced. `folder` is the path's
  // folder as the caller opened and judged it (closed when refused,
  // folderError then why): every file step goes through that folder, so a
  // folder of the path swapped for a link since cannot redirect them.
  // `entry`, when given, is the file in `folder` a link at the path's name
  // leads to (the caller followed it): that file is replaced, the link kept,
  // and its backup is its own name with the extension ".bac".
  bool StartDump(const TqvFolderHandle& folder, int folderError, int instance, std::int32_t pageZ,
                 const std::string& extension, const std::string& path, const std::string& world,
                 const std::string& universe, std::int32_t nodeZ, std::int32_t nodeX, std::int32_t pageX,
                 const std::string& entry = std::string());
  // Starts the query of one page: 0 (and OnQueryError -2) when busy, 1 when
  // started; the next tick sends it with the sequence of the cached or filed page.
  int FetchPage(int instance, std::int32_t pageZ, const std::string& folder, const std::string& world,
                const std::string& universe, std::int32_t pageX);

  // ---- the SDK's terrain deliveries (through the bot)
  void OnTerrainBegin() {}
  // One node: of the page queried, or the next node of a dump.
  void OnTerrainData(int instance, std::int32_t pageZ, std::int32_t pageX, std::int32_t nodeX, std::int32_t nodeZ,
                     int nodeSize, int heightCount, int textureCount, const TTerrainHeightGrid& heights,
                     const TTerrainTextureGrid& textures);
  // The end of a page query's answer.
  void OnTerrainEnd(bool complete, std::int32_t sequence);
  // The result of aw_terrain_next (callback 29). Returns the result a dump's
  // end reports: rc, or -1 when the dump's file could not take every node
  // (the dump then ends at once).
  int OnTerrainNextResult(int rc);
  // A page (or, whole, the entire terrain) changed. Only while tracking.
  void NoteTerrainChanged(int instance, std::int32_t pageZ, bool whole, std::int32_t pageX);

  // ---- ground heights from the cache, in 1/100 m, the offset added; a page
  // that is not cached counts 0 and makes known false (NodeHeightAt only
  // clears it, so a caller can AND several points; the others set it)
  std::int32_t NodeHeightAt(std::int32_t ns, std::int32_t we, bool& known, std::int32_t offset) const;
  double GroundHeightAt(double ns, double we, double& middle, bool& known, double offset) const;
  std::int32_t LandingHeightEx(const TqvLocation& location, std::int32_t offset, double& middle, bool& known);
  std::int32_t LandingHeight(const TqvLocation& location, std::int32_t offset, bool& known);
  // cells <= 0: LandingHeight; else the highest node height over the
  // (2 cells - 1)^2 points 10 m apart centred on the location (cells above
  // kMaxGroundCells count as that).
  std::int32_t MaxGroundHeight(const TqvLocation& location, std::int32_t offset, bool& known, int cells);

  // ---- state
  bool IsBusy() const;
  bool CanTrack() const;
  // Ends the running job, reporting -1 to its error event once.
  void CancelJob();
  // CancelJob, then the cache, the pages, the key lists, the tracked position
  // and the folder, world and universe names are cleared.
  void Reset();

  void SetInstance(int instance) {
    instance_ = instance;
    wake_();
  }
  void SetWorldName(const std::string& name) {
    worldName_ = name;
    wake_();
  }
  void SetUniverseName(const std::string& name) {
    universeName_ = name;
    wake_();
  }
  // Stored with a trailing separator.
  void SetPageFolder(const std::string& folder);
  // The service's terrain folder holding the page folders: page folders are
  // made and written from its descriptor, never through a link below it.
  // Without one the page folder itself is where that starts.
  void SetPageRoot(const std::string& root) { pageRoot_ = root; }
  void SetTerrainTimestamp(std::int32_t stamp) { terrainTimestamp_ = stamp; }
  void SetTracking(bool on) {
    tracking_ = on;
    wake_();
  }
  void SetWorldHasTerrain(bool on) {
    worldHasTerrain_ = on;
    wake_();
  }
  // The position whose pages are kept.
  void SetTrackedPosition(const TqvLocation& location) { tracked_.Assign(&location); }

  int GetInstance() const { return instance_; }
  const std::string& GetPageFolder() const { return pageFolder_; }
  std::int32_t GetTerrainTimestamp() const { return terrainTimestamp_; }
  bool IsTracking() const { return tracking_; }
  bool WorldHasTerrain() const { return worldHasTerrain_; }
  bool IsAwaiting() const { return awaiting_; }
  int JobKind() const { return jobKind_; }
  int LastResult() const { return lastResult_; }
  // The file of the running or last dump.
  const std::string& DumpFileName() const { return dumpFileName_; }
  // The cached pages (the cache upkeep of the tick drops those not around the tracked position).
  TqvTerrain& Cache() { return cache_; }
  // Told whenever the cached ground changes.
  void SetCacheWake(TqvTickWake wake) { cache_.SetChangeWake(wake); }
  // Told whenever Tick may get work: a job started, an answer or a change
  // heard, a setting that decides the tracking moved.
  void SetTickWake(TqvTickWake wake) { wake_ = wake; }
  // Nothing for Tick while the tracked position stays: no job, nothing
  // awaited or noted as changed, and the cache settled around it.
  bool TickIdle() const;
  const TqvTerrain& Cache() const { return cache_; }
  // The page file of a key in the current page folder.
  std::string PageFileName(const std::string& key) const { return pageFolder_ + key; }

  TqvTerrainError OnDumpError;
  TqvTerrainError OnQueryError;
  TqvTerrainError OnNodeError;
  // Trouble with page and dump files and requests given up, as one line each.
  std::function<void(const std::string&)> OnNote;
  // A complete dump that could not be put in place, as one line naming the
  // file (an error: the dump asked for is lost). Without it OnNote takes it.
  std::function<void(const std::string&)> OnFailure;

  // Scratch grids the bot's terrain bridge fills from a node event.
  TTerrainHeightGrid NodeHeights{};
  TTerrainTextureGrid NodeTextures{};

 private:
  void RefreshPageCache();
  // Drops the page query of that page, when one is pending or running.
  void DropQueryOf(const std::string& key);
  void EndJob();
  // A dump's job set up from its start; false (OnDumpError -2) when busy.
  bool BeginDump(int instance, std::int32_t pageZ, const std::string& extension, const std::string& path,
                 const std::string& world, const std::string& universe, std::int32_t nodeZ, std::int32_t nodeX,
                 std::int32_t pageX);
  // Makes the dump's temporary file in its folder, once the name and the
  // backup are known to be replaceable.
  bool PlaceDumpFile(const TqvFolderHandle& folder, int folderError, const std::string& entry);
  // Why the dump's name and backup cannot be rotated as they stand; empty when they can.
  std::string DumpRotationProblem() const;
  // Why the backup's name cannot be replaced; empty when it can (or is free).
  std::string BackupProblem() const;
  // Puts a complete dump in place: the old file becomes the backup and the
  // temporary file takes the name. False (said once) when that failed; the
  // name and the backup are then as they were, no temporary file left.
  bool CommitDumpFile();
  // Drops the running dump's temporary file, if any.
  void CloseDumpFile();
  // The filed state of the work page, when the page file is ours and current.
  void ReadPageFile();
  // Why the page file `name` is not taken, said once while the same reason repeats.
  void NotePageFileTrouble(const std::string& name, const std::string& why);
  void WritePageFile();
  void Note(const std::string& text) const;
  void NoteFailure(const std::string& text) const;
  static void Raise(const TqvTerrainError& event, int rc);

  TqvTerrain cache_;
  TqvTerrainPage work_;
  TStringList needed_, kept_, missing_, changed_;
  // The page area of the last upkeep that left nothing missing, and the cache
  // as it left it: while both stay, the upkeep has nothing to do.
  struct SettledArea {
    bool valid = false;
    PageArea area;
    std::uint64_t cacheChanges = 0;
  };
  SettledArea settled_;
  TqvLocation tracked_;
  std::unique_ptr<TqvLocation> probes_[5];  // the landing probes, with doubles
  // The last landing height answered: a bot standing still asks for the same
  // one every tick. It holds while the place, the heading, the offset and the
  // page cache are the same.
  struct LastLanding {
    bool valid = false;
    double ns = 0, we = 0, yaw = 0;
    std::int32_t offset = 0;
    std::uint64_t cacheChanges = 0;
    std::int32_t height = 0;
    double middle = 0;
    bool known = false;
  };
  LastLanding lastLanding_;

  TqvTickWake wake_;
  int instance_ = 0;
  std::string worldName_, universeName_, pageFolder_, pageRoot_;
  std::int32_t terrainTimestamp_ = 0;
  bool tracking_ = false;
  bool worldHasTerrain_ = false;

  int jobKind_ = 0;  // 0 none, 1 page query, 2 dump
  bool awaiting_ = false;
  bool queryPending_ = false;
  bool dumpPending_ = false;
  bool nodeThisRound_ = false;
  bool dumpWriteFailed_ = false;  // a node line of the running dump could not be written
  // Page files that cannot be written (a full disk fails them all): said at
  // the first, counted, and said once more when one is written again.
  EpisodeReport pageWriteTrouble_;
  // A page file that cannot be taken, and page queries the world refuses:
  // a refused page is asked for again at every tick, and its file read again
  // with it, so each is said when it starts or changes, not at every try.
  EpisodeReport pageReadTrouble_;
  EpisodeReport queryRefusal_;
  std::int64_t sentAtMs_ = 0;  // when the awaited request went out
  int lastResult_ = 0;

  // The running dump's temporary file and its folder; null when none is written.
  std::unique_ptr<AtomicFileWriter> dumpFile_;
  std::unique_ptr<TqvFolderHandle> dumpFolder_;
  std::string dumpEntry_, dumpBackup_;  // the dump's and its backup's names in that folder
  std::string dumpFileName_;
  std::string dumpPath_, dumpExtension_;
  std::int32_t cursorPageX_ = 0, cursorPageZ_ = 0, cursorNodeX_ = 0, cursorNodeZ_ = 0, cursorNodeSize_ = 0;

 public:
  // Last, so that the fields each tick reads keep their places.
  // A running dump ended without its answer: its request could not be sent
  // (the request's result) or had no answer in time (-1). The answers' own
  // ends come through OnTerrainNextResult's result instead.
  TqvTerrainError OnDumpGivenUp;
  // Test hook: runs when a complete dump, the previous one kept aside, is
  // about to take its name.
  std::function<void(const std::string&)> OnDumpTakingNameForTest;
};

}  // namespace qv
