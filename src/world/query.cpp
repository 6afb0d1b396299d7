// The survey: starts, the start-up from sector files, the query requests and
// the pending copies a complete query serves.
#include "world/query.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

#include "core/clock.h"
#include "core/dates.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/text.h"
#include "platform/aw/aw.h"
#include "world/rwx.h"
#include "world/rwx_collection.h"
#include "world/sectors.h"

namespace qv {

// The collection is borrowed and may be null: pStartQuery then returns false, and with it each
// start. The mode call puts mode, width and radius in step from the beginning.
TqvQuery::TqvQuery(TqvRWXCollection* surveyCollection)
    : survey_(surveyCollection), scratch_(std::make_unique<TqvRWXCollection>()) {
  SetQueryMode(0);
}

TqvQuery::~TqvQuery() = default;

void TqvQuery::Trace(const std::string& text) {
  // Calling an empty std::function throws std::bad_function_call, so an unset callback has to be
  // skipped.
  if (OnTrace) OnTrace(*this, text);
}

void TqvQuery::Note(const std::string& text) {
  if (OnNote) OnNote(text);
}

// Anything but 1 counts as mode 0. Width and radius are set together here because the zone tests
// use the radius and the zone boxes the width: 3 goes with 1, 5 with 2.
void TqvQuery::SetQueryMode(int mode) {
  mode_ = mode == 1 ? 1 : 0;
  width_ = mode_ == 1 ? 5 : 3;
  radius_ = mode_ == 1 ? 2 : 1;
}

std::int32_t TqvQuery::GetCentreCellNS() const { return CoordToCell(centreNS_); }
std::int32_t TqvQuery::GetCentreCellWE() const { return CoordToCell(centreWE_); }
std::int32_t TqvQuery::GetCentreSectorNS() const { return CoordToSector(centreNS_); }
std::int32_t TqvQuery::GetCentreSectorWE() const { return CoordToSector(centreWE_); }

// The table is 5 x 5 in both modes with the centre sector at [2][2]. In 3 x 3 mode only indices 1
// to 3 are filled and the outer ring stays 0. Offsets beyond 2 give 0, the value for a sector of
// which nothing is known.
std::int32_t TqvQuery::GetTableSequence(int nsOffset, int weOffset) const {
  if (std::abs(nsOffset) > 2 || std::abs(weOffset) > 2) return 0;
  return sequences_[nsOffset + 2][weOffset + 2];
}

// Compares with the binding still stored, so it has to be asked before Bind overwrites world and
// instance.
bool TqvQuery::SameBinding(int instance, const std::string& world) const {
  return SameText(world, world_) && instance == instance_;
}

void TqvQuery::Bind(int instance, const std::string& world, const std::string& folder) {
  folder_ = folder;
  instance_ = instance;
  world_ = world;
}

std::int32_t TqvQuery::CollectionSequence(std::int32_t sectorNS, std::int32_t sectorWE, bool& missing) const {
  return survey_->GetSectorSequence(sectorNS, sectorWE, missing);
}

// ---- starts -------------------------------------------------------------------------------

bool TqvQuery::StartQuery(int instance, const std::string& world, const std::string& folder, std::int32_t ns,
                          std::int32_t we, int mode) {
  // Worked out before Bind, from the old binding. What was surveyed is kept when the same world
  // and instance are asked for again, even if the last query has not completed. StartDump is
  // stricter and also demands a live survey.
  keep_ = (keep_ || live_) && SameBinding(instance, world);
  Bind(instance, world, folder);
  SetQueryMode(mode);
  // The requested point is noted even when the start fails; the home point below moves only after
  // success. A pending copy is left alone, so it is still served once this query completes.
  requestedNS_ = ns;
  requestedWE_ = we;
  Trace("public StartQuery calls pStartQuery");
  // The start-up runs with the previous home point, so the records kept are those near it.
  if (!pStartQuery(ns, we, autoQuery_)) return false;
  homeNS_ = ns;
  homeWE_ = we;
  return true;
}

// Shared body of the three copy starts. It either copies at once from a live survey, without any
// query, or starts a query around the point and notes the copy for ServePendingCopy.
bool TqvQuery::StartDump(PendingCopy kind, const char* trace, int instance, const std::string& world,
                         TqvRWXCollection* target, const std::string& folder, int mode, std::int32_t ns,
                         std::int32_t we) {
  // Both flags are needed here: an immediate copy from a survey that is not live could miss
  // objects. When keep_ ends up false, the start-up zeroes the sector records and begins anew.
  keep_ = keep_ && live_ && SameBinding(instance, world);
  Bind(instance, world, folder);
  SetQueryMode(mode);
  // A cell or sector lies wholly in one sector, so it is enough that this sector is in the zone. A
  // zone copy reaches radius_ sectors around the point's own sector, so the centres must match:
  // with a 3 x 3 zone around sector 10, a zone around 11 would need sector 12, which was not
  // surveyed.
  const bool here = kind == kCopyZone ? IsCentreSector(ns, we) : IsSectorInZone(ns, we);
  if (keep_ && here) {
    if (kind == kCopyCell) CopyCellTo(ns, we, target);
    if (kind == kCopySector) CopySectorTo(ns, we, target);
    if (kind == kCopyZone) CopyZoneTo(ns, we, target);
    return true;
  }
  Trace(trace);
  if (!pStartQuery(ns, we, autoQuery_)) return false;
  // The copy is noted only after the start succeeded; a failed start leaves an earlier pending
  // copy as it was.
  pending_ = kind;
  targetNS_ = ns;
  targetWE_ = we;
  target_ = target;
  return true;
}

bool TqvQuery::StartQueryDumpCell(int instance, const std::string& world, TqvRWXCollection* target,
                                  const std::string& folder, int mode, std::int32_t ns, std::int32_t we) {
  return StartDump(kCopyCell, "public StartQueryDumpCell calls pStartQuery", instance, world, target, folder, mode,
                   ns, we);
}

bool TqvQuery::StartQueryDumpSector(int instance, const std::string& world, TqvRWXCollection* target,
                                    const std::string& folder, int mode, std::int32_t ns, std::int32_t we) {
  return StartDump(kCopySector, "public StartQueryDumpSector calls pStartQuery", instance, world, target, folder,
                   mode, ns, we);
}

bool TqvQuery::StartQueryDumpZone(int instance, const std::string& world, TqvRWXCollection* target,
                                  const std::string& folder, int mode, std::int32_t ns, std::int32_t we) {
  return StartDump(kCopyZone, "public StartQueryDumpZone calls pStartQuery", instance, world, target, folder, mode,
                   ns, we);
}

// Starts with the first zone only. Each later zone is started by ServePendingCopy when the query
// of the zone before completes, using the region, zone number and target stored here.
bool TqvQuery::StartProjectBackup(int instance, const std::string& world, TqvRWXCollection* target,
                                  const std::string& folder, std::int64_t& zoneCount, std::int32_t ns1,
                                  std::int32_t ns2, std::int32_t we1, std::int32_t we2, TqvBackupRoom room) {
  // Empties the survey and clears keep_, so the backup reads the world afresh and does not reuse
  // objects surveyed earlier.
  StopQuery();
  if (survey_) survey_->Clear();
  // Without a folder the names would resolve against the working folder.
  // Stale files of the region must not stand in for the world; a folder that
  // cannot be reached is not read either, so the backup goes on.
  if (!Trim(folder).empty() && !DeleteSectorFiles(ns1, ns2, we1, we2, folder, ObjectsRoot)) {
    // errno is saved first, since building the text of the note may change it.
    const int error = errno;
    Note("Sector files of the backup region in " + folder + " not deleted (" +
         (error == EXDEV ? "the folder lies outside " + ObjectsRoot : std::string(std::strerror(error))) + ")");
  }
  keep_ = false;
  Bind(instance, world, folder);
  // Backups always walk 3 x 3 zones.
  SetQueryMode(0);
  // An older pending copy is dropped before anything below can fail. The backup becomes pending
  // only once its first query has been started.
  pending_ = kNoCopy;
  room_ = std::move(room);
  backupCut_ = false;
  regionNS1_ = ns1;
  regionNS2_ = ns2;
  regionWE1_ = we1;
  regionWE2_ = we2;
  zoneNumber_ = 1;
  std::int32_t centreNS = 0, centreWE = 0;
  zoneCount = 0;
  // Zones are numbered from 1. The call gives the centre of zone 1 and the zone count for the
  // caller; when it gives no zone, nothing is started.
  if (!PlanBackupZone(ns1, ns2, we1, we2, 1, centreNS, centreWE, zoneCount)) return false;
  Trace("public StartProjectBackup calls pStartQuery");
  if (!pStartQuery(centreNS, centreWE, false)) return false;
  pending_ = kCopyBackup;
  targetNS_ = centreNS;
  targetWE_ = centreWE;
  target_ = target;
  return true;
}

// Leaves pending_ and an awaited cell scan alone. Only an awaited query is given up, so activity_
// keeps telling whether a scan is still outstanding.
bool TqvQuery::StopQuery() {
  const bool wasStarted = started_;
  if (survey_) survey_->Clear();
  keep_ = false;
  if (activity_ == kQueryAwaited) activity_ = kIdle;
  queryWaiting_ = false;
  eventsBlocked_ = true;
  started_ = false;
  live_ = false;
  autoQuery_ = false;
  return wasStarted;
}

void TqvQuery::StopAll() {
  StopQuery();
  CancelDeleteAllObjects();
  EndCellScan();
}

// The only failure is an absent survey collection. True means that the start-up has begun, not
// that a query was sent: that happens in later ticks.
bool TqvQuery::pStartQuery(std::int32_t ns, std::int32_t we, bool loadNeighbours) {
  if (survey_ == nullptr) return false;
  Trace("pStartQuery calls pStartQueryInit");
  pStartQueryInit(ns, we, loadNeighbours);
  return true;
}

// Resets the progress of the query, prunes the survey to what may be reused, and lists the sectors
// whose files are to be read. The files themselves are read one per tick by StartupStep.
void TqvQuery::pStartQueryInit(std::int32_t ns, std::int32_t we, bool loadNeighbours) {
  startupDone_ = false;
  phase_ = 0;
  cellsFinished_ = 0;
  eventsBlocked_ = true;
  live_ = false;
  loadNeighbours_ = loadNeighbours;
  centreNS_ = ns;
  centreWE_ = we;
  for (auto& row : sequences_)
    for (std::int32_t& s : row) s = 0;

  // Sector records are kept only near the home point; without Keep they know nothing.
  survey_->Sectors.ForEach([this](TqvAWSector& record) {
    record.Outside = !IsNearSector(record.SectorNS, record.SectorWE, homeNS_, homeWE_, 2);
    if (!record.Outside && !keep_) record.Sequence = 0;
  });
  // Runs from the end because each deletion shifts the objects behind it. Objects stay only when
  // their sector has a record near the home point with a sequence other than 0; the others come
  // again from a sector file or from the world.
  for (int i = survey_->Count() - 1; i >= 0; --i) {
    const TqvRWX* object = survey_->ObjectAt(i);
    const TqvAWSector* record = survey_->Sectors.Find(object->GetSectorNS(), object->GetSectorWE());
    if (record == nullptr || record->Outside || record->Sequence == 0) survey_->DeleteAt(i);
  }
  survey_->PurgeOutsideSectors();

  loadList_.Clear();
  const std::int32_t centreSectorNS = GetCentreSectorNS(), centreSectorWE = GetCentreSectorWE();
  for (int dNS = -radius_; dNS <= radius_; ++dNS) {
    for (int dWE = -radius_; dWE <= radius_; ++dWE) {
      const std::int32_t sectorNS = centreSectorNS + dNS, sectorWE = centreSectorWE + dWE;
      bool missing = false;
      // Without keep_ every sector of the zone is listed, 9 or 25. With it, only those with
      // sequence 0 are, since the rest are still in the survey.
      if (!keep_ || CollectionSequence(sectorNS, sectorWE, missing) == 0)
        loadList_.Add(IntToStr(sectorNS) + " " + IntToStr(sectorWE));
    }
  }
  started_ = true;
  Trace("pStartQueryInit issues a QueryWaiting");
  // While startupDone_ is false, a waiting query does not send anything: Tick calls IssueQuery,
  // which hands over to CarryOnQuery and so runs one start-up step.
  queryWaiting_ = true;
  wake_();
  loadIndex_ = 0;
  phase_ = 1;
}

// Reads one sector file per call, then falls through the remaining phases in a single call. With 9
// listed sectors, calls 1 to 9 each read one file and call 10 ends the start-up; the query goes
// out in the tick after that. Without UseCache the first call ends it.
void TqvQuery::StartupStep() {
  if (phase_ == 1) {
    if (UseCache && loadIndex_ < loadList_.Count()) {
      pStartQueryInitLoadZone();
      return;
    }
    phase_ = 2;
  }
  if (phase_ == 2) {
    // The neighbour sector files serve only the automatic follow-up queries,
    // which are not offered.
    phase_ = 3;
  }
  if (phase_ == 3) pStartQueryInitEnd();
}

void TqvQuery::pStartQueryInitLoadZone() {
  std::string sectorNSText, sectorWEText;
  SplitAtFirst(loadList_[loadIndex_], " ", sectorWEText, sectorNSText, 0);
  // Moved on before the load, so an entry whose file cannot be used is passed over and not tried
  // again. The sector's sequence is set only when the file was loaded.
  ++loadIndex_;
  std::int32_t sectorNS = 0, sectorWE = 0;
  std::int32_t sequence = 0;
  if (TryStrToInt(sectorNSText, sectorNS) && TryStrToInt(sectorWEText, sectorWE) &&
      LoadSectorFile(sectorNS, sectorWE, sequence))
    survey_->SetSectorSequence(sectorNS, sectorWE, sequence);
  Trace("pStartQueryInitLoadZone issues a QueryWaiting");
  queryWaiting_ = true;
  wake_();
}

void TqvQuery::pStartQueryInitEnd() {
  // From here a restart for the same world and instance may reuse the survey.
  keep_ = true;
  const std::int32_t centreSectorNS = GetCentreSectorNS(), centreSectorWE = GetCentreSectorWE();
  for (int dNS = -radius_; dNS <= radius_; ++dNS) {
    for (int dWE = -radius_; dWE <= radius_; ++dWE) {
      bool missing = false;
      // Copies the known sequences into the table that is sent with the query; the world uses them
      // to tell what has changed. The index is the offset plus 2, so offset -1 lands at 1.
      sequences_[dNS + 2][dWE + 2] = CollectionSequence(centreSectorNS + dNS, centreSectorWE + dWE, missing);
    }
  }
  survey_->Modified = LocalNow();
  started_ = true;
  Trace("pStartQueryInitEnd issues a QueryWaiting");
  queryWaiting_ = true;
  wake_();
  startupDone_ = true;
}

// ---- requests -------------------------------------------------------------------------------

int TqvQuery::Tick() {
  // Comes first because it may set queryWaiting_ or scanRequested_ again, and the steps below then
  // act on it in the same tick. Of several steps run in one tick, the last one's code is returned.
  CheckOverdue();
  int result = 0;
  if (deleteAllRequested_) {
    // Cleared before the request is made, so a refused delete-all is reported once and not
    // repeated every tick.
    deleteAllRequested_ = false;
    result = aw_instance_set(deleteAllInstance_);
    if (result == 0) result = aw_delete_all_objects();
    if (result != 0) Note("The request to delete every object of the world failed: " + IntToStr(result));
  }
  if (scanRequested_) result = ScanNextCells();
  if (queryWaiting_) result = IssueQuery();
  // Live: the automatic follow-up queries would run here; they are not offered.
  return result;
}

int TqvQuery::IssueQuery() {
  // queryWaiting_ stays set, so the query is tried again each tick until the outstanding request
  // is over.
  if (activity_ == kDumpAwaited || activity_ == kScanAwaited) return -1;
  if (!startupDone_) {
    CarryOnQuery(false);
    return -2;
  }
  queryWaiting_ = false;
  eventsBlocked_ = false;
  // State and time are set before the request goes out and are not taken back on a refusal.
  // CheckOverdue relies on this: it finds an awaited query with no answer and sends it again after
  // the timeout.
  activity_ = kQueryAwaited;
  wake_();
  requestSentMs_ = CurrentClock().TickMs();
  const std::int32_t sectorNS = GetCentreSectorNS(), sectorWE = GetCentreSectorWE();
  // No answer follows a refusal: the watchdog sends the query again later.
  auto refused = [&](int rc) {
    Note(Format("The property query around sector (%d, %d) was refused: %d; it is sent again in %d seconds",
                sectorNS, sectorWE, rc, static_cast<int>(kResultTimeoutMs / 1000)));
  };
  int result = aw_instance_set(instance_);
  if (result != 0) {
    refused(result);
    return result;
  }
  if (mode_ == 0) {
    int table[3][3];
    // The 3 x 3 table is the middle of the 5 x 5 one: rows and columns 1 to 3, with the centre
    // sector at [1][1].
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) table[i][j] = sequences_[i + 1][j + 1];
    Trace("query3x3 starting");
    // The world's call takes the WE sector first and the NS sector second, the reverse of the
    // order used in this class.
    result = aw_query(sectorWE, sectorNS, table);
  } else {
    int table[5][5];
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) table[i][j] = sequences_[i][j];
    Trace("query5x5 starting");
    result = aw_query_5x5(sectorWE, sectorNS, table);
  }
  if (result != 0) refused(result);
  // Also told of a query that was refused, with the code of the refusal.
  if (OnQueryIssued) OnQueryIssued(result, sectorNS, sectorWE, mode_);
  return result;
}

