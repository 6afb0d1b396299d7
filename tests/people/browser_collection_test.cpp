/*
 * Checks how browser installations are found and how their language files are used to read window
 * captions. A folder becomes a TqvBrowser whose language files supply a title, the text for the
 * origin and a caption layout; the collection joins the titles, maps them to universes through a
 * titles file and reads the caption of a browser window. Folders have to be added before the
 * titles file is loaded, because its lines are matched against the titles already known. The tests
 * build the installations in a temporary folder and stand in for the desktop with FakeWindows.
 */
#include "people/browser_collection.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "core/numbers.h"
#include "core/paths.h"
#include "people/avatars_dat.h"
#include "platform/desktop/window_enumeration.h"
#include "support/temp_dir.h"

namespace qv {
namespace browser_collection_test {
namespace {

// Windows the desktop double shows.
class FakeWindows : public TWindowEnumerator {
 public:
  // The order of the vector matters to the tests, since the collection reads the first matching
  // window.
  std::vector<TDesktopWindow> TopLevelWindows() const override { return windows; }
  std::vector<TDesktopWindow> windows;
};

// Sets a file's modification time to `seconds` after the epoch.
void SetFileTime(const std::string& file, long seconds) {
  // The first entry is the access time and the second the modification time; both get the same
  // value.
  struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimes(file.c_str(), times), 0) << file;
}

// A browser installation as the platform's browser lays it out, in the
// letter case a Windows installation may have: "AWORLD.INI", "messages\".
// Default.awm holds the layout; Deutsch.awm has its own title and origin text
// but no message 46, so it takes Default's.
class BrowserCollectionTest : public ::testing::Test {
 protected:
  // The program path is the base for relative folders such as "Browser1", so it is set before a
  // test adds one. The collection is given a pointer to windows_, which is declared before
  // browsers_ and so outlives it.
  void SetUp() override {
    MakeBrowser("Browser1");
    browsers_.SetProgramPath(dir_.Path());
    browsers_.SetWindowEnumerator(&windows_);
    browsers_.OnLog = [this](const std::string& line) { log_.push_back(line); };
  }

  // The language files mix tab and space after the number, and one line has no number at all. The
  // text file and the file in the subfolder "old" are bait: neither may show up as a language.
  void MakeBrowser(const std::string& folder) {
    dir_.Write(folder + "/AWORLD.INI", "[Settings]\r\n");
    dir_.Write(folder + "/messages/Default.awm",
               "1\tOK\r\n45\tGround Zero\r\n46\t%s - %s at %s facing %s\r\n163\tActive Worlds\r\n");
    dir_.Write(folder + "/messages/Deutsch.AWM", "163 Aktive Welten\r\n45 Nullpunkt\r\nnot a number\r\n");
    dir_.Write(folder + "/messages/readme.txt", "163 Not A Language\r\n");
    dir_.Write(folder + "/messages/old/Klingon.awm", "163 Old Title\r\n");
  }

  TqvBrowser* Browser(int index) { return browsers_.Browsers.ObjectAs<TqvBrowser>(index); }

