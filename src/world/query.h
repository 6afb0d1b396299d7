// TqvQuery: the survey of one bot (its traces call it the "Surveyor"). It keeps
// a picture of the world objects around a point in the bot's survey
// collection by running the world's property query over the 3 x 3 (or 5 x 5)
// sectors around the point's sector. Per sector it keeps the sequence number
// the world reported, so a repeated or continued query fetches only the cells
// that changed, and it caches each sector in a small text file (a sector file)
// so that a new survey of the same place starts from disk. Once a query is
// complete the survey is live: the world's object events keep the collection
// current.
//
// On top of the survey: copies of the surveyed objects of a cell, a sector or
// the zone into another collection (surveying the place first when needed),
// project backups that walk a rectangle zone by zone, cell scans with the
// world's cell iterator, and the world's delete-all request.
//
// Everything runs on the service thread: the bot's tick calls Tick, and the
// world's cell, object and result deliveries reach the survey through the bot
// during the central's aw_wait. One request is outstanding at a time; the
// activity mode keeps a query and a cell scan apart. Exceptions never leave
// the operations that the deliveries call: a sector file that cannot be read
// or written is reported through OnNote and the survey goes on without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/string_list.h"
#include "core/tick_work.h"

namespace qv {

class TqvRWX;
class TqvRWXCollection;
class TqvRWXFilter;
class TqvQuery;
struct TqvRWXBox;

// (survey, text): the survey's progress texts.
using TqvOnSurveyTrace = std::function<void(TqvQuery&, const std::string&)>;
// (result code of the request, centre sector NS, centre sector WE, query mode).
using TqvOnQueryIssued = std::function<void(int, std::int32_t, std::int32_t, int)>;
// (instance, event session, cell NS, cell WE, cell size, sequence, the
// builder's session, a copy of the object that the receiver owns).
using TqvOnSurveyObject = std::function<void(int, int, std::int32_t, std::int32_t, int, std::int32_t, int,
                                             std::unique_ptr<TqvRWX>)>;
// (objects a backup zone would add to its target): whether the target may grow by them.
using TqvBackupRoom = std::function<bool(std::size_t)>;

class TqvQuery {
 public:
  // A sector file larger than this is left unread (the sector is fetched from the world).
  static constexpr std::int64_t kMaxSectorFileBytes = 32 * 1024 * 1024;
  // A query or cell-scan block unanswered for this long is sent again.
  static constexpr std::int64_t kResultTimeoutMs = 30000;
  // Objects one cell-scan block may bring; the rest are left out with a note.
  static constexpr int kMaxScanObjects = 100000;

  // Activity modes (GetMode).
  static constexpr int kIdle = 0;
  static constexpr int kQueryAwaited = 1;
  static constexpr int kDumpAwaited = 2;
  static constexpr int kScanAwaited = 3;

  // The survey collection is borrowed; nullptr makes every start fail.
  explicit TqvQuery(TqvRWXCollection* surveyCollection);
  ~TqvQuery();
  TqvQuery(const TqvQuery&) = delete;
  TqvQuery& operator=(const TqvQuery&) = delete;