void TqvQuery::CheckOverdue() {
  if (activity_ != kQueryAwaited && activity_ != kScanAwaited) return;
  if (CurrentClock().TickMs() - requestSentMs_ < kResultTimeoutMs) return;
  if (activity_ == kQueryAwaited) {
    // A lost answer must not stall the survey for good: ask again with what is known now.
    activity_ = kIdle;
    // After StopQuery an overdue query is just forgotten.
    if (started_) {
      queryWaiting_ = true;
      wake_();
      Note(Format("The world did not answer the property query around sector (%d, %d) within %d seconds; "
                  "it is sent again",
                  GetCentreSectorNS(), GetCentreSectorWE(), static_cast<int>(kResultTimeoutMs / 1000)));
    }
    return;
  }
  Note(Format("The world did not answer the cell scan within %d seconds; it is sent again",
              static_cast<int>(kResultTimeoutMs / 1000)));
  // The whole block is asked for again, so objects already received must go, or they would be
  // there twice.
  scanBuffer_.clear();
  activity_ = kIdle;
  scanRequested_ = true;
  wake_();
}

// ---- results ---------------------------------------------------------------------------------

void TqvQuery::CarryOnQuery(bool complete) {
  // Reached both from IssueQuery during start-up, with complete false, and with the results of the
  // world. An answer that arrives after a stop still ends the wait here, but does nothing more.
  if (activity_ == kQueryAwaited) activity_ = kIdle;
  if (!started_) return;
  if (!startupDone_) {
    StartupStep();
    if (!startupDone_) return;
  }
  // The world has more to send, or the start-up has just ended: in both cases the next tick sends
  // a query.
  if (!complete) {
    Trace("CarryOnQuery issues a QueryWaiting");
    queryWaiting_ = true;
    wake_();
    return;
  }
  // Set before the pending copy is served, because serving it may start another query, which
  // clears live_ again. Setting it afterwards would mark the unfinished survey as live.
  live_ = true;
  if (cellsFinished_ > 0) SaveFilledSectorIfChanged();
  ServePendingCopy();
}