  qvtest::TempDir dir_;
  FakeWindows windows_;
  TqvBrowserCollection browsers_;
  std::vector<std::string> log_;
};

TEST_F(BrowserCollectionTest, LanguagesOfABrowser) {
  browsers_.AddBrowserFolder("Browser1");
  ASSERT_EQ(browsers_.Browsers.Count(), 1);
  TqvBrowser* b = Browser(0);
  EXPECT_EQ(b->Folder, dir_.Path() + "/Browser1/");
  // IniFile has the fixed spelling "Aworld.ini", whatever case the file has on disk.
  EXPECT_EQ(b->IniFile, b->Folder + "Aworld.ini");
  // Only the ".awm" files directly in the folder, Default first.
  ASSERT_EQ(b->Captions.Count(), 2);
  EXPECT_EQ(b->Captions[0], "Default");
  EXPECT_EQ(b->Captions[1], "Deutsch");
  EXPECT_EQ(b->DefaultTitle, "Active Worlds");
  EXPECT_EQ(b->Default45, "Ground Zero");
  // Deutsch is current because its title differs from Default's.
  EXPECT_EQ(b->CurrentTitle, "Aktive Welten");
  EXPECT_EQ(ExtractFileBody(b->CurrentFile), "Deutsch");
  EXPECT_EQ(b->Titles.CommaText(), "\"Active Worlds\",\"Aktive Welten\"");
  auto* deutsch = b->Captions.ObjectAs<TqvBrowserCap>(1);
  EXPECT_EQ(deutsch->Message45, "Nullpunkt");
  EXPECT_EQ(deutsch->Message46, "%s - %s at %s facing %s");
  EXPECT_EQ(browsers_.TitleList.CommaText(), "\"Active Worlds\",\"Aktive Welten\"");
}

TEST_F(BrowserCollectionTest, CaptionsOfEachLanguage) {
  browsers_.AddBrowserFolder("Browser1");
  struct Case {
    const char* caption;
    bool read;
    const char* browserTitle;
    const char* world;
    const char* place;
    const char* heading;
  };
  // Headings are degrees counted from north through west in steps of 45: N is 0, W 90, S 180, SE
  // 225 and NE 315. In "Meet at Noon at 1S 2E" the last " at " separates world from place, so a
  // world name may contain the separator. The origin text of the language becomes "0N 0W". Titles
  // are compared with letter case, while coordinates and headings also pass in lower case.
  const Case cases[] = {
      {"Active Worlds - Park at 12.3N 45.6W facing SE", true, "Active Worlds", "Park", "12.3N 45.6W", "225"},
      {"Active Worlds - Park at 12.3n 45.6e facing n", true, "Active Worlds", "Park", "12.3n 45.6e", "0"},
      {"Active Worlds - Meet at Noon at 1S 2E facing NE", true, "Active Worlds", "Meet at Noon", "1S 2E", "315"},
      {"Active Worlds - Big Park at Ground Zero facing W", true, "Active Worlds", "Big Park", "0N 0W", "90"},
      // The language without message 46 reads captions in Default's layout.
      {"Aktive Welten - Park at 3N 4W facing S", true, "Aktive Welten", "Park", "3N 4W", "180"},
      {"Aktive Welten - Park at Nullpunkt facing SW", true, "Aktive Welten", "Park", "0N 0W", "135"},
      {"Active Worlds - Park at 12.3N 45.6W facing NNW", false, "", "", "", ""},
      {"Active Worlds - Park at 12.3N 45.6W facing N*NW", false, "", "", "", ""},
      {"Active Worlds - Park at 12.3N 45.6W facing ", false, "", "", "", ""},
      {"Active Worlds - Park at 12.3X 45.6W facing SE", false, "", "", "", ""},
      {"Active Worlds - Park at 12.3N 45.6WW facing SE", false, "", "", "", ""},
      {"Active Worlds - Park at N 45.6W facing SE", false, "", "", "", ""},
      {"active worlds - Park at 12.3N 45.6W facing SE", false, "", "", "", ""},
      {"Active Worlds - ", false, "", "", "", ""},
      {"Active Worlds - at Ground Zero facing E", false, "", "", "", ""},
      {"", false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    // The dashes show whether an output was touched: a caption that cannot be read must leave the
    // four strings as they were.
    std::string title = "-", heading = "-", place = "-", world = "-";
    bool read = Browser(0)->ParseCaption(c.caption, title, heading, place, world);
    EXPECT_EQ(read, c.read) << c.caption;
    if (!c.read) {
      EXPECT_EQ(title + heading + place + world, "----") << c.caption;
      continue;
    }
    EXPECT_EQ(title, c.browserTitle) << c.caption;
    EXPECT_EQ(world, c.world) << c.caption;
    EXPECT_EQ(place, c.place) << c.caption;
    EXPECT_EQ(heading, c.heading) << c.caption;
  }
}

TEST_F(BrowserCollectionTest, PathsFileRegistersEachFolderOnce) {
  MakeBrowser("Other");
  dir_.Write("empty/aworld.ini", "");
  // The third line names the first folder again, as a full path in another letter case, and must
  // not be added twice. The folder "empty" has its ini file but no language, which is refused as
  // well. Blank lines pass without a report.
  std::string paths = dir_.Write("BrowserPaths.txt", "Browser1\r\n\r\n" + dir_.Path() + "/browser1/\r\nNoSuch\r\n" +
                                                         "empty\r\n" + dir_.Path() + "\\Other\r\n");
  browsers_.LoadBrowserPaths(paths);
  ASSERT_EQ(browsers_.Browsers.Count(), 2);
  EXPECT_EQ(browsers_.Browsers[0], dir_.Path() + "/Browser1/");
  EXPECT_EQ(browsers_.Browsers[1], dir_.Path() + "/Other/");
  EXPECT_EQ(browsers_.PathsFile, paths);
  // Titles shared by the two browsers are listed once.
  EXPECT_EQ(browsers_.TitleList.Count(), 2);
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_NE(log_[0].find("NoSuch holds no Aworld.ini"), std::string::npos) << log_[0];
  EXPECT_NE(log_[1].find("empty holds no language file"), std::string::npos) << log_[1];

  // A missing file: the one loaded before is read again.
  browsers_.LoadBrowserPaths(dir_.File("missing.txt"));
  // The count stays 2, so reading the earlier file again does not add its folders a second time.
  EXPECT_EQ(browsers_.Browsers.Count(), 2);
  EXPECT_EQ(browsers_.PathsFile, paths);
}

TEST_F(BrowserCollectionTest, TitlesFileMapsTitlesToUniverses) {
  browsers_.AddBrowserFolder("Browser1");
  // A line holds the universe, a comma and the title. The title is matched without regard to case
  // and then kept in the browser's own spelling, so "aktive welten" turns into "Aktive Welten".
  // The Mars line fits no known title and is left out of TitleFileLines.
  std::string titles = dir_.Write("BrowserTitles.txt",
                                  "Demo, aktive welten\r\nActive Worlds Universe,Active Worlds\r\nMars, Unknown\r\n");
  browsers_.LoadBrowserTitles(titles);
  EXPECT_EQ(browsers_.UniverseForTitle("AKTIVE WELTEN"), "Demo");
  EXPECT_EQ(browsers_.UniverseForTitle("Unknown"), "");
  EXPECT_EQ(browsers_.TitleFileLines.Text(), "Active Worlds Universe,Active Worlds\r\nDemo,Aktive Welten\r\n");
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("1 lines name a title no browser language has (first: \"Unknown\")"), std::string::npos)
      << log_[0];

  TStringList list;
  browsers_.TitlesForUniverse("demo", list);
  EXPECT_EQ(list.Text(), "Aktive Welten\r\n");
  // The browser shows its current language's title, which is mapped to Demo.
  browsers_.BrowsersForUniverse("DEMO", list);
  EXPECT_EQ(list.Text(), dir_.Path() + "/Browser1/\r\n");
  // Browser1 has a language with this universe's title too, but its current title belongs to Demo,
  // so the list comes back empty.
  browsers_.BrowsersForUniverse("Active Worlds Universe", list);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(BrowserCollectionTest, AvatarDefinitionsFromABrowserCache) {
  browsers_.AddBrowserFolder("Browser1");
  browsers_.LoadBrowserTitles(dir_.Write("BrowserTitles.txt", "Demo,Aktive Welten\r\n"));
  dir_.Write("Browser1/Cache/Art/objects.example.com-park/AVATARS.DAT",
             "avatar\nname=Tourist\nendavatar\navatar\nname=Guide\nendavatar\navatar\nname=Dancer\n"
             "beginexp\nspin=1\nendexp\nendavatar\n");
  TStringList folders;
  browsers_.BrowsersForUniverse("Demo", folders);
  ASSERT_EQ(folders.Count(), 1);
  TqvAvatarsDat dat;
  // The folder already ends in a slash, hence no separator after the first %s. The loader has to
  // cope with the mix of slashes and backslashes and with the different letter case on disk.
  ASSERT_EQ(dat.LoadFromFile(Format("%scache\\art\\%s\\avatars.dat", folders[0], "objects.example.com-park")), 3);
  EXPECT_EQ(dat.GetAvatarName(2), "Dancer");
}

TEST_F(BrowserCollectionTest, ReadsTheFirstWindowOfTheBrowserClass) {
  browsers_.AddBrowserFolder("Browser1");
  std::string title, world, place;
  EXPECT_FALSE(browsers_.ReadBrowserCaption(title, world, place));
  // The Notepad window comes first with a readable caption and must be passed over for its class.
  // The class is compared without regard to case, so two windows remain, and the first of them
  // supplies Park.
  windows_.windows = {{"Notepad", "Active Worlds - Park at 1N 1W facing N"},
                      {"ALPHAWORLD", "Active Worlds - Park at 12.3N 45.6W facing SE"},
                      {"Alphaworld", "Active Worlds - Lake at 1N 1W facing N"}};
  ASSERT_TRUE(browsers_.ReadBrowserCaption(title, world, place));
  EXPECT_EQ(title, "Active Worlds");
  EXPECT_EQ(world, "Park");
  // The place is returned with the heading behind it: "12.3N 45.6W" and 225 for SE.
  EXPECT_EQ(place, "12.3N 45.6W 225");
  EXPECT_EQ(browsers_.WindowTitles.Count(), 2);

  // A title no layout reads: false.
  windows_.windows = {{"Alphaworld", "Something else"}};
  EXPECT_FALSE(browsers_.ReadBrowserCaption(title, world, place));
  EXPECT_EQ(world, "Park");

  // This platform's own desktop has no browser windows.
  TqvBrowserCollection system;
  // No program path is set on this collection, so the folder is given in full.
  system.AddBrowserFolder(dir_.Path() + "/Browser1");
  EXPECT_FALSE(system.ReadBrowserCaption(title, world, place));
  EXPECT_EQ(system.WindowTitles.Count(), 0);
}

TEST(EnumerateWindowTitles, ClassAndTitleAreReadIntoHundredCharacterBuffers) {
  FakeWindows windows;
  std::string longTitle(150, 't');
  // The 150-character title comes back as 100. The second class has 110 characters and is cut to
  // "Alphaworld" with 90 spaces; these count in the comparison, so it matches the second search
  // and not the first. "Alphaworl" shows that a partial class name is no match.
  windows.windows = {{"alphaworld", longTitle},
                     {"Alphaworld" + std::string(100, ' '), "cut class"},
                     {"Alphaworl", "short class"}};
  TStringList list;
  list.Add("stale");
  EnumerateWindowTitles("Alphaworld", list, windows);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], std::string(100, 't'));
  EnumerateWindowTitles("Alphaworld" + std::string(90, ' '), list, windows);
  EXPECT_EQ(list.Text(), "cut class\r\n");
}

TEST(BrowserLanguages, TheShortestLanguageNameAmongOtherTitlesIsCurrent) {
  qvtest::TempDir dir;
  dir.Write("B/Aworld.ini", "");
  std::string d = dir.Write("B/Messages/Default.awm", "46 %s | %s | %s | %s\n163 Browser\n");
  std::string nl = dir.Write("B/Messages/Nederlands.awm", "163 Bladeraar\n");
  std::string same = dir.Write("B/Messages/En.awm", "163 BROWSER\n");
  std::string es = dir.Write("B/Messages/Es.awm", "163 Navegador\n");
  std::string broken = dir.Write("B/Messages/Broken.awm", "46 %s - %s at %s facing\n163 Kaputt\n");
  // The languages behind Default are expected in order of modification time. Es is written before
  // Broken but dated later, so the order cannot come from the order of writing.
  SetFileTime(d, 1000);
  SetFileTime(nl, 2000);
  SetFileTime(same, 3000);
  SetFileTime(broken, 3500);
  SetFileTime(es, 4000);
  std::vector<std::string> log;
  TqvBrowser b;
  b.OnLog = [&log](const std::string& line) { log.push_back(line); };
  b.SetFolder(dir.Path() + "/B");
  ASSERT_EQ(b.Captions.Count(), 5);
  EXPECT_EQ(b.Captions.CommaText(), "Default,Nederlands,En,Broken,Es");
  // The first other title becomes current; a later one only with a shorter
  // file name; a title equal to the default's (ignoring case) never does.
  EXPECT_EQ(b.CurrentTitle, "Navegador");
  // "En" is shorter but shows the default title.
  EXPECT_EQ(b.Titles.CommaText(), "Browser,Bladeraar,Kaputt,Navegador");

  // A format with fewer than four places reads no caption (here the rest of
  // the format would pass for the heading's separator), and says so.
  std::string t, h, p, w;
  EXPECT_FALSE(b.ParseCaption("Kaputt - Park at 1N 2W facing N", t, h, p, w));
  // Es has no message 46 and uses Default's layout with bars, in which the four places are title,
  // world, place and heading.
  EXPECT_TRUE(b.ParseCaption("Navegador | Park | 1N 2W | E", t, h, p, w));
  EXPECT_EQ(w, "Park");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("lacks its four %s"), std::string::npos);
}

}  // namespace
}  // namespace browser_collection_test
}  // namespace qv