  // ---- starts: true when a start or an immediate copy happened. Each stores
  // the folder and compares world (ignoring case) and instance with the previous.
  // On success the point becomes the home point.
  bool StartQuery(int instance, const std::string& world, const std::string& folder, std::int32_t ns,
                  std::int32_t we, int mode);
  // Copy the cell, sector or zone of the point into the target, at once when
  // the survey is live there, else once a query around the point completes.
  bool StartQueryDumpCell(int instance, const std::string& world, TqvRWXCollection* target,
                          const std::string& folder, int mode, std::int32_t ns, std::int32_t we);
  bool StartQueryDumpSector(int instance, const std::string& world, TqvRWXCollection* target,
                            const std::string& folder, int mode, std::int32_t ns, std::int32_t we);
  bool StartQueryDumpZone(int instance, const std::string& world, TqvRWXCollection* target,
                          const std::string& folder, int mode, std::int32_t ns, std::int32_t we);
  // Backs up the rectangle zone by zone (3 x 3 sectors each) into the target;
  // zoneCount receives the number of zones. With a room check, each zone asks
  // it first; a refused zone is not copied and the backup ends there, the
  // target keeping the zones copied before.
  bool StartProjectBackup(int instance, const std::string& world, TqvRWXCollection* target,
                          const std::string& folder, std::int64_t& zoneCount, std::int32_t ns1, std::int32_t ns2,
                          std::int32_t we1, std::int32_t we2, TqvBackupRoom room = nullptr);
  // Stops the survey (pending copies stay); whether one had been started.
  bool StopQuery();
  // StopQuery, a pending delete-all cancelled and a cell scan ended.
  void StopAll();

  // ---- driven by the bot
  // One step a bot tick: a pending delete-all, a cell-scan block, the query
  // (or one start-up step). The result code of the last request sent, 0 when none.
  int Tick();
  // Called with every query result whose code is 0.
  void CarryOnQuery(bool complete);
  void OnCellBegin(int instance, std::int32_t cellNS, std::int32_t cellWE, int size, std::int32_t sequence);
  // The object stays the caller's.
  void OnCellObject(int instance, const TqvRWX& object);
  void OnCellEnd(int instance, std::int32_t cellNS, std::int32_t cellWE, std::int32_t sequence);
  void OnObjectAdd(int instance, int session, std::int32_t cellNS, std::int32_t cellWE, int size,
                   std::int32_t sequence, int objectSession, const TqvRWX& object);
  void OnObjectDelete(int instance, int session, std::int32_t cellNS, std::int32_t cellWE, int size,
                      std::int32_t sequence, int objectSession, std::int32_t number);
  // The answer to a cell-scan block: copies of its objects go to the
  // collection and the scan ends. True for result 0.
  bool OnScanCellsResult(int resultCode, std::int32_t nextIterator, TqvRWXCollection& collection);
  void SetDeleteAllResult(int resultCode) { lastDeleteAllResult_ = resultCode; }
  // The world was emptied: a running survey drops its objects and its sector
  // files and starts again. The files go only when the folder lies inside
  // ObjectsRoot and is neither that folder nor a root.
  void AllObjectsGone();
  int GetMode() const { return activity_; }
  // The owner's tick flag, set whenever a request or an awaited answer gives
  // Tick work; Tick has nothing to do while TickIdle.
  void SetTickWake(TqvTickWake wake) {
    wake_ = wake;
    wake_();
  }
  bool TickIdle() const {
    return !deleteAllRequested_ && !scanRequested_ && !queryWaiting_ && activity_ != kQueryAwaited &&
           activity_ != kScanAwaited;
  }

  // ---- copies of surveyed objects (nothing without a target); bounds inclusive
  void CopyCellTo(std::int32_t ns, std::int32_t we, TqvRWXCollection* target);
  void CopySectorTo(std::int32_t ns, std::int32_t we, TqvRWXCollection* target);
  // The zone of the point's own sector (not of the query centre).
  void CopyZoneTo(std::int32_t ns, std::int32_t we, TqvRWXCollection* target);
  void CopyZoneFilteredTo(std::int32_t ns, std::int32_t we, const TqvRWXFilter* filter, TqvRWXCollection* target);
  bool IsSectorInZone(std::int32_t ns, std::int32_t we) const;
  bool IsCentreSector(std::int32_t ns, std::int32_t we) const;

  // ---- cell scans and delete-all
  // One block of cells from the cell (the next ticks ask for it).
  bool StartCellScan(int instance, std::int32_t cellNS, std::int32_t cellWE);
  std::int32_t GetScanStartCellNS() const;
  std::int32_t GetScanStartCellWE() const;
  void RequestDeleteAllObjects(int instance);
  // Whether one was pending.
  bool CancelDeleteAllObjects();
  bool IsDeleteAllRequested() const { return deleteAllRequested_; }