// When the survey covers the target, the copy is made. Otherwise, for instance because another
// start moved the centre meanwhile, a query around the target is started and pending_ stays set,
// so the next complete query comes back here.
void TqvQuery::ServePendingCopy() {
  switch (pending_) {
    case kCopyBackup: {
      if (IsSectorInZone(targetNS_, targetWE_)) {
        if (room_ && target_ != nullptr) {
          const std::size_t taken = ZoneObjectsTaken(targetNS_, targetWE_, *target_);
          // A zone that adds nothing does not ask for room, so empty zones never end a backup.
          if (taken > 0 && !room_(taken)) {
            // Ends as after the last zone: the survey stays here, the target keeps the zones before.
            pending_ = kNoCopy;
            room_ = nullptr;
            backupCut_ = true;
            return;
          }
        }
        CopyZoneTo(targetNS_, targetWE_, target_);
        ++zoneNumber_;
        std::int32_t centreNS = 0, centreWE = 0;
        std::int64_t zoneCount = 0;
        if (!PlanBackupZone(regionNS1_, regionNS2_, regionWE1_, regionWE2_, zoneNumber_, centreNS, centreWE,
                            zoneCount)) {
          // The last zone is copied; the survey stays on it.
          pending_ = kNoCopy;
          room_ = nullptr;
          return;
        }
        // pending_ stays kCopyBackup while the target moves to the next zone's centre; the query
        // started below brings control back here for that zone.
        targetNS_ = centreNS;
        targetWE_ = centreWE;
      }
      Trace("public CarryOnQuery (ToProjectBackup) calls pStartQuery");
      pStartQuery(targetNS_, targetWE_, autoQuery_);
      return;
    }
    case kCopyCell:
      if (IsSectorInZone(targetNS_, targetWE_)) {
        pending_ = kNoCopy;
        CopyCellTo(targetNS_, targetWE_, target_);
      } else {
        Trace("public CarryOnQuery (ToProjectCellOn) calls pStartQuery");
        pStartQuery(targetNS_, targetWE_, autoQuery_);
      }
      return;
    case kCopySector:
      if (IsSectorInZone(targetNS_, targetWE_)) {
        pending_ = kNoCopy;
        CopySectorTo(targetNS_, targetWE_, target_);
      } else {
        Trace("public CarryOnQuery (ToProjectSector) calls pStartQuery");
        pStartQuery(targetNS_, targetWE_, autoQuery_);
      }
      return;
    case kCopyZone:
      // Needs the exact centre, for the reason given in StartDump: a zone copy around any other
      // sector reaches past the surveyed ones.
      if (IsCentreSector(targetNS_, targetWE_)) {
        pending_ = kNoCopy;
        CopyZoneTo(targetNS_, targetWE_, target_);
      } else {
        Trace("public CarryOnQuery (ToProjectZone) calls pStartQuery");
        pStartQuery(targetNS_, targetWE_, autoQuery_);
      }
      return;
    case kNoCopy:
      // The automatic follow-up queries would run here; they are not offered.
      return;
  }
}

