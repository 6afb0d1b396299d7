#include "world/terrainer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

#include "core/clock.h"
#include "core/dir_list.h"
#include "core/file_io.h"
#include "core/folder_walk.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/text_file.h"
#include "platform/aw/aw.h"
#include "world/rwx.h"

namespace qv {

namespace {

constexpr const char* kElevdumpHeader = "elevdump version 1";

std::int64_t NowMs() { return CurrentClock().TickMs(); }

}  // namespace

TqvTerrainer::TqvTerrainer() {
  for (auto& probe : probes_) probe = TqvLocation::CreateWithDoubles();
}

TqvTerrainer::~TqvTerrainer() { CloseDumpFile(); }

void TqvTerrainer::Note(const std::string& text) const {
  if (OnNote) OnNote(text);
}

void TqvTerrainer::NoteFailure(const std::string& text) const {
  if (OnFailure)
    OnFailure(text);
  else
    Note(text);
}

void TqvTerrainer::Raise(const TqvTerrainError& event, int rc) {
  if (event) event(rc);
}

void TqvTerrainer::SetPageFolder(const std::string& folder) {
  wake_();
  pageFolder_ = Trim(folder).empty() ? std::string() : NormalizeDirPath(Trim(folder));
}

bool TqvTerrainer::IsBusy() const { return awaiting_ || queryPending_ || dumpPending_ || jobKind_ != 0; }

bool TqvTerrainer::CanTrack() const {
  return instance_ != 0 && tracking_ && worldHasTerrain_ && !pageFolder_.empty() && !worldName_.empty();
}

// ---- the tick ---------------------------------------------------------------------------------

bool TqvTerrainer::TickIdle() const {
  if (IsBusy() || !changed_.Empty()) return false;
  if (!CanTrack()) return true;
  return settled_.valid && settled_.area == PageAreaAround(tracked_) && settled_.cacheChanges == cache_.Changes();
}

bool TqvTerrainer::Tick() {
  // One lost answer must not hold the cache or a dump for ever.
  if (awaiting_ && !queryPending_ && !dumpPending_ && NowMs() - sentAtMs_ > kAnswerTimeoutMs) {
    const bool dump = jobKind_ == 2;
    Note(dump ? "terrain dump to " + dumpFileName_ + " had no answer for 30 seconds and was given up"
              : "terrain page " + work_.GetKey() + " had no answer for 30 seconds; its query was given up");
    EndJob();
    Raise(dump ? OnDumpError : OnQueryError, -1);
    if (dump) Raise(OnDumpGivenUp, -1);
  }

  for (int i = 0; i < changed_.Count(); ++i) {
    cache_.DeletePage(cache_.IndexOfKey(changed_[i]));
    DropQueryOf(changed_[i]);
  }
  changed_.Clear();

  RefreshPageCache();

  if (jobKind_ == 1 && queryPending_) {
    queryPending_ = false;
    int rc = aw_instance_set(instance_);
    if (rc == 0) rc = aw_terrain_query(work_.PageX, work_.PageZ, work_.Sequence);
    lastResult_ = rc;
    awaiting_ = rc == 0;
    sentAtMs_ = NowMs();
    if (rc != 0) {
      if (queryRefusal_.Begin(IntToStr(rc)))
        Note(Format("terrain page %s: the world refused its query (reason %d); it is asked for again at every "
                    "tick, and refusals are counted until a page query is taken",
                    work_.GetKey(), rc));
      jobKind_ = 0;
      Raise(OnQueryError, rc);
    } else if (queryRefusal_.End()) {
      Note("terrain page queries are taken again; " + IntToStr(queryRefusal_.Count()) + " were refused");
    }
    return true;
  }
  if (jobKind_ == 2 && dumpPending_) {
    dumpPending_ = false;
    awaiting_ = true;
    nodeThisRound_ = false;
    int rc = aw_instance_set(instance_);
    if (rc == 0) {
      aw_int_set(AW_TERRAIN_PAGE_X, cursorPageX_);
      aw_int_set(AW_TERRAIN_PAGE_Z, cursorPageZ_);
      aw_int_set(AW_TERRAIN_NODE_X, cursorNodeX_);
      aw_int_set(AW_TERRAIN_NODE_Z, cursorNodeZ_);
      aw_int_set(AW_TERRAIN_NODE_SIZE, cursorNodeSize_);
      rc = aw_terrain_next();
    }
    lastResult_ = rc;
    awaiting_ = rc == 0;
    sentAtMs_ = NowMs();
    if (rc != 0) {
      EndJob();
      Raise(OnDumpError, rc);
      Raise(OnDumpGivenUp, rc);
    }
    return true;
  }
  return false;
}

void TqvTerrainer::DropQueryOf(const std::string& key) {
  // Only a page query: a dump dropped here would stay busy with nothing to end it.
  if (jobKind_ == 1 && (queryPending_ || awaiting_) && work_.GetKey() == key) {
    queryPending_ = false;
    awaiting_ = false;
    jobKind_ = 0;
  }
}

void TqvTerrainer::RefreshPageCache() {
  if (IsBusy() || !CanTrack()) return;
  const PageArea area = PageAreaAround(tracked_);
  if (settled_.valid && settled_.area == area && settled_.cacheChanges == cache_.Changes()) return;
  PagesAroundLocation(&tracked_, &needed_, &kept_);
  for (int i = cache_.Count() - 1; i >= 0; --i)
    if (kept_.IndexOf(cache_.KeyAt(i)) < 0) cache_.DeletePage(i);
  missing_.Clear();
  for (int i = 0; i < needed_.Count(); ++i)
    if (cache_.IndexOfKey(needed_[i]) < 0) missing_.Add(needed_[i]);
  // Only a settled area is skipped: a fetch that fails is tried again next tick.
  settled_ = {missing_.Empty(), area, cache_.Changes()};
  if (missing_.Empty()) return;
  std::int32_t pageZ = 0, pageX = 0;
  if (ParsePageKey(missing_[0], pageZ, pageX)) FetchPage(instance_, pageZ, pageFolder_, worldName_, universeName_, pageX);
}

// ---- page queries -----------------------------------------------------------------------------

int TqvTerrainer::FetchPage(int instance, std::int32_t pageZ, const std::string& folder, const std::string& world,
                            const std::string& universe, std::int32_t pageX) {
  wake_();
  if (IsBusy()) {
    Raise(OnQueryError, -2);
    return 0;
  }
  instance_ = instance;
  awaiting_ = false;
  jobKind_ = 1;
  work_.Reset();
  work_.SetPageZ(pageZ);
  work_.SetPageX(pageX);
  SetPageFolder(folder);
  worldName_ = world;
  universeName_ = universe;
  if (const TqvTerrainPage* cached = cache_.FindPage(pageZ, pageX)) {
    work_.CopyFrom(*cached);
  } else {
    ReadPageFile();
  }
  queryPending_ = true;
  return 1;
}

void TqvTerrainer::ReadPageFile() {
  if (pageFolder_.empty()) return;
  const std::string name = PageFileName(work_.GetKey());
  // Read and touched through the page folder reached from the terrain folder
  // by descriptor: a folder of its path swapped for a link leads to no file
  // (the page is then fetched, and its writing says where the folder leads).
  const std::string root = Trim(pageRoot_).empty() ? pageFolder_ : pageRoot_;
  std::string entry;
  const TqvFolderHandle folder = OpenFolderInside(root, name, entry);
  struct stat st {};
  if (!folder.IsOpen() || !folder.Stat(entry, st) || S_ISDIR(st.st_mode)) return;
  TStringList lines;
  std::string text, problem;
  if (!folder.ReadText(entry, text, &problem, kMaxPageFileBytes)) {
    NotePageFileTrouble(name, problem);
    return;
  }
  lines.SetText(text);
  TouchFileAt(folder.Fd(), entry);
  if (lines.Empty()) return;
  std::string rest, head;
  SplitAtFirst(Trim(lines[0]), " ", rest, head, 1);
  const std::int32_t sequence = StrToIntDef(head, 0), stamp = StrToIntDef(rest, 0);
  // Filed under another terrain time stamp, or without a sequence: stale.
  if (sequence <= 0 || stamp <= 0 || stamp != terrainTimestamp_) return;
  // A file that does not hold its page whole (cut short, or a line damaged)
  // would hide the missing cells behind its sequence for ever: it is taken
  // only when its nodes cover the page.
  bool whole = lines.Count() >= 2 && Trim(lines[1]) == kElevdumpHeader;
  std::vector<bool> covered(static_cast<std::size_t>(kTerrainPageCells * kTerrainPageCells), false);
  // A written page is split into nodes that tile it once. A file whose nodes
  // add up to more than the page is damaged, and reading stops there: a line
  // of a few bytes can name 128 x 128 cells, so a file of such lines would
  // otherwise cost the bot seconds however small the file's size limit.
  std::int64_t area = 0;
  TqvPageNode node;
  for (int i = 2; whole && i < lines.Count(); ++i) {
    if (Trim(lines[i]).empty()) continue;
    whole = node.ParseLine(lines[i]) && node.PageX == work_.PageX && node.PageZ == work_.PageZ;
    if (!whole) break;
    area += std::int64_t{node.Size} * node.Size;
    whole = area <= std::int64_t{kTerrainPageCells} * kTerrainPageCells;
    if (!whole) break;
    work_.ApplyNode(node);
    const std::int64_t x0 = std::max<std::int64_t>(0, node.NodeX), z0 = std::max<std::int64_t>(0, node.NodeZ);
    const std::int64_t x1 = std::min<std::int64_t>(kTerrainPageCells, std::int64_t{node.NodeX} + node.Size);
    const std::int64_t z1 = std::min<std::int64_t>(kTerrainPageCells, std::int64_t{node.NodeZ} + node.Size);
    for (std::int64_t x = x0; x < x1; ++x)
      for (std::int64_t z = z0; z < z1; ++z) covered[static_cast<std::size_t>(x * kTerrainPageCells + z)] = true;
  }
  whole = whole && std::all_of(covered.begin(), covered.end(), [](bool c) { return c; });
  if (!whole) {
    work_.Reset();
    NotePageFileTrouble(name, "is damaged");
    return;
  }
  work_.SetSequence(sequence);
}

void TqvTerrainer::NotePageFileTrouble(const std::string& name, const std::string& why) {
  if (pageReadTrouble_.Begin(name + " " + why))
    Note("terrain page file " + name + " " + why + "; the page is fetched whole");
}

void TqvTerrainer::WritePageFile() {
  if (pageFolder_.empty()) return;
  TStringList lines;
  lines.Add(Format("%d %d", work_.Sequence, terrainTimestamp_));
  lines.Add(kElevdumpHeader);
  work_.WriteNodeLines(lines);
  const std::string name = PageFileName(work_.GetKey());
  // Made and entered from the terrain folder by descriptor: a folder of the
  // page's path swapped for a link gets no folder and no file through it.
  const std::string root = Trim(pageRoot_).empty() ? pageFolder_ : pageRoot_;
  const TqvFolderHandle folder = MakeFolderInside(root, pageFolder_);
  const int folderError = folder.IsOpen() ? 0 : errno;
  // As SaveToFile writes a list, with the reason kept for the line.
  const std::string text = EncodeTextFile(lines.Text());
  AtomicFileWriter writer;
  if (!folder.IsOpen() || !writer.OpenAt(folder.Fd(), ExtractFileName(name)) ||
      !writer.Write(text.data(), text.size()) || !writer.Commit()) {
    const std::string reason = folderError == EXDEV ? "its folder lies outside " + root
                                                    : ReadFailureText(folderError != 0 ? folderError : writer.Error());
    if (pageWriteTrouble_.Begin(pageFolder_ + " " + reason))
      Note("cannot write the terrain page file " + name + " (" + reason +
           "); more such failures are counted until a page file is written again");
    return;
  }
  if (pageWriteTrouble_.End())
    Note("terrain page files are written again in " + pageFolder_ + "; " + IntToStr(pageWriteTrouble_.Count()) +
         " could not be written");
}

void TqvTerrainer::OnTerrainData(int instance, std::int32_t pageZ, std::int32_t pageX, std::int32_t nodeX,
                                 std::int32_t nodeZ, int nodeSize, int heightCount, int textureCount,
                                 const TTerrainHeightGrid& heights, const TTerrainTextureGrid& textures) {
  wake_();
  (void)instance;
  if (!awaiting_) return;
  if (jobKind_ == 1) {
    if (pageZ == work_.PageZ && pageX == work_.PageX) work_.StoreNodeBlock(nodeX, nodeZ, textures, heights, nodeSize);
    return;
  }
  if (jobKind_ != 2) return;
  cursorPageX_ = pageX;
  cursorPageZ_ = pageZ;
  cursorNodeX_ = nodeX;
  cursorNodeZ_ = nodeZ;
  cursorNodeSize_ = nodeSize;
  nodeThisRound_ = true;
  if (!dumpFile_ || !dumpFile_->IsOpen()) return;
  const int n = MinInt(nodeSize, kTerrainPageCells);
  std::string textureText, heightText;
  int textureCountOut = textureCount, heightCountOut = heightCount;
  TexturesText(textures, 0, 0, textureText, textureCountOut, n);
  HeightsText(heights, 0, 0, heightText, heightCountOut, n);
  const std::string line = Format("%d %d %d %d %d %d %d %s %s", pageX, pageZ, nodeX, nodeZ, nodeSize / 2,
                                  textureCountOut, heightCountOut, textureText, heightText) +
                           "\r\n";
  if (!dumpFile_->Write(line.data(), line.size())) {
    const int error = dumpFile_->Error();
    Note("cannot write the terrain dump " + dumpFileName_ + " (" + ReadFailureText(error) +
         "); the dump ends without its remaining nodes");
    CloseDumpFile();
    dumpWriteFailed_ = true;
  }
}

void TqvTerrainer::OnTerrainEnd(bool complete, std::int32_t sequence) {
  wake_();
  if (!awaiting_ || jobKind_ != 1) return;
  work_.SetSequence(sequence);
  awaiting_ = false;
  if (!complete) {
    // The rest comes with the next query, asked from the new sequence.
    queryPending_ = true;
    return;
  }
  queryPending_ = false;
  cache_.StorePage(work_);
  WritePageFile();
  // The page came whole: a file of it that could not be taken is not said again.
  pageReadTrouble_.End();
  jobKind_ = 0;
}

int TqvTerrainer::OnTerrainNextResult(int rc) {
  wake_();
  lastResult_ = rc;
  int reported = rc;
  if (awaiting_) {
    if (jobKind_ == 1) {
      if (rc != 0) Raise(OnQueryError, rc);
    } else if (jobKind_ == 2) {
      if (rc != 0) {
        EndJob();
        Raise(OnNodeError, rc);
      } else if (dumpWriteFailed_) {
        // The file misses nodes: the dump ends here, and not as a complete one.
        EndJob();
        Raise(OnDumpError, -1);
        reported = -1;
      } else if (!nodeThisRound_) {
        // Complete: only now does it take the name.
        const bool placed = !dumpFile_ || CommitDumpFile();
        EndJob();
        if (!placed) {
          Raise(OnDumpError, -1);
          reported = -1;
        }
      } else {
        dumpPending_ = true;
      }
    }
  }
  nodeThisRound_ = false;
  return reported;
}

void TqvTerrainer::NoteTerrainChanged(int instance, std::int32_t pageZ, bool whole, std::int32_t pageX) {
  wake_();
  (void)instance;
  if (!tracking_) return;
  // The cache holds a few pages: more changed pages than that are as good as
  // a change of everything, and the list stays short whatever the server sends.
  if (!whole && changed_.Count() >= kMaxChangedPages) whole = true;
  if (whole) {
    cache_.Clear();
    changed_.Clear();
    if (jobKind_ == 1 && (queryPending_ || awaiting_)) {
      queryPending_ = false;
      awaiting_ = false;
      jobKind_ = 0;
    }
    return;
  }
  const std::string key = FormatPageKey(pageZ, pageX);
  if (changed_.IndexOf(key) < 0) changed_.Add(key);
}

// ---- dumps ------------------------------------------------------------------------------------

bool TqvTerrainer::StartDump(const TqvFolderHandle& folder, int folderError, int instance, std::int32_t pageZ,
                             const std::string& extension, const std::string& path, const std::string& world,
                             const std::string& universe, std::int32_t nodeZ, std::int32_t nodeX,
                             std::int32_t pageX, const std::string& entry) {
  if (!BeginDump(instance, pageZ, extension, path, world, universe, nodeZ, nodeX, pageX)) return false;
  if (path.empty()) return true;
  return PlaceDumpFile(folder, folderError, entry);
}

bool TqvTerrainer::BeginDump(int instance, std::int32_t pageZ, const std::string& extension, const std::string& path,
                             const std::string& world, const std::string& universe, std::int32_t nodeZ,
                             std::int32_t nodeX, std::int32_t pageX) {
  wake_();
  if (IsBusy()) {
    Raise(OnDumpError, -2);
    return false;
  }
  CloseDumpFile();
  instance_ = instance;
  awaiting_ = false;
  jobKind_ = 2;
  work_.Reset();
  // The work page holds the dump's start.
  work_.SetPageZ(pageZ);
  work_.SetPageX(pageX);
  cursorPageZ_ = pageZ;
  cursorPageX_ = pageX;
  cursorNodeX_ = nodeX;
  cursorNodeZ_ = nodeZ;
  cursorNodeSize_ = 0;
  worldName_ = world;
  universeName_ = universe;
  dumpPath_ = path;
  dumpExtension_ = extension;
  dumpFileName_.clear();
  dumpPending_ = true;
  dumpWriteFailed_ = false;
  if (!path.empty()) dumpFileName_ = path + extension;
  return true;
}

bool TqvTerrainer::PlaceDumpFile(const TqvFolderHandle& folder, int folderError, const std::string& entry) {
  const bool followed = !entry.empty() && entry != ExtractFileName(dumpFileName_);
  dumpEntry_ = followed ? entry : ExtractFileName(dumpFileName_);
  dumpBackup_ = followed ? ChangeFileExt(entry, ".bac") : ExtractFileName(dumpPath_ + ".bac");
  std::string reason;
  if (!folder.IsOpen()) {
    reason = ReadFailureText(folderError);
  } else {
    dumpFolder_ = std::make_unique<TqvFolderHandle>(folder.OpenPath(""));
    if (!dumpFolder_->IsOpen()) reason = ReadFailureText(errno);
  }
  // Refused now what would stop the dump taking its name at the end.
  if (reason.empty()) reason = DumpRotationProblem();
  if (reason.empty()) {
    const std::string header = std::string(kElevdumpHeader) + "\r\n";
    dumpFile_ = std::make_unique<AtomicFileWriter>();
    if (!dumpFile_->OpenAt(dumpFolder_->Fd(), dumpEntry_) || !dumpFile_->Write(header.data(), header.size()))
      reason = ReadFailureText(dumpFile_->Error());
  }
  if (!reason.empty()) {
    Note("cannot start the terrain dump " + dumpFileName_ + ": the file cannot be put in place (" + reason + ")");
    EndJob();
    Raise(OnDumpError, -1);
    return false;
  }
  return true;
}

std::string TqvTerrainer::DumpRotationProblem() const {
  struct stat st {};
  if (!dumpFolder_->Stat(dumpEntry_, st)) return errno == ENOENT ? std::string() : ReadFailureText(errno);
  // Only a previous dump is kept as the backup: a link, a FIFO or a folder
  // under the name is no dump of ours and is neither followed nor moved.
  if (!S_ISREG(st.st_mode)) return "something else took its name";
  return BackupProblem();
}

std::string TqvTerrainer::BackupProblem() const {
  if (!dumpFolder_->MayDeleteFile(dumpBackup_) && errno != ENOENT) return ReadFailureText(errno);
  return std::string();
}

bool TqvTerrainer::CommitDumpFile() {
  std::string reason;
  struct stat st {};
  // Whatever took the name meanwhile is replaced, never followed; only a
  // regular file is taken for the previous dump, and then only while the
  // backup may still be replaced.
  if (dumpFolder_->Stat(dumpEntry_, st) && S_ISREG(st.st_mode)) reason = BackupProblem();
  if (reason.empty()) {
    std::function<void()> hook;
    if (OnDumpTakingNameForTest) hook = [this] { OnDumpTakingNameForTest(dumpFileName_); };
    // The new dump and the backup take their names as one: a step that fails
    // leaves the name and the backup as they were.
    if (dumpFile_->CommitKeepingPrevious(dumpBackup_, hook)) return true;
    reason = ReadFailureText(dumpFile_->Error());
  }
  dumpFile_->Abort();
  NoteFailure("cannot put the terrain dump " + dumpFileName_ + " in place (" + reason +
              "); the previous dump and its backup are kept");
  return false;
}

void TqvTerrainer::CloseDumpFile() {
  // An unfinished dump's temporary file goes with its writer.
  dumpFile_.reset();
  dumpFolder_.reset();
}

void TqvTerrainer::EndJob() {
  jobKind_ = 0;
  awaiting_ = false;
  queryPending_ = false;
  dumpPending_ = false;
  nodeThisRound_ = false;
  dumpWriteFailed_ = false;
  CloseDumpFile();
}

void TqvTerrainer::CancelJob() {
  wake_();
  if (IsBusy()) Raise(jobKind_ == 2 ? OnDumpError : OnQueryError, -1);
  EndJob();
}

void TqvTerrainer::Reset() {
  wake_();
  CancelJob();
  cache_.Clear();
  work_.Reset();
  work_.SetPageZ(0);
  work_.SetPageX(0);
  needed_.Clear();
  kept_.Clear();
  missing_.Clear();
  changed_.Clear();
  tracked_.Clear();
  pageFolder_.clear();
  worldName_.clear();
  universeName_.clear();
}

// ---- ground heights ---------------------------------------------------------------------------

std::int32_t TqvTerrainer::NodeHeightAt(std::int32_t ns, std::int32_t we, bool& known, std::int32_t offset) const {
  std::int32_t pageZ = 0, offsetZ = 0, pageX = 0, offsetX = 0;
  PointToPageCells(ns, we, pageZ, offsetZ, pageX, offsetX);
  const TqvTerrainPage* page = cache_.FindPage(pageZ, pageX);
  if (page == nullptr) {
    known = false;
    return offset;
  }
  return ClampToInt32(static_cast<std::int64_t>(page->HeightAt(offsetX, offsetZ)) + offset);
}

double TqvTerrainer::GroundHeightAt(double ns, double we, double& middle, bool& known, double offset) const {
  known = true;
  const double cz = std::floor(ns / 1000.0), cx = std::floor(we / 1000.0);
  const double fz = ns / 1000.0 - cz, fx = we / 1000.0 - cx;
  auto corner = [&](double z, double x) {
    return static_cast<double>(NodeHeightAt(ClampToInt32(static_cast<std::int64_t>(z) * 1000),
                                            ClampToInt32(static_cast<std::int64_t>(x) * 1000), known, 0));
  };
  double h00 = corner(cz, cx), h10 = corner(cz + 1, cx), h01 = corner(cz, cx + 1), h11 = corner(cz + 1, cx + 1);
  const auto parity = (static_cast<std::int64_t>(cz) + static_cast<std::int64_t>(cx)) & 1;
  if (parity != 0) {
    middle = (h01 + h10) / 2;
    if (fx + fz > 1)
      h00 = 2 * middle - h11;
    else
      h11 = 2 * middle - h00;
  } else {
    middle = (h00 + h11) / 2;
    if (fz + (1 - fx) > 1)
      h01 = 2 * middle - h10;
    else
      h10 = 2 * middle - h01;
  }
  const double a = h00 + (h01 - h00) * fx;
  const double b = h10 + (h11 - h10) * fx;
  return a + (b - a) * fz + offset;
}

std::int32_t TqvTerrainer::LandingHeightEx(const TqvLocation& location, std::int32_t offset, double& middle,
                                           bool& known) {
  static constexpr double kBearings[4] = {0, 180, 90, -90};  // ahead, back, either side
  const double ns = location.GetNSFloat(), we = location.GetWEFloat(), yaw = location.GetYawFloat();
  const LastLanding& last = lastLanding_;
  if (last.valid && last.ns == ns && last.we == we && last.yaw == yaw && last.offset == offset &&
      last.cacheChanges == cache_.Changes()) {
    middle = last.middle;
    known = last.known;
    return last.height;
  }
  known = true;
  std::int64_t highest = INT64_MIN;
  for (int i = 0; i < 5; ++i) {
    TqvLocation& probe = *probes_[i];
    probe.Assign(&location);
    if (i > 0) probe.MoveAlongHeading(0.25, kBearings[i - 1], 0);
    bool probeKnown = true;
    const double height = GroundHeightAt(probe.GetNSFloat(), probe.GetWEFloat(), middle, probeKnown, offset);
    known = known && probeKnown;
    highest = std::max(highest, Round(height));
  }
  lastLanding_ = {true, ns, we, yaw, offset, cache_.Changes(), ClampToInt32(highest), middle, known};
  return lastLanding_.height;
}

std::int32_t TqvTerrainer::LandingHeight(const TqvLocation& location, std::int32_t offset, bool& known) {
  double middle = 0;
  return LandingHeightEx(location, offset, middle, known);
}

std::int32_t TqvTerrainer::MaxGroundHeight(const TqvLocation& location, std::int32_t offset, bool& known,
                                           int cells) {
  if (cells <= 0) return LandingHeight(location, offset, known);
  cells = std::min(cells, kMaxGroundCells);
  known = true;
  const std::int64_t span = 2 * static_cast<std::int64_t>(cells) - 1;
  const std::int64_t ns0 = location.GetNS() - (cells - 1) * 1000LL, we0 = location.GetWE() - (cells - 1) * 1000LL;
  std::int32_t highest = INT32_MIN;
  for (std::int64_t i = 0; i < span; ++i)
    for (std::int64_t j = 0; j < span; ++j)
      highest = std::max(highest, NodeHeightAt(ClampToInt32(ns0 + i * 1000), ClampToInt32(we0 + j * 1000), known, offset));
  return highest;
}

}  // namespace qv
