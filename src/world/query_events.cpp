// The survey's side of the world's deliveries: the cells of a query, live
// update from object events, cell-scan blocks, delete-all, the emptied world,
// and the sector files. Nothing here throws: a delivery must never unwind
// through the SDK, so file troubles become notes.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "core/dates.h"
#include "core/dir_list.h"
#include "core/file_io.h"
#include "core/folder_walk.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/text.h"
#include "core/text_file.h"
#include "link/db_com_in.h"
#include "platform/aw/aw.h"
#include "world/query.h"
#include "world/rwx.h"
#include "world/rwx_collection.h"
#include "world/sectors.h"

namespace qv {

// ---- cells of a query ---------------------------------------------------------------------------

bool TqvQuery::TablePosition(std::int32_t sectorNS, std::int32_t sectorWE, int& i, int& j) const {
  const std::int64_t dNS = static_cast<std::int64_t>(sectorNS) - GetCentreSectorNS();
  const std::int64_t dWE = static_cast<std::int64_t>(sectorWE) - GetCentreSectorWE();
  i = static_cast<int>(dNS + 2);
  j = static_cast<int>(dWE + 2);
  return dNS >= -radius_ && dNS <= radius_ && dWE >= -radius_ && dWE <= radius_;
}

void TqvQuery::OnCellBegin(int instance, std::int32_t cellNS, std::int32_t cellWE, int, std::int32_t sequence) {
  if (instance != instance_ || activity_ != kQueryAwaited || eventsBlocked_ || survey_ == nullptr) return;
  const std::int32_t sectorNS = SectorFromCell(cellNS), sectorWE = SectorFromCell(cellWE);
  bool missing = false;
  if (cellsFinished_ == 0 || sectorNS != fillSectorNS_ || sectorWE != fillSectorWE_) {
    if (cellsFinished_ > 0) SaveFilledSectorIfChanged();
    fillSectorNS_ = sectorNS;
    fillSectorWE_ = sectorWE;
    fillNotedSequence_ = CollectionSequence(sectorNS, sectorWE, missing);
  }
  cellNS_ = cellNS;
  cellWE_ = cellWE;
  cellSectorNS_ = sectorNS;
  cellSectorWE_ = sectorWE;
  cellOutside_ = !TablePosition(sectorNS, sectorWE, cellI_, cellJ_);
  if (cellOutside_) return;
  cellSequence_ = sequence;
  // The world lists the cell again: what the collection held of it is old.
  if (CollectionSequence(sectorNS, sectorWE, missing) != 0 || missing) survey_->DeleteCell(cellNS, cellWE);
}

void TqvQuery::OnCellObject(int instance, const TqvRWX& object) {
  if (activity_ == kScanAwaited) {
    if (instance != scanInstance_) return;
    if (static_cast<int>(scanBuffer_.size()) >= kMaxScanObjects) {
      if (!scanOverflowNoted_)
        Note(Format("A cell-scan block brought more than %d objects; the rest are left out", kMaxScanObjects));
      scanOverflowNoted_ = true;
      return;
    }
    scanBuffer_.push_back(object.Clone());
    return;
  }
  if (instance != instance_ || activity_ != kQueryAwaited || eventsBlocked_ || cellOutside_ || survey_ == nullptr)
    return;
  if (survey_->AddCopy(&object)) survey_->AddToSectorStats(object);
}

void TqvQuery::OnCellEnd(int instance, std::int32_t, std::int32_t, std::int32_t) {
  if (instance != instance_ || activity_ != kQueryAwaited || eventsBlocked_ || cellOutside_ || survey_ == nullptr)
    return;
  sequences_[cellI_][cellJ_] = cellSequence_;
  survey_->SetSectorSequence(cellSectorNS_, cellSectorWE_, cellSequence_);
  ++cellsFinished_;
}

// ---- live update --------------------------------------------------------------------------------

void TqvQuery::OnObjectAdd(int instance, int session, std::int32_t cellNS, std::int32_t cellWE, int size,
                           std::int32_t sequence, int objectSession, const TqvRWX& object) {
  if (!live_ || eventsBlocked_ || instance != instance_ || survey_ == nullptr) return;
  if (survey_->AddCopy(&object)) survey_->AddToSectorStats(object);
  int i = 0, j = 0;
  if (TablePosition(object.GetSectorNS(), object.GetSectorWE(), i, j)) {
    sequences_[i][j] = sequence;
    survey_->SetSectorSequence(object.GetSectorNS(), object.GetSectorWE(), sequence);
  }
  if (OnObjectAdded) OnObjectAdded(instance, session, cellNS, cellWE, size, sequence, objectSession, object.Clone());
}

void TqvQuery::OnObjectDelete(int instance, int session, std::int32_t cellNS, std::int32_t cellWE, int size,
                              std::int32_t sequence, int objectSession, std::int32_t number) {
  if (!live_ || eventsBlocked_ || instance != instance_ || survey_ == nullptr) return;
  std::unique_ptr<TqvRWX> gone;
  if (OnObjectDeleted)
    gone = survey_->ExtractCopyByKey(cellNS, cellWE, number);
  else
    survey_->DeleteByKey(cellNS, cellWE, number);
  survey_->RecountCell(cellNS, cellWE);
  const std::int32_t sectorNS = SectorFromCell(cellNS), sectorWE = SectorFromCell(cellWE);
  int i = 0, j = 0;
  if (TablePosition(sectorNS, sectorWE, i, j)) {
    sequences_[i][j] = sequence;
    survey_->SetSectorSequence(sectorNS, sectorWE, sequence);
  }
  if (OnObjectDeleted && gone)
    OnObjectDeleted(instance, session, cellNS, cellWE, size, sequence, objectSession, std::move(gone));
}

// ---- cell scans -----------------------------------------------------------------------------------

bool TqvQuery::StartCellScan(int instance, std::int32_t cellNS, std::int32_t cellWE) {
  scanInstance_ = instance;
  scanIterator_ = MakeLongFromWords(cellWE, cellNS);
  scanStart_ = scanIterator_;
  scanBuffer_.clear();
  scanOverflowNoted_ = false;
  scanRequested_ = true;
  wake_();
  return true;
}

std::int32_t TqvQuery::GetScanStartCellNS() const {
  std::int32_t high = 0, low = 0;
  SplitLongToWords(scanStart_, high, low);
  return low;
}

std::int32_t TqvQuery::GetScanStartCellWE() const {
  std::int32_t high = 0, low = 0;
  SplitLongToWords(scanStart_, high, low);
  return high;
}

int TqvQuery::ScanNextCells() {
  // A query result is awaited: the block waits for a later tick.
  if (activity_ != kIdle && activity_ != kScanAwaited) return 0;
  scanRequested_ = false;
  activity_ = kScanAwaited;
  wake_();
  requestSentMs_ = CurrentClock().TickMs();
  int result = aw_instance_set(scanInstance_);
  if (result == 0) result = aw_int_set(AW_CELL_ITERATOR, scanIterator_);
  if (result == 0) result = aw_cell_next();
  if (result != 0) {
    // Refused at once: no answer will come.
    Note("The world refused the cell scan: " + IntToStr(result));
    EndCellScan();
  }
  return result;
}

bool TqvQuery::OnScanCellsResult(int resultCode, std::int32_t nextIterator, TqvRWXCollection& collection) {
  scanIterator_ = nextIterator;
  for (const auto& object : scanBuffer_)
    if (collection.AddCopy(object.get())) collection.AddToSectorStats(*object);
  EndCellScan();
  return resultCode == 0;
}

void TqvQuery::EndCellScan() {
  scanBuffer_.clear();
  scanRequested_ = false;
  if (activity_ == kScanAwaited) activity_ = kIdle;
}

// ---- delete-all and the emptied world ------------------------------------------------------------

void TqvQuery::RequestDeleteAllObjects(int instance) {
  deleteAllInstance_ = instance;
  deleteAllRequested_ = true;
  wake_();
}

bool TqvQuery::CancelDeleteAllObjects() {
  const bool pending = deleteAllRequested_;
  deleteAllRequested_ = false;
  return pending;
}

void TqvQuery::AllObjectsGone() {
  if (!started_) return;
  if (survey_) survey_->Clear();
  DeleteSectorFolderFiles();
  keep_ = false;
  Trace("public AllObjectsGone calls pStartQuery");
  pStartQuery(centreNS_, centreWE_, loadNeighbours_);
}

void TqvQuery::DeleteSectorFolderFiles() {
  if (Trim(folder_).empty()) return;
  // A mis-set folder must never cost files the service does not own.
  if (Trim(ObjectsRoot).empty()) {
    Note("Sector-file folder " + folder_ + " not emptied: no objects folder is known");
    return;
  }
  try {
    const std::string line = EmptyServiceFolder("Sector-file", folder_, ObjectsRoot, {}, "the objects folder");
    if (!line.empty()) Note(line);
  } catch (const std::exception& e) {
    Note("Sector-file folder " + folder_ + " not emptied: " + e.what());
  }
}

// ---- sector files ------------------------------------------------------------------------------------

std::string TqvQuery::SectorFilePath(std::int32_t sectorNS, std::int32_t sectorWE) const {
  return ResolvePathCase(NormalizeDirPath(folder_) + FormatSectorFileName(sectorNS, sectorWE));
}

void TqvQuery::SaveFilledSectorIfChanged() {
  bool missing = false;
  if (CollectionSequence(fillSectorNS_, fillSectorWE_, missing) != fillNotedSequence_)
    SaveSectorFile(fillSectorNS_, fillSectorWE_);
}

void TqvQuery::SaveSectorFile(std::int32_t sectorNS, std::int32_t sectorWE) {
  if (Trim(folder_).empty() || survey_ == nullptr) return;
  bool missing = false;
  std::int32_t sequence = CollectionSequence(sectorNS, sectorWE, missing);
  TStringList lines;
  std::string problem;
  for (int i = 0; i < survey_->Count(); ++i) {
    const TqvRWX* object = survey_->ObjectAt(i);
    if (object->GetSectorNS() != sectorNS || object->GetSectorWE() != sectorWE) continue;
    if (problem.empty()) problem = ObjectTextProblem(*object);
    lines.Add(FormatObjectText(*object));
  }
  const std::string path = SectorFilePath(sectorNS, sectorWE);
  if (!problem.empty()) {
    // A file that cannot give an object back must not pass for current: with
    // number 0 the next survey fetches the sector from the world.
    Note("Sector file " + path + " is written with sequence 0: " + problem);
    sequence = 0;
  }
  lines.Insert(0, "#");
  lines.Insert(0, "#World= " + world_);
  lines.Insert(0, "#Date= " + FormatDateTimeYmdHms(VrtNow()) + " VRT");
  lines.Insert(0, IntToStr(sequence));
  // Made and entered from the objects folder by descriptor: a folder of the
  // path swapped for a link gets no folder and no file through it.
  const std::string root = Trim(ObjectsRoot).empty() ? ExtractParentDir(path) : ObjectsRoot;
  const TqvFolderHandle folder = MakeFolderInside(root, ExtractParentDir(path));
  std::string why;
  if (!folder.IsOpen()) {
    why = errno == EXDEV ? "the folder lies outside " + root : "the folder cannot be made";
  } else {
    // As SaveToFile writes a list.
    const std::string text = EncodeTextFile(lines.Text());
    AtomicFileWriter writer;
    if (!writer.OpenAt(folder.Fd(), ExtractFileName(path)) || !writer.Write(text.data(), text.size()) ||
        !writer.Commit())
      why = "Cannot create file \"" + path + "\". " + std::strerror(writer.Error());
  }
  if (!why.empty())
    Note("Sector file " + path + " not written (" + why + "); the sector will be fetched from the world");
}

bool TqvQuery::LoadSectorFile(std::int32_t sectorNS, std::int32_t sectorWE, std::int32_t& sequence) {
  sequence = 0;
  const std::string path = SectorFilePath(sectorNS, sectorWE);
  // Read and touched through the sector folder reached from the objects
  // folder by descriptor: a folder of the path swapped for a link leads to no
  // file (the sector is then fetched, and its writing says where it leads).
  const std::string root = Trim(ObjectsRoot).empty() ? ExtractParentDir(path) : ObjectsRoot;
  std::string entry;
  const TqvFolderHandle folder = OpenFolderInside(root, path, entry);
  struct stat st {};
  if (!folder.IsOpen() || !folder.Stat(entry, st) || S_ISDIR(st.st_mode)) return false;
  try {
    TStringList lines;
    std::string text, why;
    if (!folder.ReadText(entry, text, &why, kMaxSectorFileBytes)) {
      Note("Sector file " + path + " " + why + " and is not read; the sector is fetched from the world");
      return true;
    }
    lines.SetText(text);
    TouchFileAt(folder.Fd(), entry);
    scratch_->Clear();
    TqvObjectRecords records = ReadObjectRecords(lines, 0);
    const auto unread = std::count_if(records.Records.begin(), records.Records.end(),
                                      [](const TqvObjectRecords::Record& r) { return r.Object == nullptr; });
    const bool added = lines.Count() > 0 && scratch_->LoadRecords(std::move(records), true);
    scratch_->NoteProblems("Sector file " + path + ": ", [this](const std::string& line) { Note(line); });
    std::int32_t number = 0;
    const bool numbered = lines.Count() > 0 && TryStrToInt(Trim(lines[0]), number) && number != 0;
    if (!added || !numbered) {
      // Objects of a file whose number does not read would never be replaced by the world's.
      if (added)
        Note("Sector file " + path + ": the first line " + QuotedForReport(lines[0]) +
             " is no sequence number; the sector is fetched from the world");
      scratch_->Clear();
      return true;
    }
    int strays = 0;
    for (int i = 0; i < scratch_->Count(); ++i) {
      const TqvRWX* object = scratch_->ObjectAt(i);
      if (object->GetSectorNS() != sectorNS || object->GetSectorWE() != sectorWE) ++strays;
    }
    // A file that does not give back every object it lists would hide the
    // missing ones behind its sequence: the world, asked with it, never sends
    // them again. Such a file stands for nothing.
    if (strays > 0 || unread > 0) {
      if (strays > 0)
        Note(Format("Sector file %s: %d objects lie outside its sector and are left out; the sector is fetched "
                    "from the world",
                    path, strays));
      else
        Note(Format("Sector file %s: %d records do not read; the sector is fetched from the world", path,
                    static_cast<int>(unread)));
      scratch_->Clear();
      return true;
    }
    for (int i = 0; i < scratch_->Count(); ++i) {
      const TqvRWX* object = scratch_->ObjectAt(i);
      if (survey_->AddCopy(object)) survey_->AddToSectorStats(*object);
    }
    scratch_->Clear();
    sequence = number;
  } catch (const std::exception& e) {
    Note("Sector file " + path + " not read (" + e.what() + "); the sector is fetched from the world");
    scratch_->Clear();
    sequence = 0;
  }
  return true;
}

}  // namespace qv
