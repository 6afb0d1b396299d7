// Local browser tracking. The platform's 3D browser, when it runs on the same
// computer, writes the user's world, position and heading into the title of
// its main window, in a layout that depends on its language file. The
// collection knows the installed browsers (folders holding "Aworld.ini"),
// each language's caption layout (messages 163, 45 and 46 of the ".awm" files
// in "Messages"), which universe each browser title belongs to, and reads the
// running browsers' window titles back into world, place and heading.
#pragma once

#include <functional>
#include <string>

#include "core/string_list.h"

namespace qv {

class TWindowEnumerator;

// One language's caption layout: title, origin text and the caption format
// "piece 0, browser title, piece 1, world title, piece 2, place, piece 3,
// heading, piece 4" cut from message 46 at its four "%s".
class TqvBrowserCap : public TObject {
 public:
  // Reads "<number> <text>" lines (TABs count as blanks): 45, 46 and 163 set
  // their message, other lines are ignored. Messages not in the lines keep
  // what they held before.
  void ParseMessages(const TStringList& lines);
  // Sets message 46 and cuts it into its five pieces.
  void SetMessage46(const std::string& text);
  // Reads a window title of this layout (case-sensitive). On success: the
  // browser title, the heading in degrees counter-clockwise from north ("0",
  // "45" ... "315"), the place ("12.3N 45.6W", or "0N 0W" where the caption
  // shows the origin text) and the world title. False, outputs untouched, otherwise.
  bool ParseCaption(const std::string& caption, std::string& browserTitle, std::string& heading,
                    std::string& place, std::string& worldTitle) const;
  // Message 46 held four "%s": only then can a caption be read.
  bool HasLayout() const { return layout_; }

  std::string FileName;
  std::string Message163;  // the browser title
  std::string Message45;   // the place shown at the origin
  std::string Message46;   // the caption format
  std::string Pieces[5];

 private:
  bool layout_ = false;
};

// One browser installation.
class TqvBrowser : public TObject {
 public:
  // Takes the folder (native, ending with "/"), notes its "Aworld.ini" and
  // loads the caption sets again.
  void SetFolder(const std::string& folder);
  // Loads every ".awm" file directly in "Messages" ("Default" first, whose
  // messages the others inherit) and chooses the current language. Returns
  // the number of caption sets.
  int LoadCaptions();
  // The first caption set that reads the caption.
  bool ParseCaption(const std::string& caption, std::string& browserTitle, std::string& heading,
                    std::string& place, std::string& worldTitle) const;

  std::string Folder;
  std::string IniFile;
  std::string LanguageExt = ".awm";
  TqvOList Captions;  // file name body -> TqvBrowserCap
  TStringList Titles;  // distinct titles of the caption sets
  std::string DefaultTitle, Default45, Default46;
  std::string CurrentTitle;
  std::string CurrentFile;

  std::function<void(const std::string&)> OnLog;

 private:
  void Log(const std::string& text) const;
};

// The universe a browser title belongs to (empty when unmapped).
class TqvBrowserTitle : public TObject {
 public:
  std::string Universe;
};

// The titles (at most 100 characters) of the top-level windows whose class
// name (at most 100 characters) equals className ignoring case; the list is cleared first.
void EnumerateWindowTitles(const std::string& className, TStringList& list, const TWindowEnumerator& windows);

class TqvBrowserCollection {
 public:
  explicit TqvBrowserCollection(std::string windowClass = "Alphaworld");
  TqvBrowserCollection(const TqvBrowserCollection&) = delete;
  TqvBrowserCollection& operator=(const TqvBrowserCollection&) = delete;

  // Relative browser folders are taken from here (the program folder).
  void SetProgramPath(const std::string& dir) { programPath_ = dir; }
  void SetWindowClass(const std::string& name) { WindowClass = name; }
  // The windows to read (nullptr: the system's).
  void SetWindowEnumerator(const TWindowEnumerator* windows) { windows_ = windows; }

  // Every line of the file (or of the file loaded before, when this one does
  // not exist) names a browser folder.
  void LoadBrowserPaths(const std::string& file);
  // Registers the browser in the folder when it holds "Aworld.ini" and a
  // language file; an earlier browser of the same folder is replaced.
  void AddBrowserFolder(const std::string& folder);
  // "universe,title" lines (from the file, or the one loaded before), then ApplyTitles.
  void LoadBrowserTitles(const std::string& file);
  // Maps the titles by the title file lines, then rebuilds those lines from
  // the titles known: lines of unknown titles are dropped.
  void ApplyTitles();
  void AddTitle(const std::string& title);
  std::string UniverseForTitle(const std::string& title) const;
  void TitlesForUniverse(const std::string& universe, TStringList& list) const;
  // The folders of the browsers whose current title belongs to the universe.
  void BrowsersForUniverse(const std::string& universe, TStringList& list) const;
  // Reads the first browser window's title: the browser title, the world
  // title and the place followed by a blank and the heading in degrees.
  bool ReadBrowserCaption(std::string& browserTitle, std::string& worldTitle, std::string& placeText);

  TqvOList Browsers;  // folder -> TqvBrowser
  std::string WindowClass;
  TStringList WindowTitles;
  TqvOList TitleList;  // browser title -> TqvBrowserTitle
  TStringList TitleFileLines;
  std::string PathsFile;
  std::string TitlesFile;

  // Browser files that cannot be used, and why (none installed by default).
  std::function<void(const std::string&)> OnLog;

 private:
  void Log(const std::string& text) const;
  int FindTitle(const std::string& title) const;
  // The file to read: the given one when it exists, else the one remembered.
  bool PickFile(const std::string& file, std::string& remembered, std::string& lines, const char* what);

  std::string programPath_;
  const TWindowEnumerator* windows_ = nullptr;
};

}  // namespace qv