// ---- zone tests and copies -------------------------------------------------------------------

bool TqvQuery::IsSectorInZone(std::int32_t ns, std::int32_t we) const {
  // Subtracted in 64 bits, so that sectors far apart cannot overflow.
  const std::int64_t dNS = static_cast<std::int64_t>(CoordToSector(ns)) - GetCentreSectorNS();
  const std::int64_t dWE = static_cast<std::int64_t>(CoordToSector(we)) - GetCentreSectorWE();
  return std::llabs(dNS) <= radius_ && std::llabs(dWE) <= radius_;
}

bool TqvQuery::IsCentreSector(std::int32_t ns, std::int32_t we) const {
  return CoordToSector(ns) == GetCentreSectorNS() && CoordToSector(we) == GetCentreSectorWE();
}

namespace {

// Takes 64-bit bounds because the products can pass the 32-bit range: cell 2147483 ends at
// 2147483999, which is cut to 2147483647. All four sides are switched on.
TqvRWXBox InclusiveBox(std::int64_t nsLow, std::int64_t nsHigh, std::int64_t weLow, std::int64_t weHigh) {
  TqvRWXBox box;
  box.NSLow = ClampToInt32(nsLow);
  box.NSHigh = ClampToInt32(nsHigh);
  box.WELow = ClampToInt32(weLow);
  box.WEHigh = ClampToInt32(weHigh);
  box.NSLowOn = box.NSHighOn = box.WELowOn = box.WEHighOn = true;
  return box;
}

}  // namespace

