/*
 * Reads the world, place and heading out of a browser window's caption and ties browser titles to
 * universes. Language files supply a browser's titles and caption formats; a format is cut into
 * the fixed text between its places, and captions are matched against those pieces. The collection
 * gathers the titles of its browsers in one shared list. Folders must be added before the titles
 * file is applied, because lines with a title not yet in that list are dropped. ReadBrowserCaption
 * offers the first window's caption to the browsers in turn until one can read it.
 */
#include "people/browser_collection.h"

#include <exception>
#include <memory>
#include <unordered_map>

#include "core/dir_list.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/text_file.h"
#include "platform/desktop/window_enumeration.h"

namespace qv {

namespace {

// Class names and titles are read into buffers of this size.
constexpr std::size_t kWindowTextLimit = 100;

// Heading words and their yaw in degrees (counter-clockwise from north).
struct HeadingWord {
  const char* word;
  // Kept as text because ReadBrowserCaption appends it to the place as it stands.
  const char* degrees;
};
constexpr HeadingWord kHeadings[] = {{"N", "0"},   {"NW", "45"},  {"W", "90"},  {"SW", "135"},
                                     {"S", "180"}, {"SE", "225"}, {"E", "270"}, {"NE", "315"}};

// Returns null for a word outside the table, which ParseCaption takes as a caption of some other
// format.
const char* HeadingDegrees(const std::string& word) {
  std::string upper = UpperCase(word);
  for (const HeadingWord& h : kHeadings)
    if (upper == h.word) return h.degrees;
  return nullptr;
}

// A number followed by exactly one of the two suffixes (upper-cased first).
bool IsCoordinateWord(const std::string& word, char positive, char negative) {
  // "10n" becomes "10N" and leaves "N" once the number is cut, which passes for the pair N and S;
  // "10NW" leaves two letters and fails. The value itself is not used.
  std::string rest = UpperCase(word);
  double value = 0;
  if (!CutLeadingNumber(rest, value)) return false;
  return rest.size() == 1 && (rest[0] == positive || rest[0] == negative);
}

// On failure the lines stay as they were and problem holds the reason for the caller's log line.
bool ReadLines(const std::string& file, TStringList& lines, std::string& problem) {
  std::string text;
  if (!ReadTextFile(file, text, &problem)) return false;
  lines.SetText(text);
  return true;
}

}  // namespace

// ---- TqvBrowserCap ---------------------------------------------------------------------

void TqvBrowserCap::ParseMessages(const TStringList& lines) {
  try {
    for (int i = 0; i < lines.Count(); ++i) {
      // Tabs count as spaces, so a number followed by a tab splits like one followed by a space. A
      // line that does not start with a number yields 0 and is passed over.
      std::string line = Trim(ReplaceAll(lines[i], "\t", " "));
      std::string text, number;
      SplitAtFirst(line, " ", text, number, 1);
      switch (StrToIntDef(number, 0)) {
        case 45: Message45 = text; break;
        case 46: Message46 = text; break;
        case 163: Message163 = text; break;
        default: break;
      }
    }
    // Needed even when no line carried number 46: LoadCaptions may have preset Message46 from the
    // default language, and this call cuts it into Pieces.
    SetMessage46(Message46);
  } catch (const std::exception&) {
  }
}

// Cuts the format at its first four "%s" into five pieces. "%s - %s at %s facing %s" gives "", " -
// ", " at ", " facing " and "". Set the format through here, since assigning Message46 alone
// leaves Pieces and layout_ stale.
void TqvBrowserCap::SetMessage46(const std::string& text) {
  Message46 = text;
  std::string rest = text;
  int found = 0;
  for (int k = 0; k < 4; ++k) {
    std::size_t p = rest.find("%s");
    if (p == std::string::npos) {
      Pieces[k] = rest;
      rest.clear();
      continue;
    }
    Pieces[k] = rest.substr(0, p);
    rest = rest.substr(p + 2);
    ++found;
  }
  Pieces[4] = rest;
  // A format with fewer than four places cannot be told apart from its
  // captions; such a layout reads none.
  layout_ = found == 4;
}

// Strips the known text from both ends, then works backwards from the heading to the place, so a
// world title may itself contain a separator. With title "B" and the pieces "", " - ", " at ", "
// facing ", "", the caption "B - Alpha at 10N 5W facing NW" gives heading "45", place "10N 5W" and
// world "Alpha".
bool TqvBrowserCap::ParseCaption(const std::string& caption, std::string& browserTitle, std::string& heading,
                                 std::string& place, std::string& worldTitle) const {
  if (!layout_) return false;
  const std::string start = Pieces[0] + Message163 + Pieces[1];
  if (!StartsStr(start, caption) || caption.size() <= start.size()) return false;
  std::string text = caption.substr(start.size());
  if (!Pieces[4].empty()) {
    if (!EndsStr(Pieces[4], text) || text.size() <= Pieces[4].size()) return false;
    text.resize(text.size() - Pieces[4].size());
  }

  std::string word;
  SplitAtLast(text, Pieces[3], word, text, 0);
  const char* degrees = HeadingDegrees(word);
  if (degrees == nullptr) return false;

  std::string placeText;
  // Message45 may stand where the coordinates would be and then means the origin. The size test
  // demands at least one character of world title before it and the separator.
  if (!Message45.empty() && EndsStr(Message45, text) && text.size() > Message45.size() + Pieces[2].size()) {
    text.resize(text.size() - Message45.size());
    if (!EndsStr(Pieces[2], text)) return false;
    text.resize(text.size() - Pieces[2].size());
    placeText = "0N 0W";
  } else {
    std::string westEast, northSouth;
    // West or east is split off first because it stands last: "Alpha at 10N 5W" loses "5W", then
    // "10N", and "Alpha" remains.
    SplitAtLast(text, " ", westEast, text, 0);
    SplitAtLast(text, Pieces[2], northSouth, text, 0);
    if (!IsCoordinateWord(westEast, 'W', 'E') || !IsCoordinateWord(northSouth, 'N', 'S')) return false;
    placeText = northSouth + " " + westEast;
  }
  // The results are written only here, after the last check, so a caption that does not fit leaves
  // the caller's strings alone and the next language can be tried.
  browserTitle = Message163;
  heading = degrees;
  place = placeText;
  worldTitle = text;
  return true;
}

// ---- TqvBrowser ------------------------------------------------------------------------

void TqvBrowser::Log(const std::string& text) const {
  if (OnLog) OnLog(text);
}

// File names are appended to Folder directly, so it has to end in a separator. Changing the folder
// reloads its languages at once.
void TqvBrowser::SetFolder(const std::string& folder) {
  Folder = NormalizeDirPath(Trim(folder));
  IniFile = Folder + "Aworld.ini";
  Captions.Clear();
  LoadCaptions();
}

// Rebuilds the languages from disk and returns how many were kept. The default language is read
// first because the others borrow from it whatever their own files lack.
int TqvBrowser::LoadCaptions() {
  Captions.Clear();
  Titles.Clear();
  DefaultTitle.clear();
  Default45.clear();
  Default46.clear();
  CurrentTitle.clear();
  CurrentFile.clear();

  const std::string messages = NormalizeDirPath(ResolvePathCase(Folder + "Messages"));
  TStringList all;
  ListFilesOldestFirst(messages, all);
  TStringList kept;
  for (int i = 0; i < all.Count(); ++i) {
    // Files from deeper folders or with another extension are left out.
    if (SameText(ExtractParentDir(all[i]), messages) && SameText(ExtractFileExt(all[i]), LanguageExt))
      kept.Add(all[i]);
  }

  auto addTitle = [this](const std::string& title) {
    if (Titles.IndexOf(title) < 0) Titles.Add(title);
  };
  auto load = [this](const std::string& file, TqvBrowserCap& cap) {
    TStringList lines;
    std::string problem;
    if (!ReadLines(file, lines, problem)) {
      Log("Browser language file " + file + " " + problem);
      return false;
    }
    cap.FileName = file;
    cap.ParseMessages(lines);
    // The language is kept even so: its title still counts, but its ParseCaption refuses any
    // caption.
    if (!cap.HasLayout()) {
      Log("Browser language file " + file + ": message 46 \"" + cap.Message46 +
          "\" lacks its four %s; its window titles cannot be read");
    }
    return true;
  };

  int defaultIndex = -1;
  for (int i = 0; i < kept.Count(); ++i) {
    if (SameText(ExtractFileBody(kept[i]), "Default")) {
      defaultIndex = i;
      break;
    }
  }
  if (defaultIndex >= 0) {
    auto cap = std::make_unique<TqvBrowserCap>();
    if (load(kept[defaultIndex], *cap)) {
      DefaultTitle = cap->Message163;
      Default45 = cap->Message45;
      Default46 = cap->Message46;
      CurrentTitle = cap->Message163;
      CurrentFile = cap->FileName;
      addTitle(cap->Message163);
      // The name is copied out before the call because argument order is unspecified: with
      // release() evaluated first, cap would already be null.
      std::string body = ExtractFileBody(cap->FileName);
      Captions.AddObject(body, cap.release());
    }
  }
  for (int i = 0; i < kept.Count(); ++i) {
    if (i == defaultIndex) continue;
    auto cap = std::make_unique<TqvBrowserCap>();
    // Presets that the file's own lines overwrite, so a message missing from the file keeps the
    // default language's text.
    cap->Message163 = DefaultTitle;
    cap->Message45 = Default45;
    cap->Message46 = Default46;
    if (!load(kept[i], *cap)) continue;
    addTitle(cap->Message163);
    std::string body = ExtractFileBody(cap->FileName);
    Captions.AddObject(body, cap.release());
  }

  for (int i = 0; i < Captions.Count(); ++i) {
    TqvBrowserCap* cap = Captions.ObjectAs<TqvBrowserCap>(i);
    if (cap->Message163.empty()) cap->Message163 = DefaultTitle;
    if (!SameText(cap->Message163, DefaultTitle)) {
      // The first title that differs from the default replaces it; after that only a shorter file
      // name wins, and a tie keeps the earlier one. "French" followed by "Dutch" ends with
      // "Dutch", 5 letters against 6.
      if (CurrentTitle == DefaultTitle) {
        CurrentTitle = cap->Message163;
        CurrentFile = cap->FileName;
      } else if (ExtractFileBody(cap->FileName).size() < ExtractFileBody(CurrentFile).size()) {
        CurrentTitle = cap->Message163;
        CurrentFile = cap->FileName;
      }
    }
    if (cap->Message45.empty()) cap->Message45 = Default45;
    // A line with the number but no text wipes the preset, so the default is put back here,
    // through the setter so that Pieces and layout_ follow.
    if (cap->Message46.empty()) cap->SetMessage46(Default46);
  }
  return Captions.Count();
}

// The first language that can read the caption wins, so the order of Captions decides when several
// would fit.
bool TqvBrowser::ParseCaption(const std::string& caption, std::string& browserTitle, std::string& heading,
                              std::string& place, std::string& worldTitle) const {
  for (int i = 0; i < Captions.Count(); ++i) {
    if (Captions.ObjectAs<TqvBrowserCap>(i)->ParseCaption(caption, browserTitle, heading, place, worldTitle))
      return true;
  }
  return false;
}

// ---- window titles ---------------------------------------------------------------------

void EnumerateWindowTitles(const std::string& className, TStringList& list, const TWindowEnumerator& windows) {
  // The windows keep the enumerator's order, which matters because ReadBrowserCaption looks only
  // at the first title.
  list.Clear();
  for (const TDesktopWindow& window : windows.TopLevelWindows()) {
    if (SameText(window.ClassName.substr(0, kWindowTextLimit), className))
      list.Add(window.Title.substr(0, kWindowTextLimit));
  }
}

// ---- TqvBrowserCollection --------------------------------------------------------------

TqvBrowserCollection::TqvBrowserCollection(std::string windowClass) : WindowClass(std::move(windowClass)) {}

void TqvBrowserCollection::Log(const std::string& text) const {
  if (OnLog) OnLog(text);
}

// Tries the given file, then the one remembered from an earlier call. Finding neither returns
// false without a log line; a file that exists but cannot be read is logged.
bool TqvBrowserCollection::PickFile(const std::string& file, std::string& remembered, std::string& bytes,
                                    const char* what) {
  std::string path = ResolvePathCase(NativePath(file));
  if (!FileExists(path)) {
    path = remembered.empty() ? std::string() : ResolvePathCase(NativePath(remembered));
    if (path.empty() || !FileExists(path)) return false;
  }
  // Remembered before reading, so a file that fails now is tried again by a later call whose own
  // file is missing.
  remembered = path;
  std::string problem;
  if (!ReadTextFile(path, bytes, &problem)) {
    Log(std::string(what) + " " + path + " " + problem);
    return false;
  }
  return true;
}

void TqvBrowserCollection::LoadBrowserPaths(const std::string& file) {
  std::string bytes;
  if (!PickFile(file, PathsFile, bytes, "Browser paths file")) return;
  TStringList lines;
  lines.SetText(bytes);
  for (int i = 0; i < lines.Count(); ++i) {
    // A blank line would name the root folder.
    if (Trim(lines[i]).empty()) continue;
    AddBrowserFolder(lines[i]);
  }
}

void TqvBrowserCollection::AddBrowserFolder(const std::string& folder) {
  try {
    std::string text = Trim(folder);
    if (text.empty()) return;
    // A relative folder is taken from the program's folder when that is known; otherwise the path
    // is resolved by itself.
    std::string path = programPath_.empty() || IsAbsolutePath(text)
                           ? ResolvePathCase(CanonicalizePath(NativePath(text)))
                           : ResolveInputPath(programPath_, text);
    std::string dir = NormalizeDirPath(path);
    if (!FileExists(ResolvePathCase(dir + "Aworld.ini"))) {
      Log("Browser folder " + text + " holds no Aworld.ini; left out");
      return;
    }
    // Runs backwards so that deleting does not shift the entries still to be checked. The old
    // entry goes before the folder is read again, so a folder that has lost its language files
    // leaves the list.
    for (int i = Browsers.Count() - 1; i >= 0; --i) {
      if (SameText(Browsers[i], dir)) Browsers.Delete(i);
    }
    auto browser = std::make_unique<TqvBrowser>();
    // Has to come before SetFolder, which already logs language files it cannot read.
    browser->OnLog = OnLog;
    browser->SetFolder(dir);
    if (browser->Captions.Count() == 0) {
      Log("Browser folder " + text + " holds no language file; left out");
      return;
    }
    for (int i = 0; i < browser->Titles.Count(); ++i) AddTitle(browser->Titles[i]);
    Browsers.AddObject(dir, browser.release());
  } catch (const std::exception& e) {
    // Caught for each folder, so one that fails does not stop LoadBrowserPaths from adding the
    // rest.
    Log("Browser folder " + folder + " left out: " + e.what());
  }
}

// Without a readable file the lines kept by the last ApplyTitles are applied again, which leaves
// known titles with their universes.
void TqvBrowserCollection::LoadBrowserTitles(const std::string& file) {
  std::string bytes;
  if (PickFile(file, TitlesFile, bytes, "Browser titles file")) TitleFileLines.SetText(bytes);
  ApplyTitles();
}

void TqvBrowserCollection::AddTitle(const std::string& title) {
  // A title already listed keeps its entry and the universe set on it, so several browsers can
  // share one.
  if (TitleList.IndexOf(title) >= 0) return;
  TitleList.AddObject(title, new TqvBrowserTitle());
}

int TqvBrowserCollection::FindTitle(const std::string& title) const { return TitleList.IndexOf(title); }

// Starts from blank universes, so a title that no line names ends up without one. When two lines
// name the same title the later line counts.
void TqvBrowserCollection::ApplyTitles() {
  std::unordered_map<std::string, int> byTitle;
  for (int i = 0; i < TitleList.Count(); ++i) {
    TitleList.ObjectAs<TqvBrowserTitle>(i)->Universe.clear();
    byTitle[UpperCase(TitleList[i])] = i;  // the last of equal titles
  }
  int unknown = 0;
  std::string firstUnknown;
  for (int i = 0; i < TitleFileLines.Count(); ++i) {
    if (Trim(TitleFileLines[i]).empty()) continue;
    std::string title, universe;
    // Only the first comma splits: "U1,Title, Two" gives universe "U1" and title "Title, Two". A
    // universe name therefore cannot contain a comma.
    SplitAtFirst(TitleFileLines[i], ",", title, universe, 1);
    auto found = byTitle.find(UpperCase(title));
    if (found == byTitle.end()) {
      // Only counted here, so a file with many unknown titles makes one log line, not one for
      // each.
      if (unknown++ == 0) firstUnknown = title;
      continue;
    }
    TitleList.ObjectAs<TqvBrowserTitle>(found->second)->Universe = universe;
  }
  if (unknown > 0) {
    Log(Format("Browser titles file %s: %d lines name a title no browser language has (first: \"%s\"); dropped",
               TitlesFile, unknown, firstUnknown));
  }
  // The lines are rebuilt in the file's own form, universe first, so they can be applied again.
  // Titles without a universe get a line that starts with the comma, and unknown titles are gone.
  TitleFileLines.Clear();
  for (int i = 0; i < TitleList.Count(); ++i)
    TitleFileLines.Add(TitleList.ObjectAs<TqvBrowserTitle>(i)->Universe + "," + TitleList[i]);
}

// An empty result means either an unknown title or a title without a universe.
std::string TqvBrowserCollection::UniverseForTitle(const std::string& title) const {
  int index = FindTitle(title);
  return index < 0 ? std::string() : TitleList.ObjectAs<TqvBrowserTitle>(index)->Universe;
}

// An empty universe lists the titles that have none assigned.
void TqvBrowserCollection::TitlesForUniverse(const std::string& universe, TStringList& list) const {
  list.Clear();
  for (int i = 0; i < TitleList.Count(); ++i)
    if (SameText(TitleList.ObjectAs<TqvBrowserTitle>(i)->Universe, universe)) list.Add(TitleList[i]);
}

// Lists browser folders, grouped in the order of the titles. Only a browser's CurrentTitle is
// compared, so a match on another of its languages does not count.
void TqvBrowserCollection::BrowsersForUniverse(const std::string& universe, TStringList& list) const {
  TStringList titles;
  TitlesForUniverse(universe, titles);
  list.Clear();
  for (int t = 0; t < titles.Count(); ++t) {
    for (int b = 0; b < Browsers.Count(); ++b)
      if (SameText(Browsers.ObjectAs<TqvBrowser>(b)->CurrentTitle, titles[t])) list.Add(Browsers[b]);
  }
}

bool TqvBrowserCollection::ReadBrowserCaption(std::string& browserTitle, std::string& worldTitle,
                                              std::string& placeText) {
  // An enumerator set on the collection takes the place of the system's own.
  EnumerateWindowTitles(WindowClass, WindowTitles, windows_ != nullptr ? *windows_ : SystemWindowEnumerator());
  if (WindowTitles.Count() == 0) return false;
  std::string title, heading, place, world;
  for (int i = 0; i < Browsers.Count(); ++i) {
    if (Browsers.ObjectAs<TqvBrowser>(i)->ParseCaption(WindowTitles[0], title, heading, place, world)) {
      browserTitle = title;
      worldTitle = world;
      // The place comes first, then the heading in degrees, such as "10N 5W 45".
      placeText = place + " " + heading;
      return true;
    }
  }
  return false;
}

}  // namespace qv
