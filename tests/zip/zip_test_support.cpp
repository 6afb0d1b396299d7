/*
 * Builds and reads archives for the tests, and gives them file tree, failure log and child process
 * helpers. Composing turns each ComposedEntry into a directory item, writes its header and data,
 * adds the item to the directory and writes that directory last. Reading goes the other way: the
 * directory is read first, then each item's offset leads to the local header where unpacking
 * starts. TestArchiver supplies compression and options to both, and for archives on disk it also
 * selects the volume and owns the stream. Random and text data are the same on each run, so
 * expected bytes can be computed again instead of stored.
 */
#include "zip_test_support.h"

#include <unistd.h>

#include <filesystem>
#include <random>
#include <stdexcept>

#include "core/file_io.h"
#include "support/child_process.h"
#include "zip/zip_errors.h"

namespace qvtest {

using namespace qv;

namespace {

// 2024-05-06 10:20:30, the time stamp of composed entries.
constexpr std::uint16_t kDosDate = ((2024 - 1980) << 9) | (5 << 5) | 6;
// DOS time counts seconds in twos, so 15 stands for 30 seconds.
constexpr std::uint16_t kDosTime = (10 << 11) | (20 << 5) | 15;

}  // namespace

// Looks for the end record, starting from the guess that the archive is one file. If it is not
// found but DetectSpanningMode reports a spanned archive, the next round opens the last volume
// again under that mode, three rounds at most. The directory is not read here; the caller does
// that through Dir().
void TestArchiver::OpenForReading(const std::string& fileName) {
  SetFileName(fileName);
  openMode_ = fmOpenRead;
  SetSpanningMode(TZASpanningMode::smNone);
  for (int round = 0; round < 3; ++round) {
    // Manager, stream and volume state are dropped, so a new round keeps nothing but the spanning
    // mode found by the one before.
    dirManager_.reset();
    ReleaseArchiveStream();
    currentVolume_.Reset();
    TZAVolumeNumberInfo last;
    // The end record stands at the end of an archive, hence on its last volume.
    last.SetLast();
    SelectVolume(last);
    dirManager_ = std::make_unique<TZADirManager>(*this, false);
    std::int64_t position = 0;
    const bool found = dirManager_->FindEndRecord(kZipEndRecordSignature, position);
    DetectSpanningMode();
    // A miss with no spanning detected also ends the search, since another round would repeat the
    // same steps. Such a miss is not reported here.
    if (found || SpanningMode() == TZASpanningMode::smNone) break;
  }
}

// Needs OpenForReading first, which sets up the volume state used here.
void TestArchiver::MoveToEntry(const TDirItem& item) {
  const int last = currentVolume_.LastVolumeNumber();
  TZAVolumeNumberInfo volume;
  volume.SetLastVolumeNumber(last);
  const int disk = static_cast<int>(item.DiskNumberStart());
  // The last volume is asked for as the last, not by its number, since in a split archive it can
  // go by a different file name from the others.
  if (disk == last) {
    volume.SetLast();
  } else {
    volume.SetNumber(disk);
  }
  SelectVolume(volume);
  // The offset counts from the start of the entry's own volume, so the volume has to be selected
  // before the seek.
  archiveStream_->Seek(static_cast<std::int64_t>(item.LocalHeaderOffset()));
}

void TestArchiver::StartNew(const std::string& fileName) {
  SetFileName(fileName);
  openMode_ = fmCreate;
  ReleaseArchiveStream();
  currentVolume_.Reset();
  TZAVolumeNumberInfo first;
  first.SetFirst();
  // Name and mode are set before the volume is selected, and the manager is made once there is a
  // volume to work on.
  SelectVolume(first);
  dirManager_ = std::make_unique<TZADirManager>(*this, true);
}

namespace {

// A name that ends in "/" makes a folder, whatever level or data the entry gives: stored, never
// flagged as encrypted, CRC 0. For a file, level 0 means stored and any other level deflated.
TDirItem NewItem(const ComposedEntry& e, bool oem) {
  const bool folder = !e.name.empty() && e.name.back() == '/';
  TDirItem item;
  item.FileName = e.name;
  item.Password = e.password;
  item.CompressionMode = folder ? 0 : e.level;
  item.Header.Method = (folder || e.level == 0) ? kZipMethodStored : kZipMethodDeflated;
  item.Header.VersionMadeBy = item.Header.VersionNeeded = ZipEntryVersion(false, oem);
  item.Header.Flags = folder ? kZipFlagFolder : (e.password.empty() ? 0 : kZipFlagEncrypted);
  item.Header.Date = kDosDate;
  item.Header.Time = kDosTime;
  // All ones is the start value of a CRC-32; a folder has no data to run through it.
  item.Header.Crc = folder ? 0 : 0xFFFFFFFF;
  item.Header.ExternalAttributes = folder ? faDirectory : faArchive;
  return item;
}

// Local header, data, local header again: one entry into a stream of its own.
void WriteEntry(TestArchiver& archiver, TZAStream& out, TDirItem& item, const std::string& data) {
  const bool oem = archiver.Options().OEMFileNames;
  const bool folder = item.IsFolder();
  // Remembered because the header is written twice: the compressed size is not known until the
  // data has been written.
  const std::int64_t offset = out.Position();
  TZipLocalHeader local = LocalHeaderFor(item, oem);
  local.CompressedSize = 0;
  local.UncompressedSize = folder ? 0 : static_cast<std::uint32_t>(data.size());
  if (!out.WriteText(local.Encode() + EncodeEntryName(item.FileName, oem))) throw std::runtime_error("write");
  // A folder's header is already final, and no data follows it.
  if (folder) return;
  TZAMemoryStream source(data);
  if (!archiver.CompressEntry(source, out, item)) throw std::runtime_error("compress cancelled");
  const std::int64_t end = out.Position();
  out.Seek(offset);
  // Replaces the fixed part of the header alone, from the item as CompressEntry left it; the name
  // behind it stays. The seek back to the end lets the next entry follow the data instead of
  // overwriting it.
  out.WriteText(LocalHeaderFor(item, oem).Encode());
  out.Seek(end);
}

}  // namespace

void ComposeEntries(TestArchiver& archiver, TZADirManager& dir, TZAStream& target,
                    const std::vector<ComposedEntry>& entries, bool useArchiveStream) {
  const bool oem = archiver.Options().OEMFileNames;
  for (const ComposedEntry& e : entries) {
    TDirItem item = NewItem(e, oem);
    if (!useArchiveStream) {
      // Taken before WriteEntry moves the position, so it points at the local header.
      item.SetLocalHeaderOffset(static_cast<std::uint64_t>(target.Position()));
      WriteEntry(archiver, target, item, e.data);
    } else {
      // Each entry is made whole first, then its header is placed on one
      // volume and its data follows wherever room is.
      TZAMemoryStream whole;
      // Made in memory because WriteEntry seeks back to its header, which might by then lie on an
      // earlier volume.
      WriteEntry(archiver, whole, item, e.data);
      const std::string& bytes = whole.Bytes();
      const std::int64_t nameLength = static_cast<std::int64_t>(EncodeEntryName(item.FileName, oem).size());
      // For "a.txt" this is 30 + 5 = 35 bytes, the part that must not be split.
      const std::int64_t headerPart = TZipLocalHeader::kSize + nameLength;
      archiver.WriteSpannedChecked(bytes.data(), headerPart, nullptr, 0);
      // Read after the write, as writing the header may have moved on to a new volume. The
      // position is then just past the header, so taking off its length gives where it starts on
      // that volume.
      item.Header.DiskNumberStart = static_cast<std::uint16_t>(archiver.currentVolume_.VolumeNumber());
      item.SetLocalHeaderOffset(static_cast<std::uint64_t>(archiver.archiveStream_->Position() - headerPart));
      if (static_cast<std::int64_t>(bytes.size()) > headerPart) {
        archiver.WriteSpannedChecked(bytes.data() + headerPart, static_cast<std::int64_t>(bytes.size()) - headerPart,
                                     nullptr, -1);
      }
    }
    dir.Directory().Add(item);
  }
  // Comes after all the entries, because each item's offset and sizes are settled only once its
  // data is written.
  dir.WriteDirectory();
}

std::string ComposeArchive(const std::vector<ComposedEntry>& entries) {
  TestArchiver archiver;
  TZAMemoryStream out;
  TZADirManager dir(archiver, out);
  ComposeEntries(archiver, dir, out, entries);
  return out.Bytes();
}

void ComposeArchiveFile(const std::string& path, const std::vector<ComposedEntry>& entries) {
  TestArchiver archiver;
  TZAFileStream out(path, fmCreate);
  TZADirManager dir(archiver, out);
  ComposeEntries(archiver, dir, out, entries);
}

// Writes each entry as its item declares it: nothing is compressed or checked, so sizes, CRC and
// method may contradict the data. Only the offset is filled in, on the function's own copy of the
// entries.
std::string DeclaredArchive(std::vector<DeclaredEntry> entries) {
  TestArchiver archiver;
  TZAMemoryStream out;
  TZADirManager dir(archiver, out);
  for (DeclaredEntry& e : entries) {
    e.item.SetLocalHeaderOffset(static_cast<std::uint64_t>(out.Position()));
    const TZipLocalHeader local = LocalHeaderFor(e.item, true);
    // Present only when the header announces an extra field; otherwise the announced length and
    // the bytes written would disagree.
    const std::string zip64 =
        local.ExtraLength > 0 ? LocalZip64Extra(e.item.UncompressedSize(), e.item.CompressedSize()) : "";
    out.WriteText(local.Encode() + e.item.FileName + zip64 + e.data);
    dir.Directory().Add(e.item);
  }
  dir.WriteDirectory();
  return out.Bytes();
}

std::string OneEntryArchive(const std::string& name, const std::string& entryData, std::uint16_t method,
                            std::uint16_t version, std::uint32_t crc, std::uint32_t compressed,
                            std::uint32_t uncompressed) {
  TDirItem item;
  item.FileName = name;
  item.Header.Method = method;
  item.Header.VersionNeeded = item.Header.VersionMadeBy = version;
  item.Header.Crc = crc;
  item.Header.CompressedSize = compressed;
  item.Header.UncompressedSize = uncompressed;
  item.Header.ExternalAttributes = faArchive;
  return DeclaredArchive({{item, entryData}});
}

// Unpacks each entry in directory order. One that fails stays in the result with ok false and
// whatever data came out, while an exception, such as that for an unreadable directory, goes on to
// the caller.
std::vector<ReadEntry> ReadArchive(const std::string& bytes, const std::string& password) {
  TestArchiver archiver;
  archiver.SetPassword(password);
  TZAMemoryStream in(bytes);
  TZADirManager dir(archiver, in);
  dir.ReadDirectory();
  std::vector<ReadEntry> result;
  for (int i = 0; i < dir.Directory().Count(); ++i) {
    ReadEntry r;
    r.item = dir.Directory().Items(i);
    r.name = r.item.FileName;
    in.Seek(static_cast<std::int64_t>(r.item.LocalHeaderOffset()));
    TZAMemoryStream out;
    r.ok = archiver.DecompressEntry(in, out, r.item);
    r.data = out.Bytes();
    result.push_back(std::move(r));
  }
  return result;
}

std::vector<ReadEntry> ReadArchiveFile(const std::string& path, const std::string& password) {
  TestArchiver archiver;
  archiver.SetPassword(password);
  archiver.OpenForReading(path);
  TZADirManager& dir = archiver.Dir();
  dir.ReadDirectory();
  std::vector<ReadEntry> result;
  for (int i = 0; i < dir.Directory().Count(); ++i) {
    ReadEntry r;
    r.item = dir.Directory().Items(i);
    r.name = r.item.FileName;
    archiver.MoveToEntry(r.item);
    TZAMemoryStream out;
    // The stream is looked up after MoveToEntry, since selecting a volume may have replaced it.
    r.ok = archiver.DecompressEntry(*archiver.archiveStream_, out, r.item);
    r.data = out.Bytes();
    result.push_back(std::move(r));
  }
  return result;
}

std::map<std::string, std::string> TreeOf(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // With a root given without a trailing slash, the keys begin with one: "/a.txt" for a file
    // directly under it.
    const std::string rel = e.path().string().substr(root.size());
    // Asked first, because is_regular_file follows a link and would report its target as a file.
    if (e.is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      std::string bytes;
      ReadFileBytes(e.path().string(), bytes);
      out[rel] = bytes;
    } else {
      // Folders get a trailing slash and no content, so an empty folder differs from an empty
      // file.
      out[rel + "/"] = "";
    }
  }
  return out;
}