  // ---- settings and state
  // 0: 3 x 3 sectors (radius 1); 1: 5 x 5 (radius 2).
  void SetQueryMode(int mode);
  int GetQueryMode() const { return mode_; }
  int GetZoneWidth() const { return width_; }
  int GetRadius() const { return radius_; }
  // The automatic follow-up queries are not offered: the switch is kept and
  // passed on, and has no further effect.
  void SetAutoQuery(bool on) { autoQuery_ = on; }
  bool GetAutoQuery() const { return autoQuery_; }
  std::int32_t GetCentreNS() const { return centreNS_; }
  std::int32_t GetCentreWE() const { return centreWE_; }
  std::int32_t GetCentreCellNS() const;
  std::int32_t GetCentreCellWE() const;
  std::int32_t GetCentreSectorNS() const;
  std::int32_t GetCentreSectorWE() const;
  std::int32_t GetHomeNS() const { return homeNS_; }
  std::int32_t GetHomeWE() const { return homeWE_; }
  std::int32_t GetRequestedNS() const { return requestedNS_; }
  std::int32_t GetRequestedWE() const { return requestedWE_; }
  // The sequence table entry of the sector at offsets -2..2 from the centre sector.
  std::int32_t GetTableSequence(int nsOffset, int weOffset) const;
  const std::string& GetWorld() const { return world_; }
  const std::string& GetFolder() const { return folder_; }
  int GetInstance() const { return instance_; }
  bool IsStarted() const { return started_; }
  bool IsStartupDone() const { return startupDone_; }
  bool IsLive() const { return live_; }
  bool IsQueryWaiting() const { return queryWaiting_; }
  bool HasPendingCopy() const { return pending_ != kNoCopy; }
  // The 1-based zone of a running backup.
  std::int64_t GetBackupZone() const { return zoneNumber_; }
  // Whether a backup's room check refused a zone since the last call (which clears it).
  bool TakeBackupCut() {
    const bool cut = backupCut_;
    backupCut_ = false;
    return cut;
  }

  // Sector files are read at start-up (on at construction).
  bool UseCache = true;
  // The folder every sector-file folder lies in (see AllObjectsGone).
  std::string ObjectsRoot;

  TqvOnSurveyTrace OnTrace;
  TqvOnQueryIssued OnQueryIssued;
  // Live update: the object added or deleted, as a copy the receiver owns.
  TqvOnSurveyObject OnObjectAdded;
  TqvOnSurveyObject OnObjectDeleted;
  // What went wrong with files, answers that never came and limits, one line each.
  std::function<void(const std::string&)> OnNote;

  // The sector file of a sector in the folder (found ignoring case).
  std::string SectorFilePath(std::int32_t sectorNS, std::int32_t sectorWE) const;

 private:
  enum PendingCopy { kNoCopy, kCopyCell, kCopySector, kCopyZone, kCopyBackup };
  TqvTickWake wake_;