// The choice goes by the flag and not by the filter pointer, so a filtered copy with a null filter
// still takes the AddFromTransformed way.
void TqvQuery::CopyBox(const TqvRWXBox& box, TqvRWXCollection* target, const TqvRWXFilter* filter, bool filtered) {
  if (target == nullptr || survey_ == nullptr) return;
  if (filtered)
    target->AddFromTransformed(box, *survey_, filter, nullptr);
  else
    target->AddFromInBox(box, *survey_);
}

void TqvQuery::CopyCellTo(std::int32_t ns, std::int32_t we, TqvRWXCollection* target) {
  // A cell is 1000 units wide, both ends included: cell 2 runs from 2000 to 2999, cell -1 from
  // -1000 to -1.
  const std::int64_t cellNS = CoordToCell(ns), cellWE = CoordToCell(we);
  CopyBox(InclusiveBox(cellNS * 1000, cellNS * 1000 + 999, cellWE * 1000, cellWE * 1000 + 999), target, nullptr,
          false);
}

void TqvQuery::CopySectorTo(std::int32_t ns, std::int32_t we, TqvRWXCollection* target) {
  // Sectors are 8000 units wide and centred on multiples of 8000: sector 0 runs from -4000 to
  // 3999, sector 1 from 4000 to 11999.
  const std::int64_t sectorNS = CoordToSector(ns), sectorWE = CoordToSector(we);
  CopyBox(InclusiveBox(sectorNS * 8000 - 4000, sectorNS * 8000 + 3999, sectorWE * 8000 - 4000,
                       sectorWE * 8000 + 3999),
          target, nullptr, false);
}