// Takes the place of any handler set before. The handler keeps a pointer to this log, which must
// therefore live as long as the archiver may report. The action is left as it came, and lines and
// messages share their indexes.
void FailureLog::Attach(TZABaseArchiver& a) {
  a.OnProcessFileFailure = [this](TZABaseArchiver&, const std::string& name, TZAProcessOperation, int native, int,
                                  const std::string& message, TZAAction&) {
    lines.push_back(name + " " + std::to_string(native));
    messages.push_back(message);
  };
}

// An empty result means that the tool is missing or cannot be run, which lets a test skip itself.
std::string ToolPath(const std::string& name) {
  const std::string path = "/usr/bin/" + name;
  return ::access(path.c_str(), X_OK) == 0 ? path : std::string();
}

int RunTool(const std::vector<std::string>& args, const std::string& cwd, std::string* out, int timeoutMs) {
  // env changes to cwd for the child alone, so the test's own working directory stays as it is.
  std::vector<std::string> all = {"-C", cwd};
  all.insert(all.end(), args.begin(), args.end());
  std::string stdoutText, stderrText;
  const int status = RunProgram("/usr/bin/env", all, &stdoutText, &stderrText, timeoutMs);
  // Standard error follows all of standard output, so the text does not show how the two were
  // interleaved.
  if (out != nullptr) *out = stdoutText + stderrText;
  return status;
}

std::string PythonPath() { return ToolPath("python3"); }

// The arguments reach the script from sys.argv[1] on. Check PythonPath() first: when it is empty,
// there is no program to run.
int RunPython(const std::string& code, const std::vector<std::string>& args, const std::string& cwd,
              std::string* out) {
  std::vector<std::string> all = {PythonPath(), "-c", code};
  all.insert(all.end(), args.begin(), args.end());
  return RunTool(all, cwd, out);
}

// The output of mt19937 is fixed by the C++ standard, so a seed gives the same bytes on each
// platform.
std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// Strings together ever longer beginnings of the line, starting again at one character after the
// full line: six bytes give "TThThe". The text repeats enough to compress well, and a shorter
// result is always the beginning of a longer one.
std::string TextBytes(std::size_t size) {
  static const std::string kLine = "The crew keeps its archives small; every line repeats a little. 0123456789\r\n";
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; out.size() < size; ++i) out += kLine.substr(0, (i % kLine.size()) + 1);
  out.resize(size);
  return out;
}

}  // namespace qvtest