  void Trace(const std::string& text);
  void Note(const std::string& text);
  // Stores folder, compares and stores world and instance; `keep` is the Keep
  // the caller computed from the previous state.
  void Bind(int instance, const std::string& world, const std::string& folder);
  bool SameBinding(int instance, const std::string& world) const;
  bool StartDump(PendingCopy kind, const char* trace, int instance, const std::string& world,
                 TqvRWXCollection* target, const std::string& folder, int mode, std::int32_t ns, std::int32_t we);
  bool pStartQuery(std::int32_t ns, std::int32_t we, bool loadNeighbours);
  void pStartQueryInit(std::int32_t ns, std::int32_t we, bool loadNeighbours);
  // One start-up step; runs on into the next phases while nothing is to load.
  void StartupStep();
  void pStartQueryInitLoadZone();
  void pStartQueryInitEnd();
  int IssueQuery();
  int ScanNextCells();
  void EndCellScan();
  // The pending copy a complete query serves.
  void ServePendingCopy();
  void CopyBox(const TqvRWXBox& box, TqvRWXCollection* target, const TqvRWXFilter* filter, bool filtered);
  // The zone of the point's own sector.
  TqvRWXBox ZoneBox(std::int32_t ns, std::int32_t we) const;
  // The surveyed objects of that zone the target would take (WouldTake).
  std::size_t ZoneObjectsTaken(std::int32_t ns, std::int32_t we, const TqvRWXCollection& target) const;
  // Sector of the current cell lies in the zone: its table position.
  bool TablePosition(std::int32_t sectorNS, std::int32_t sectorWE, int& i, int& j) const;
  std::int32_t CollectionSequence(std::int32_t sectorNS, std::int32_t sectorWE, bool& missing) const;
  // The sector file of the sector being filled, when its sequence changed during the query.
  void SaveFilledSectorIfChanged();
  void SaveSectorFile(std::int32_t sectorNS, std::int32_t sectorWE);
  // Loads the sector's file into the survey when it exists (true); sequence
  // receives its number, 0 when the file gives no objects or no number.
  bool LoadSectorFile(std::int32_t sectorNS, std::int32_t sectorWE, std::int32_t& sequence);
  void DeleteSectorFolderFiles();
  // The watchdog of the request awaited.
  void CheckOverdue();

  TqvRWXCollection* survey_;
  std::unique_ptr<TqvRWXCollection> scratch_;

  int instance_ = 0;
  std::string world_;
  std::string folder_;
  int mode_ = 0, width_ = 3, radius_ = 1;
  std::int32_t centreNS_ = 0, centreWE_ = 0;
  std::int32_t homeNS_ = 0, homeWE_ = 0;
  std::int32_t requestedNS_ = 0, requestedWE_ = 0;
  std::int32_t sequences_[5][5] = {};

  // The cell of the last cell-begin event.
  std::int32_t cellNS_ = 0, cellWE_ = 0;
  std::int32_t cellSectorNS_ = 0, cellSectorWE_ = 0;
  int cellI_ = 0, cellJ_ = 0;
  bool cellOutside_ = true;
  std::int32_t cellSequence_ = 0;
  // The sector being filled and the sequence the collection held when the query entered it.
  std::int32_t fillSectorNS_ = 0, fillSectorWE_ = 0;
  std::int32_t fillNotedSequence_ = 0;
  int cellsFinished_ = 0;

  bool started_ = false;
  bool startupDone_ = false;
  bool live_ = false;
  bool queryWaiting_ = false;
  bool eventsBlocked_ = true;
  bool keep_ = false;
  bool autoQuery_ = false;
  bool loadNeighbours_ = false;

  int phase_ = 0;
  TStringList loadList_;
  int loadIndex_ = 0;

  PendingCopy pending_ = kNoCopy;
  std::int32_t targetNS_ = 0, targetWE_ = 0;
  TqvRWXCollection* target_ = nullptr;
  std::int32_t regionNS1_ = 0, regionNS2_ = 0, regionWE1_ = 0, regionWE2_ = 0;
  std::int64_t zoneNumber_ = 0;
  TqvBackupRoom room_;
  bool backupCut_ = false;

  int activity_ = kIdle;
  std::int64_t requestSentMs_ = 0;

  int scanInstance_ = 0;
  std::int32_t scanIterator_ = 0;
  std::int32_t scanStart_ = 0;
  bool scanRequested_ = false;
  std::vector<std::unique_ptr<TqvRWX>> scanBuffer_;
  bool scanOverflowNoted_ = false;

  bool deleteAllRequested_ = false;
  int deleteAllInstance_ = 0;
  int lastDeleteAllResult_ = 0;
};

}  // namespace qv