TqvRWXBox TqvQuery::ZoneBox(std::int32_t ns, std::int32_t we) const {
  const std::int64_t sectorNS = CoordToSector(ns), sectorWE = CoordToSector(we);
  // Half the zone's width in units. With width 3 it is 12000, so the zone around sector 0 runs
  // from -12000 to 11999, which is exactly sectors -1 to 1; with width 5 it is 20000.
  const std::int64_t half = static_cast<std::int64_t>(width_) * 4000;
  return InclusiveBox(sectorNS * 8000 - half, sectorNS * 8000 + half - 1, sectorWE * 8000 - half,
                      sectorWE * 8000 + half - 1);
}

// Must use the same box as CopyZoneTo, or the room check would judge a different set than is then
// copied. Each object is held against the target as it stands before the copy.
std::size_t TqvQuery::ZoneObjectsTaken(std::int32_t ns, std::int32_t we, const TqvRWXCollection& target) const {
  if (survey_ == nullptr) return 0;
  const TqvRWXBox box = ZoneBox(ns, we);
  std::size_t taken = 0;
  for (int i = 0; i < survey_->Count(); ++i)
    if (const TqvRWX* object = survey_->ObjectAt(i);
        object != nullptr && !box.Excludes(*object) && target.WouldTake(*object))
      ++taken;
  return taken;
}

void TqvQuery::CopyZoneTo(std::int32_t ns, std::int32_t we, TqvRWXCollection* target) {
  CopyBox(ZoneBox(ns, we), target, nullptr, false);
}

void TqvQuery::CopyZoneFilteredTo(std::int32_t ns, std::int32_t we, const TqvRWXFilter* filter,
                                  TqvRWXCollection* target) {
  CopyBox(ZoneBox(ns, we), target, filter, true);
}

}  // namespace qv
