/*
 * Checks how universe entries, named lists of them and a store of such lists parse their text,
 * limit it and write it back. Text goes in through setters, single lines, list files, an index of
 * list files or an INI object; the tests then compare getters, written bytes and reported
 * messages. Much rests on round trips: what one load rewrites or one save produces is read again
 * and must give the same entries or text. Loading an INI also changes that INI object in memory,
 * so its text is compared after the load. Tests that use files do so in their own temporary
 * folder, and most limits are tried both at the bound and beyond it.
 */
#include "core/universe_profiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/ini_file.h"
#include "core/numbers.h"
#include "core/report.h"
#include "support/temp_dir.h"

namespace qv {
namespace universe_profiles_test {
namespace {

using qvtest::TempDir;

// Every stored value of two profiles, entry by entry.
void ExpectSameList(const TqvUniList& a, const TqvUniList& b) {
  // The ASSERT on the counts must come before the loop, since both lists are indexed with the same
  // i and a shorter b would be read past its end. An ASSERT in a helper leaves only the helper, so
  // the calling test goes on after such a failure.
  EXPECT_EQ(a.GetProfileName(), b.GetProfileName());
  ASSERT_EQ(a.Count(), b.Count());
  for (int i = 0; i < a.Count(); ++i) {
    const TqvUni& x = *a.GetUni(i);
    const TqvUni& y = *b.GetUni(i);
    EXPECT_EQ(a[i], b[i]);
    EXPECT_EQ(x.GetName(), y.GetName());
    EXPECT_EQ(x.GetHost(), y.GetHost());
    EXPECT_EQ(x.GetPort(), y.GetPort());
    EXPECT_EQ(x.GetCitizenList(), y.GetCitizenList());
    EXPECT_EQ(x.GetPassword(), y.GetPassword());
    EXPECT_EQ(x.World, y.World);
    EXPECT_EQ(x.GetCoordsText(), y.GetCoordsText());
  }
}

// Returns a sorted set because directory_iterator gives no fixed order; comparing whole sets also
// reveals a file that should not be there.
std::set<std::string> FolderEntries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// The seven slash-separated fields are name, host, port, citizens, password, world and position.
// Empty host and password fields still need their slashes, or the later fields would shift.
TEST(UniverseProfilesTest, UniverseLineExample) {
  TqvUni uni;
  std::string line = "Active Worlds//0/0//Mars/83.213n 500.152w 0.00a 0.0\xB0";
  uni.ParseHeader(line);
  uni.ParseDetails(line, TqvCipherParams{});
  EXPECT_EQ(uni.GetName(), "Active Worlds");
  EXPECT_EQ(uni.GetHost(), "");
  EXPECT_EQ(uni.GetPort(), 0);
  EXPECT_EQ(uni.Citizens().Count(), 0);
  EXPECT_EQ(uni.GetCitizenList(), "0");
  EXPECT_EQ(uni.FirstCitizen(), 0);
  EXPECT_EQ(uni.GetPassword(), "");
  EXPECT_EQ(uni.World, "Mars");
  // Positions are held as whole thousandths with north and west positive: 83.213n becomes 83213
  // and 500.152w becomes 500152. Formatting therefore gives back the same digits.
  EXPECT_EQ(uni.GetNS(), 83213);
  EXPECT_EQ(uni.GetWE(), 500152);
  EXPECT_EQ(uni.FormatLine(TqvCipherParams{}), "Active Worlds//0/0//Mars/83.213n 500.152w 0.00a 0.0\xB0");
}

// The setters clean their input so that a stored value cannot break the slash-separated line it is
// later written into.
TEST(UniverseProfilesTest, FieldSetters) {
  TqvUni uni;
  // In the first row the underscore and the colon each become a blank, so the colon and the blank
  // after it leave two blanks in a row. Square and curly brackets turn into round ones, quotes,
  // stars and question marks vanish, and outer blanks are trimmed.
  struct NameCase {
    const char* given;
    const char* stored;
  } names[] = {
      {"my_world: [test]!", "my world  (test)"},
      {" a/b\\c,d=e;f.g ", "a b c d e f g"},
      {"\"It's*?\" {x}", "Its (x)"},
  };
  for (const auto& c : names) {
    uni.SetName(c.given);
    EXPECT_EQ(uni.GetName(), c.stored) << c.given;
  }
  // Pieces that are zero, repeated or no number are dropped, so "12, 0, 12, x, 345" leaves 12 and
  // 345. A list with nothing left is written as "0", which stands for no citizen, and FirstCitizen
  // then gives 0 too.
  struct CitizenCase {
    const char* given;
    const char* list;
    int first;
  } citizens[] = {
      {"12, 0, 12, x, 345", "12,345", 12},
      {"12,,345", "12", 12},  // stops at the first empty piece
      {"", "0", 0},
      {"0", "0", 0},
      {" 007 ,8", "7,8", 7},
  };
  for (const auto& c : citizens) {
    uni.SetCitizenList(c.given);
    EXPECT_EQ(uni.GetCitizenList(), c.list) << c.given;
    EXPECT_EQ(uni.FirstCitizen(), c.first) << c.given;
  }
  // A slash would split the field when the line is read back, so host and password hold a bar in
  // its place.
  uni.SetHost(" a/b ");
  EXPECT_EQ(uni.GetHost(), "a|b");
  uni.SetPassword(" pa/ss ");
  EXPECT_EQ(uni.GetPassword(), "pa|ss");
  // A minus sign is dropped rather than refused: the size of the number is what counts as the
  // port.
  uni.SetPort(-6670);
  EXPECT_EQ(uni.GetPort(), 6670);
}

// Assign takes the whole entry, while AssignPosition takes only north/south, west/east, altitude
// and yaw and leaves name, world and tilt alone.
TEST(UniverseProfilesTest, ClearAssignAndAssignPosition) {
  TqvUni a;
  // The units differ by field: 1n is stored as 1000, 3a as 300, a yaw of 90 as 900 and 10t as 100,
  // so thousandths for the ground position, hundredths for altitude and tenths for angles.
  std::string line = "AW/h.example/6670/12,34/?pw/Mars/1n 2w 3a 90 10t 20r";
  a.ParseHeader(line);
  a.ParseDetails(line, TqvCipherParams{});
  TqvUni b;
  b.Assign(&a);
  EXPECT_EQ(b.FormatLine(TqvCipherParams{}), a.FormatLine(TqvCipherParams{}));
  EXPECT_EQ(b.GetTilt(), 100);

  TqvUni c;
  // The target gets values that differ from those of the source, so a field copied by mistake
  // would show: tilt 5 against 100, Venus against Mars.
  c.SetName("Kept");
  c.SetWorld("Venus");
  c.SetTilt(5);
  c.AssignPosition(&a);
  EXPECT_EQ(c.GetNS(), 1000);
  EXPECT_EQ(c.GetWE(), 2000);
  EXPECT_EQ(c.GetAltitude(), 300);
  EXPECT_EQ(c.GetYaw(), 900);
  EXPECT_EQ(c.GetTilt(), 5);
  EXPECT_EQ(c.World, "Venus");
  EXPECT_EQ(c.GetName(), "Kept");

  b.Clear();
  // The prefix is an empty name and host, port 0, citizens 0, then an empty password and world.
  // The position is taken from a new object, so a cleared entry has to equal a fresh one.
  EXPECT_EQ(b.FormatLine(TqvCipherParams{}), "//0/0///" + TqvUni().GetCoordsText());
  EXPECT_EQ(b.GetTilt(), 0);
}

// Entries are kept sorted by name without regard to case, and a name that differs only in case is
// the same entry.
TEST(UniverseProfilesTest, AddUniUpdatesAndRekeys) {
  TqvUniList list("Main");
  TqvUni uni;
  // One object is refilled for each call, which works only because the list keeps its own copy. In
  // plain byte order "Zeta" would come before "beta", so the expected order also shows that case
  // is ignored.
  for (const char* name : {"Zeta", "Active Worlds", "beta"}) {
    uni.SetName(name);
    uni.SetHost(std::string(name) + ".example");
    list.AddUni(&uni);
  }
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetNameAt(0), "Active Worlds");
  EXPECT_EQ(list.GetNameAt(1), "beta");
  EXPECT_EQ(list.GetNameAt(2), "Zeta");
  EXPECT_EQ(list.GetNameAt(3), "");
  EXPECT_EQ(list.GetNameAt(-1), "");

  // The same name in another spelling updates the entry instead of adding a fourth, and its stored
  // name takes the new spelling. Look-ups still find it under either spelling.
  uni.SetName("active worlds");
  uni.SetHost("new.example");
  list.AddUni(&uni);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetNameAt(0), "active worlds");
  EXPECT_EQ(list.GetName("ACTIVE WORLDS"), "active worlds");
  EXPECT_EQ(list.GetHost("Active Worlds"), "new.example");
  EXPECT_EQ(list.FindUni("nope"), nullptr);
  EXPECT_EQ(list.GetPort("nope"), 0);

  // An entry without a name could not be looked up, so it is ignored, as is a null pointer; the
  // count stays at 3.
  uni.SetName("");
  list.AddUni(&uni);
  list.AddUni(nullptr);
  EXPECT_EQ(list.Count(), 3);
}

// The input mixes both password forms, both line endings, a blank line and a line with nothing but
// a name. The saved file has one form for all of these, and saving that again changes nothing.
TEST(UniverseProfilesTest, ListFileRoundTrip) {
  TempDir dir;
  // A leading "?" marks a password typed in plain text; without it the field is read as
  // hexadecimal cipher text, two digits for each character.
  std::string fixture =
      "ProfileName=Main\r\n"
      "Active Worlds/auth.example.com/6670/12,34/535C998C8626/Mars/83.213n 500.152w 0.00a 90.0\xB0\r\n"
      "Other Uni/other.example/5670/56/?typed/Venus/1n 2e 0.5a\n"
      "\r\n"
      "Bare\r\n";
  std::string path = dir.Write("%Main", fixture);
  TqvUniList list;
  ASSERT_TRUE(list.LoadFromFile(path));
  EXPECT_EQ(list.GetProfileName(), "Main");
  ASSERT_EQ(list.Count(), 3);
  // A reference into the list, valid only while the list keeps this entry; it is used before
  // anything is reloaded.
  const TqvUni& aw = *list.FindUni("active worlds");
  EXPECT_EQ(aw.GetHost(), "auth.example.com");
  EXPECT_EQ(aw.GetPort(), 6670);
  EXPECT_EQ(aw.GetCitizenList(), "12,34");
  EXPECT_EQ(aw.GetPassword(), "secret");
  EXPECT_EQ(list.FindUni("Other Uni")->GetPassword(), "typed");
  EXPECT_EQ(list.FindUni("Other Uni")->GetNS(), 1000);

  // The file is written in list order, not in reading order, so "Bare" moves ahead of "Other Uni".
  // Missing fields are filled with their defaults and each line ends in CR LF.
  std::string saved = dir.File("saved");
  ASSERT_TRUE(list.SaveToFile(saved));
  // The hand-typed password is now stored enciphered.
  EXPECT_EQ(dir.Read("saved"),
            "ProfileName=Main\r\n"
            "Active Worlds/auth.example.com/6670/12,34/535C998C8626/Mars/83.213n 500.152w 0.00a 90.0\xB0\r\n"
            "Bare//0/0///0.000n 0.000w 0.00a 0.0\xB0\r\n"
            "Other Uni/other.example/5670/56/54D1E5FA11/Venus/1.000n 2.000e 0.50a 0.0\xB0\r\n");

  TqvUniList again;
  ASSERT_TRUE(again.LoadFromFile(saved));
  ExpectSameList(list, again);
  // The second save must match the first byte for byte: once a file has the standard form, loading
  // and saving leave it as it is.
  ASSERT_TRUE(again.SaveToFile(dir.File("saved2")));
  EXPECT_EQ(dir.Read("saved2"), dir.Read("saved"));
}

// The third line names "B" after "b", so it replaces host, port and login data of the first line
// instead of adding an entry. Four lines thus give three universes, and the last spelling stays.
TEST(UniverseProfilesTest, ARepeatedUniverseLineUpdatesItsEntry) {
  TempDir dir;
  TqvUniList list;
  ASSERT_TRUE(list.LoadFromFile(dir.Write("list", "b/h1/1\r\nA/h2/2\r\nB/h3/3/7/?pw\r\nc/h4/4\r\n")));
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetNameAt(0), "A");
  EXPECT_EQ(list.GetNameAt(1), "B");
  EXPECT_EQ(list.GetNameAt(2), "c");
  EXPECT_EQ(list.GetHost("b"), "h3");
  EXPECT_EQ(list.FindUni("b")->GetPassword(), "pw");
  EXPECT_EQ(list.FindUni("b")->GetName(), "B");
}

// The bar is already put in by SetPassword, before enciphering, so the five characters become ten
// hexadecimal digits and the original slash cannot be recovered from the file.
TEST(UniverseProfilesTest, SlashInPasswordReadsBackAsBar) {
  TempDir dir;
  TqvUniList list("P");
  TqvUni uni;
  uni.SetName("AW");
  uni.SetPassword("pa/ss");
  list.AddUni(&uni);
  ASSERT_TRUE(list.SaveToFile(dir.File("p")));
  EXPECT_EQ(dir.Read("p"), "ProfileName=P\r\nAW//0/0/508AE96DBB//0.000n 0.000w 0.00a 0.0\xB0\r\n");
  TqvUniList back;
  back.LoadFromFile(dir.File("p"));
  EXPECT_EQ(back.FindUni("AW")->GetPassword(), "pa|ss");
}

// A ProfileName line wins over the file name, and the file name is used only when there is no such
// line.
TEST(UniverseProfilesTest, ListFileProfileNameRules) {
  TempDir dir;
  TqvUniList list("x");
  EXPECT_TRUE(list.LoadFromFile(dir.Write("%My Profile", "AW/h/1\r\n")));
  EXPECT_EQ(list.GetProfileName(), "My Profile");  // from the file name, "%" as a blank
  // The key is matched without regard to case or to the blanks around the equals sign.
  EXPECT_TRUE(list.LoadFromFile(dir.Write("other", "PROFILENAME = x\r\nAW/h/1\r\n")));
  EXPECT_EQ(list.GetProfileName(), "x");
  EXPECT_EQ(list.Count(), 1);
  // A failed load also empties the list, so callers cannot count on the former entries after a
  // false result.
  EXPECT_FALSE(list.LoadFromFile(dir.File("missing")));
  EXPECT_EQ(list.Count(), 0);
  // The percent sign becomes a blank next to the one already there, which gives two blanks; the
  // slash becomes a bar and the outer blanks go.
  list.SetProfileName(" 50% a/b ");
  EXPECT_EQ(list.GetProfileName(), "50  a|b");
}

// The keys use different forms on purpose. Under [Main] one value starts at the citizens and the
// other is a full line with name, host and port; under [Second] the value has a stray leading
// slash. Plain and enciphered passwords are mixed, and the empty item in UniverseList ends the
// list before "Ignored".
const char* kSettings =
    "[Universes]\r\n"
    "UniverseList=Other Uni, Active Worlds,,Ignored\r\n"
    "Active Worlds=auth.example.com/6670\r\n"
    "Other Uni=other.example/5670\r\n"
    "Ignored=ignored.example/1\r\n"
    "[Profiles]\r\n"
    "ProfileList=Main,Second\r\n"
    "[Main]\r\n"
    "Active Worlds=12,34/?secret/Mars/83.213n 500.152w 0.00a 90.0\xB0\r\n"
    "Other Uni=Other Uni/other.example/5670/56/535C998C8626/Venus/1n 2w\r\n"
    "[Second]\r\n"
    "Active Worlds=/99/?hunter2/Earth/\r\n";

// Loading does two things: it fills the store, and it rewrites the profile keys it has read into
// their standard form inside the INI object.
TEST(UniverseProfilesTest, SettingsAreReadAndPasswordsWrittenBackEnciphered) {
  TempDir dir;
  std::string path = dir.Write("qvbot.ini", kSettings);
  TIniFile ini(path);
  TqvUniProfile store;
  store.LoadFromIni(ini);
  // LoadFromIni changes the object in memory; UpdateFile has to run before the file on disk shows
  // the enciphered passwords.
  ASSERT_TRUE(ini.UpdateFile());
  // The [Universes] and [Profiles] sections keep their text, odd blanks and empty item included.
  // The full line stays a full line, the short one stays short, and [Second] gains no key for the
  // universe it did not mention.
  EXPECT_EQ(dir.Read("qvbot.ini"),
            "[Universes]\r\n"
            "UniverseList=Other Uni, Active Worlds,,Ignored\r\n"
            "Active Worlds=auth.example.com/6670\r\n"
            "Other Uni=other.example/5670\r\n"
            "Ignored=ignored.example/1\r\n"
            "[Profiles]\r\n"
            "ProfileList=Main,Second\r\n"
            "[Main]\r\n"
            "Active Worlds=12,34/535C998C8626/Mars/83.213n 500.152w 0.00a 90.0\xB0\r\n"
            "Other Uni=Other Uni/other.example/5670/56/535C998C8626/Venus/1.000n 2.000w 0.00a 0.0\xB0\r\n"
            "[Second]\r\n"
            "Active Worlds=99/480734C9051B5F/Earth/0.000n 0.000w 0.00a 0.0\xB0\r\n");

  // The master list: every listed universe up to the first empty item.
  ASSERT_EQ(store.UniverseCount(), 2);
  // Names come back in sorted order, not in the order of UniverseList, and an index past the end
  // gives an empty string.
  EXPECT_EQ(store.GetUniverseName(0), "Active Worlds");
  EXPECT_EQ(store.GetUniverseName(1), "Other Uni");
  EXPECT_EQ(store.GetUniverseName(2), "");
  EXPECT_EQ(store.GetHost("other uni"), "other.example");
  EXPECT_EQ(store.GetPort("OTHER UNI"), 5670);
  EXPECT_EQ(store.GetHost("Ignored"), "");
  // The master list holds no login data; passwords belong to the single profiles.
  EXPECT_EQ(store.Master().FindUni("Active Worlds")->GetPassword(), "");

  // Profile names are matched without regard to case, and an empty name matches no profile.
  EXPECT_TRUE(store.HasProfile("second"));
  EXPECT_FALSE(store.HasProfile(""));
  EXPECT_EQ(store.GetCitizen("Main", "Active Worlds"), 12);
  EXPECT_EQ(store.GetCitizenList("main", "active worlds"), "12,34");
  EXPECT_EQ(store.GetPassword("Main", "Active Worlds"), "secret");
  EXPECT_EQ(store.GetWorld("Main", "Other Uni"), "Venus");
  EXPECT_EQ(store.GetCoordsText("Main", "Active Worlds"), "83.213n 500.152w 0.00a 90.0\xB0");
  EXPECT_EQ(store.GetPassword("Second", "Active Worlds"), "hunter2");
  // Second has no key for Other Uni: it gets the universe without login data.
  EXPECT_EQ(store.FindProfile("Second")->GetHost("Other Uni"), "other.example");
  // Unknown profiles and universes give 0 or an empty string instead of failing, which cannot be
  // told apart from an entry without login data.
  EXPECT_EQ(store.GetCitizen("Second", "Other Uni"), 0);
  EXPECT_EQ(store.GetCitizen("Nope", "Active Worlds"), 0);
  EXPECT_EQ(store.GetWorld("Main", "Nope"), "");

  // The search runs over the profiles and compares the universe and the first citizen of each
  // entry: 12 is found in Main and 99 in Second.
  EXPECT_EQ(store.FindPassword("active worlds", 12), "secret");
  EXPECT_EQ(store.FindPassword("Active Worlds", 99), "hunter2");
  EXPECT_EQ(store.FindPassword("Active Worlds", 34), "");  // not the first citizen
  EXPECT_EQ(store.FindPassword("Nowhere", 12), "");

  // Look-up by name or by initials.
  EXPECT_EQ(store.ResolveUniverseName("aw"), "Active Worlds");
  EXPECT_EQ(store.ResolveUniverseName("active worlds"), "Active Worlds");
  EXPECT_EQ(store.ResolveUniverseName("OU"), "Other Uni");
  EXPECT_EQ(store.ResolveUniverseName("xyz"), "");

  // Read again from the written file: the same passwords.
  TIniFile reread(path);
  // A second store reads the rewritten file, so a password that was enciphered wrongly would show
  // here. The INI text must also stay the same, as its keys already have the standard form.
  TqvUniProfile second;
  second.LoadFromIni(reread);
  EXPECT_EQ(second.GetPassword("Main", "Active Worlds"), "secret");
  EXPECT_EQ(second.GetPassword("Second", "Active Worlds"), "hunter2");
  EXPECT_EQ(reread.Text(), ini.Text());
}

// A profile key holding a full universe line names its own host and port;
// they are used, and kept when the key is written back, so every later start
// connects where the first did.
TEST(UniverseProfilesTest, AFullUniverseLineKeepsItsHostAcrossStarts) {
  // No file is involved: the same INI object serves both rounds, so the second round reads what
  // the first one wrote back.
  TIniFile ini;
  ini.SetText(
      "[Universes]\r\nUniverseList=Other Uni\r\nOther Uni=other.example/5670\r\n"
      "[Profiles]\r\nProfileList=Main\r\n"
      "[Main]\r\nOther Uni=other uni/new.example/-5671/56/?pw/Venus/1n 2w\r\n");
  std::string written;
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    TqvUniProfile store;
    store.LoadFromIni(ini);
    // The host in the profile line wins over other.example from [Universes], in the master list as
    // well. The minus sign of -5671 is dropped both in the store and in the key written back,
    // while the lower-case name in the line keeps its spelling.
    EXPECT_EQ(store.GetHost("Other Uni"), "new.example");
    EXPECT_EQ(store.GetPort("Other Uni"), 5671);
    EXPECT_EQ(store.GetPassword("Main", "Other Uni"), "pw");
    EXPECT_EQ(store.GetWorld("Main", "Other Uni"), "Venus");
    EXPECT_EQ(ini.ReadString("Main", "Other Uni", ""),
              "other uni/new.example/5671/56/" + EncipherToHex("pw") + "/Venus/1.000n 2.000w 0.00a 0.0\xB0");
    // The text after the first start is kept as the reference; if the second start changed
    // anything, the settings would drift with each run.
    if (start == 1) written = ini.Text();
  }
  EXPECT_EQ(ini.Text(), written);
}

// Profiles naming their own host for one universe: the last one read is the
// host of the master list and of every profile.
TEST(UniverseProfilesTest, TheLastProfilesHostIsEveryProfilesHost) {
  // A and B give U different hosts in full lines, and B is read later, so b.example with port 12
  // wins. The keys for V hold login data only and leave v.example alone; C has no key for U and
  // still gets its host.
  TIniFile ini;
  ini.SetText(
      "[Universes]\r\nUniverseList=U,V\r\nU=u.example/1\r\nV=v.example/2\r\n"
      "[Profiles]\r\nProfileList=A,B,C\r\n"
      "[A]\r\nU=U/a.example/11/5/?a\r\n"
      "[B]\r\nU=U/b.example/12/6/?b\r\nV=7/?v\r\n"
      "[C]\r\nV=8/?w\r\n");
  TqvUniProfile store;
  store.LoadFromIni(ini);
  EXPECT_EQ(store.GetHost("U"), "b.example");
  EXPECT_EQ(store.GetPort("U"), 12);
  for (const char* profile : {"A", "B", "C"}) {
    SCOPED_TRACE(profile);
    EXPECT_EQ(store.FindProfile(profile)->GetHost("U"), "b.example");
    EXPECT_EQ(store.FindProfile(profile)->GetPort("U"), 12);
    EXPECT_EQ(store.FindProfile(profile)->GetHost("V"), "v.example");
  }
  // Only host and port are shared. Password and citizen stay with their own profile, and C gets
  // citizen 0 for U.
  EXPECT_EQ(store.GetPassword("A", "U"), "a");
  EXPECT_EQ(store.GetCitizen("B", "U"), 6);
  EXPECT_EQ(store.GetPassword("C", "V"), "w");
  EXPECT_EQ(store.GetCitizen("C", "U"), 0);
}

// Every profile holds every universe, so the lists are bounded; what lies
// beyond is reported and stays in the file untouched.
TEST(UniverseProfilesTest, UniversesAndProfilesAreBoundedAndTheRestReported) {
  // Both lists are one longer than allowed: numbers 0 to 1000 make 1001 universes and 0 to 100
  // make 101 profiles. The names are padded to a fixed width but the hosts are not, so U0999
  // belongs to h999.
  std::string universes, profiles, keys;
  for (int i = 0; i <= 1000; ++i) {
    universes += (i ? "," : "") + Format("U%.4d", i);
    keys += Format("U%.4d=h%d/%d\r\n", i, i, i + 1);
  }
  for (int i = 0; i <= 100; ++i) profiles += (i ? "," : "") + Format("P%.3d", i);
  TIniFile ini;
  ini.SetText("[Universes]\r\nUniverseList=" + universes + "\r\n" + keys + "[Profiles]\r\nProfileList=" +
              profiles + "\r\n[P000]\r\nU0000=1/?a\r\n[P100]\r\nU0000=2/?b\r\n");
  // Each report is joined into one string, so a single comparison covers the section, the key, the
  // wording, the secret mark and the order of the calls.
  std::vector<std::string> reports;
  TqvUniProfile store;
  store.LoadFromIni(ini, [&](const std::string& section, const std::string& key, const std::string& what,
                             bool secret) {
    reports.push_back(section + "|" + key + "|" + what + (secret ? "|secret" : ""));
  });
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "Universes|UniverseList|more than 1000 universes, the first 1000 taken",
                         "Profiles|ProfileList|more than 100 profiles, the first 100 taken"}));
  EXPECT_EQ(store.UniverseCount(), 1000);
  EXPECT_EQ(store.GetHost("U0999"), "h999");
  EXPECT_EQ(store.GetHost("U1000"), "");
  EXPECT_EQ(store.Count(), 100);
  // P099 has no section of its own and still holds all 1000 universes.
  EXPECT_EQ(store.FindProfile("P099")->Count(), 1000);
  EXPECT_FALSE(store.HasProfile("P100"));
  // P000 lies within the bound, so its key is rewritten and its password enciphered. P100 lies
  // past it, so its key keeps the plain form.
  EXPECT_EQ(ini.ReadString("P000", "U0000", ""), "1/" + EncipherToHex("a") + "//0.000n 0.000w 0.00a 0.0\xB0");
  EXPECT_EQ(ini.ReadString("P100", "U0000", ""), "2/?b");
}

// A socket keeps 16 bits of a port, so 70000 would reach 4464: a universe
// port whose size passes 65535 is said and taken as none, and a full line in
// a profile keeps the port as written for the user to mend.
TEST(UniverseProfilesTest, PortsPastTheLastOneAreReportedAndTakenAsNone) {
  // One port field as written, the port the store should then give, and whether a report is due.
  struct Row {
    std::string port;
    int taken;
    bool reported;
  };
  // The rows lie on both sides of 65535 and past the 32-bit range, where 2147483648 is the first
  // value that does not fit. An empty field counts as 0 and -1 as 1, both without a report.
  const Row rows[] = {
      {"0", 0, false},          {"65535", 65535, false},      {"-1", 1, false},   {"", 0, false},
      {"65536", 0, true},       {"70000", 0, true},           {"-70000", 0, true}, {"99999999999", 0, true},
      {"2147483648", 0, true},  {"x", 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.port);
    TIniFile ini;
    // The same port text goes into the [Universes] key and into a full profile line, so a bad one
    // is reported twice, once for each place.
    const std::string line = "U/u.example/" + row.port + "/5/?pw";
    ini.SetText("[Universes]\r\nUniverseList=U,V\r\nU=u.example/" + row.port +
                "\r\nV=v.example/6670\r\n[Profiles]\r\nProfileList=P\r\n[P]\r\nU=" + line + "\r\n");
    std::vector<std::string> reports;
    TqvUniProfile store;
    store.LoadFromIni(ini, [&](const std::string& section, const std::string& key, const std::string& what,
                               bool secret) {
      reports.push_back(section + "|" + key + "|" + what + (secret ? "|secret" : ""));
    });
    EXPECT_EQ(store.GetPort("U"), row.taken);
    // The neighbour V has a good port and must not be touched by the bad one of U.
    EXPECT_EQ(store.GetPort("V"), 6670);
    EXPECT_EQ(store.FindProfile("P")->GetPort("U"), row.taken);
    const std::string what = "the port is no number from 0 to 65535, 0 taken instead";
    if (row.reported) {
      // The profile line holds the password: it is marked, and only its port field shown.
      EXPECT_EQ(reports, (std::vector<std::string>{"Universes|U|" + what, "P|U|" + what + ", the field \"" +
                                                                                row.port + "\" kept as written|secret"}));
      EXPECT_EQ(ini.ReadString("P", "U", ""),
                "U/u.example/" + row.port + "/5/" + EncipherToHex("pw") + "//0.000n 0.000w 0.00a 0.0\xB0");
    } else {
      EXPECT_EQ(reports, std::vector<std::string>{});
    }
  }
  TqvUni uni;
  // The setter applies the same bound without any text being parsed. INT32_MIN is listed because
  // its size, 2147483648, does not fit in 32 bits, so simply negating it would overflow.
  for (const std::int32_t port : {65536, 70000, -70000, INT32_MAX, INT32_MIN}) {
    uni.SetPort(port);
    EXPECT_EQ(uni.GetPort(), 0) << port;
  }
}

// A universe list line whose port field holds no port loads with none and is
// said; the field goes back into the file as the user wrote it, whether the
// list itself or the profile store saves it. The forms the port rule takes
// (a sign, none at all) are read as they always were, without a word.
TEST(UniverseProfilesTest, AListPortThatIsNoPortIsSaidAndSavedAsWritten) {
  // Each row gives the field as written, the port in use and the field saved. The last two differ
  // for a refused field: "x" is used as 0 but saved as "x".
  struct Row {
    std::string port;
    std::int32_t taken;
    std::string saved;  // the port field written back
    bool said;
  };
  // Accepted forms are written back as the number taken, so -1 becomes 1 and an empty field
  // becomes 0. Only refused fields keep their text.
  const Row rows[] = {
      {"x", 0, "x", true},           {"66 70", 0, "66 70", true}, {"65536", 0, "65536", true},
      {"-70000", 0, "-70000", true}, {"99999999999", 0, "99999999999", true},
      {"0", 0, "0", false},          {"-1", 1, "1", false},       {"", 0, "0", false},
      {"65535", 65535, "65535", false},
  };
  const std::string other = "V/v.example/6670/0///0.000n 0.000w 0.00a 0.0\xB0\r\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.port);
    TempDir dir;
    const std::string file = dir.Write(
        "%Main", "ProfileName=Main\r\nAW/h.example/" + row.port + "/5/?pw/Mars/1n 2w\r\nV/v.example/6670\r\n");
    const std::string saved = "ProfileName=Main\r\nAW/h.example/" + row.saved + "/5/" + EncipherToHex("pw") +
                              "/Mars/1.000n 2.000w 0.00a 0.0\xB0\r\n" + other;
    std::string warning;
    if (row.said)
      warning = "Universe list \"" + file + "\", line 2, universe \"AW\": the port is no number from 0 to 65535, " +
                "0 taken instead, the field \"" + row.port + "\" kept as written";

    TqvUniList list;
    TStringList said;
    // A leftover message shows that loading clears the list of messages first, even when there is
    // nothing to report.
    said.Add("stale");
    ASSERT_TRUE(list.LoadFromFile(file, nullptr, &said));
    EXPECT_EQ(said.Text(), row.said ? warning + "\r\n" : "");
    EXPECT_EQ(list.GetPort("AW"), row.taken);
    ASSERT_TRUE(list.SaveToFile(dir.File("saved")));
    EXPECT_EQ(dir.Read("saved"), saved);

    // The store shares the entry with the master list and every profile on the way.
    TqvUniProfile store;
    TStringList errors;
    // A bad port is only a warning: the load still returns true and the universe is kept, unlike a
    // profile file that cannot be read.
    EXPECT_TRUE(store.LoadFromFile(dir.Write("profiles.txt", "Main,%Main\r\n"), &errors));
    EXPECT_EQ(errors.Text(), row.said ? warning + "\r\n" : "");
    EXPECT_EQ(store.GetPort("AW"), row.taken);
    // Profile files are written beside the index, so a separate folder keeps the source file from
    // being overwritten and lets the two texts be compared.
    ASSERT_TRUE(std::filesystem::create_directory(dir.File("out")));
    ASSERT_TRUE(store.SaveToFile(dir.File("out/profiles.txt")));
    EXPECT_EQ(dir.Read("out/%Main"), saved);
  }
}

// However many lines of a file hold no port, one line says so: the first
// named (a field of any length cut short), the others counted.
TEST(UniverseProfilesTest, PortsThatAreNoPortsAreSaidOncePerFile) {
  TempDir dir;
  // A field of 100000 digits must be shortened in the message but written back in full.
  const std::string huge(100000, '9');
  const std::string file =
      dir.Write("list", "ProfileName=Main\r\n\r\nB/h/" + huge + "\r\nA/h/6670\r\nC/h/x\r\nD/h/70000\r\n");
  TqvUniList list;
  TStringList said;
  ASSERT_TRUE(list.LoadFromFile(file, nullptr, &said));
  ASSERT_EQ(said.Count(), 1);
  EXPECT_EQ(said[0], "Universe list \"" + file + "\", line 3, universe \"B\": the port is no number from 0 to 65535, " +
                      "0 taken instead, the field \"" + huge.substr(0, kReportedNameBytes) +
                      "...\" kept as written (2 more lines like it)");
  ASSERT_TRUE(list.SaveToFile(dir.File("saved")));
  const std::string saved = dir.Read("saved");
  for (const std::string& port : {huge, std::string("6670"), std::string("x"), std::string("70000")})
    EXPECT_NE(saved.find("/h/" + port + "/"), std::string::npos) << port.substr(0, 20);
}

// A universe named again takes its last line, and only what is kept is said:
// a later good line leaves no word of an earlier bad one.
TEST(UniverseProfilesTest, ARepeatedUniverseIsSaidAsItIsKept) {
  // Lines of a list file, followed by what should remain of one universe and of the warning.
  struct Row {
    std::string lines;  // after the name line
    std::string universe;
    std::string port;  // the port field written back
    std::string said;  // "" or what the warning names: line, universe, field and what follows
  };
  const Row rows[] = {
      {"A/h/x\r\na/h/6670\r\n", "a", "6670", ""},
      {"A/h/6670\r\nA/h/y\r\n", "A", "y", "line 3, universe \"A\": $ the field \"y\" kept as written"},
      {"A/h/x\r\nA/h/y\r\n", "A", "y", "line 3, universe \"A\": $ the field \"y\" kept as written"},
      {"A/h/x\r\nB/h/z\r\nA/h/1\r\n", "A", "1", "line 3, universe \"B\": $ the field \"z\" kept as written"},
      {"A/h/x\r\nB/h/z\r\nC/h/w\r\nA/h/1\r\nC/h/2\r\n", "C", "2",
       "line 3, universe \"B\": $ the field \"z\" kept as written"},
      {"A/h/x\r\nB/h/z\r\nA/h/v\r\n", "A", "v",
       "line 3, universe \"B\": $ the field \"z\" kept as written (1 more lines like it)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lines);
    TempDir dir;
    const std::string file = dir.Write("list", "ProfileName=Main\r\n" + row.lines);
    TqvUniList list;
    TStringList said;
    ASSERT_TRUE(list.LoadFromFile(file, nullptr, &said));
    std::string expected;
    if (!row.said.empty()) {
      expected = "Universe list \"" + file + "\", " + row.said + "\r\n";
      // The "$" in a row stands for the wording shared by the warnings, which keeps the rows
      // short; rows without a warning must stay empty because this step needs a "$" to replace.
      expected.replace(expected.find('$'), 1, "the port is no number from 0 to 65535, 0 taken instead,");
    }
    EXPECT_EQ(said.Text(), expected);
    ASSERT_NE(list.FindUni(row.universe), nullptr);
    EXPECT_EQ(list.FindUni(row.universe)->GetPortField(), row.port);
  }
}

// A list of more universe lines than the settings may name universes is cut,
// said once naming the file, and never saved over, under its own name or a
// link's, alone or as the store's profile: the lines past the cut are only
// there. Repeats and lines naming nothing count, blank lines do not.
TEST(UniverseProfilesTest, AnOverLongUniverseListIsCutSaidOnceAndNeverSavedOver) {
  // The limit is taken from the store's constant, so the test follows it if it changes.
  const int most = static_cast<int>(TqvUniProfile::kMaxUniverses);
  struct Row {
    int lines;  // universe lines
    bool cut;
  };
  // Exactly at the limit nothing is cut; one line more is enough for the cut, and three times the
  // limit gives still only one message.
  const Row rows[] = {{most, false}, {most + 1, true}, {3 * most, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lines);
    TempDir dir;
    std::string lines = "ProfileName=Main\r\n";
    int taken = 0;  // universes of the first lines
    for (int i = 1; i <= row.lines; ++i) {
      // Every hundredth line repeats the first universe in another spelling, and the lines with
      // remainder 2 by 250 have no name. Both use up a place within the limit without adding a
      // universe.
      if (i % 100 == 0)
        lines += "u1/again.example/7\r\n";
      else if (i % 250 == 2)
        lines += "/nobody/1\r\n";
      else
        lines += "U" + std::to_string(i) + "/h.example/" + std::to_string(i) + "\r\n";
      // Mirrors the choice of lines above, so both must be changed together. With a limit of 1000
      // there are 10 repeats and 4 nameless lines, which leaves 986 universes.
      if (i <= most && i % 100 != 0 && i % 250 != 2) ++taken;
      if (i % 10 == 0) lines += "\r\n \r\n";
    }
    ASSERT_GT(taken, most / 2);
    const std::string last = "U" + std::to_string(most - 1);  // the last universe taken
    const std::string file = dir.Write("%Main", lines);
    const std::string linked = dir.File("linked");
    // The link has another path but leads to the same file, so a check that compared only path
    // texts would let the cut list overwrite it.
    std::filesystem::create_symlink(file, linked);
    const std::string cutText = "Universe list \"" + file + "\": more than " + std::to_string(most) +
                                " universe lines, the first " + std::to_string(most) +
                                " taken; the list is never saved over";

    TqvUniList list;
    TStringList said;
    ASSERT_TRUE(list.LoadFromFile(file, nullptr, &said));
    EXPECT_EQ(list.Count(), taken);
    EXPECT_NE(list.FindUni(last), nullptr);
    EXPECT_EQ(list.FindUni("U" + std::to_string(most + 1)), nullptr);
    EXPECT_EQ(list.GetHost("U1"), "again.example");
    EXPECT_EQ(said.Text(), row.cut ? cutText + "\r\n" : "");
    for (const std::string& target : {file, linked}) {
      SCOPED_TRACE(target);
      std::string problem;
      // A list that was not cut does save over its file here, which changes the text; that is why
      // the original lines are written again before the store reads them.
      EXPECT_EQ(list.SaveToFile(target, &problem), !row.cut);
      if (row.cut) {
        EXPECT_EQ(problem, target + " was cut when read and is left as it is");
        EXPECT_EQ(dir.Read("%Main"), lines);
      }
    }
    // Only the file that was cut is barred. Saved under another name the list is complete for what
    // it holds, and reading that copy gives no message.
    ASSERT_TRUE(list.SaveToFile(dir.File("elsewhere")));
    TqvUniList copy;
    ASSERT_TRUE(copy.LoadFromFile(dir.File("elsewhere"), nullptr, &said));
    EXPECT_EQ(copy.Count(), taken);
    EXPECT_EQ(said.Count(), 0);

    // The store says it once too and leaves the file as it is, which the index
    // still names.
    dir.Write("%Main", lines);
    const std::string index = dir.Write("profiles.txt", "Main,%Main\r\n");
    TqvUniProfile store;
    TStringList errors;
    // Being cut does not make the load fail, but saving the store later returns false.
    EXPECT_TRUE(store.LoadFromFile(index, &errors));
    EXPECT_EQ(errors.Text(), row.cut ? cutText + "\r\n" : "");
    EXPECT_EQ(store.UniverseCount(), taken);
    errors.Clear();
    EXPECT_EQ(store.SaveToFile(index, &errors), !row.cut);
    if (row.cut) {
      EXPECT_EQ(errors.Text(), "Profile \"Main\" not saved: " + file + " was cut when read and is left as it is\r\n");
      EXPECT_EQ(dir.Read("%Main"), lines);
    }
    // The index keeps its entry for a list that was not saved because of the cut; otherwise the
    // next load would lose the whole profile.
    EXPECT_EQ(dir.Read("profiles.txt"), "Main,%Main\r\n");
  }
}

// A list holds no more universes than a list file is read to: a new one past
// the bound is refused and counted, while known ones are still updated.
TEST(UniverseProfilesTest, AListRefusesANewUniversePastTheLimit) {
  // The bound is kept by AddUni itself, so lists built in code obey it as well as lists read from
  // a file.
  const int most = static_cast<int>(TqvUniProfile::kMaxUniverses);
  TqvUniList list("Main");
  TqvUni uni;
  for (int i = 0; i < most; ++i) {
    uni.SetName("U" + std::to_string(i));
    ASSERT_TRUE(list.AddUni(&uni));
  }
  uni.SetName("Extra");
  // Each refused call is counted, not each name: the same universe offered twice gives 2.
  EXPECT_FALSE(list.AddUni(&uni));
  EXPECT_FALSE(list.AddUni(&uni));
  EXPECT_EQ(list.Count(), most);
  EXPECT_EQ(list.FindUni("Extra"), nullptr);
  EXPECT_EQ(list.Refused(), 2);
  // The list is full, but "u7" matches the existing "U7", so it needs no new place and is updated
  // and respelled.
  uni.SetName("u7");
  uni.SetHost("moved.example");
  EXPECT_TRUE(list.AddUni(&uni));
  EXPECT_EQ(list.GetHost("U7"), "moved.example");
  EXPECT_EQ(list.GetNameAt(list.IndexOf("U7")), "u7");
  list.Clear();
  EXPECT_EQ(list.Refused(), 0);
}

// Lists that share their universes could fill a profile past what its file
// is read to: the universes it cannot take are left out of it, said once
// naming its file, and every profile saves what the next load reads back.
// The master list still knows them all, hosts included.
TEST(UniverseProfilesTest, AProfileFullOfUniversesRefusesOthersSaysSoOnceAndReadsBackAsSaved) {
  const int most = static_cast<int>(TqvUniProfile::kMaxUniverses);
  // The counts follow from the order of reading: a list passes its universes to the profiles
  // already there, not to those read later.
  struct Row {
    std::vector<int> sizes;         // universes of the lists A, B, ... (no name in two lists)
    std::vector<int> counts;        // universes each profile then holds
    std::vector<std::string> said;  // the profiles said to be full
  };
  // With a limit of 1000 the second row has 997 and 4: A takes three of B's universes and refuses
  // one, while B keeps just its own 4. In the fourth row A refuses one universe from B and one
  // from C, yet is reported once; B takes C's and ends with 2.
  const Row rows[] = {
      {{most - 3, 3}, {most, 3}, {}},
      {{most - 3, 4}, {most, 4}, {"A"}},
      {{most, most}, {most, most}, {"A"}},
      {{most, 1, 1}, {most, 2, 1}, {"A"}},
      {{most, most, 1}, {most, most, 1}, {"A", "B"}},
  };
  for (const Row& row : rows) {
    std::string trace;
    for (int size : row.sizes) trace += std::to_string(size) + " ";
    SCOPED_TRACE(trace);
    TempDir dir;
    std::string index;
    int universes = 0;
    for (std::size_t k = 0; k < row.sizes.size(); ++k) {
      const std::string name(1, static_cast<char>('A' + k));
      std::string lines = "ProfileName=" + name + "\r\n";
      // The list letter begins each universe name, so no two lists share a universe and the sums
      // hold exactly.
      for (int i = 0; i < row.sizes[k]; ++i)
        lines += name + std::to_string(i) + "/" + name + ".example/" + std::to_string(i + 1) + "/5/?pw//\r\n";
      dir.Write("%" + name, lines);
      index += name + ",%" + name + "\r\n";
      universes += row.sizes[k];
    }
    const std::string indexFile = dir.Write("profiles.txt", index);
    std::string expected;
    for (const std::string& name : row.said)
      expected += "Universe list \"" + dir.File("%" + name) + "\": more than " + std::to_string(most) +
                  " universes, the first " + std::to_string(most) + " taken; the rest, from other lists, left out\r\n";

    TqvUniProfile store;
    TStringList errors;
    EXPECT_TRUE(store.LoadFromFile(indexFile, &errors));
    EXPECT_EQ(errors.Text(), expected);
    ASSERT_EQ(store.Count(), static_cast<int>(row.counts.size()));
    for (std::size_t k = 0; k < row.counts.size(); ++k)
      EXPECT_EQ(store.GetProfile(static_cast<int>(k))->Count(), row.counts[k]) << k;
    // The master list is not held to the limit of a single profile: the last row gives 2001
    // universes.
    EXPECT_EQ(store.UniverseCount(), universes);
    const std::string last = std::string(1, static_cast<char>('A' + row.sizes.size() - 1));
    EXPECT_EQ(store.GetHost(last + "0"), last + ".example");
    // The last list read keeps its login data, although its universes may have been refused by the
    // profiles before it.
    EXPECT_EQ(store.GetCitizen(last, last + "0"), 5);

    errors.Clear();
    ASSERT_TRUE(store.SaveToFile(indexFile, &errors)) << errors.Text();
    std::vector<std::string> saved;
    // Keeps the text of each profile file after the first save, to compare with the files after
    // loading and saving once more.
    for (int p = 0; p < store.Count(); ++p) saved.push_back(dir.Read("%" + store[p]));
    TqvUniProfile again;
    EXPECT_TRUE(again.LoadFromFile(indexFile, &errors));
    // The same profiles are full again after reloading. In the second row A now has 1000 entries
    // in its own file, three of them from B, so B's fourth is refused once more.
    EXPECT_EQ(errors.Text(), expected);
    ASSERT_EQ(again.Count(), store.Count());
    for (int p = 0; p < store.Count(); ++p) ExpectSameList(*store.GetProfile(p), *again.GetProfile(p));
    ASSERT_TRUE(again.SaveToFile(indexFile));
    for (int p = 0; p < store.Count(); ++p) EXPECT_EQ(dir.Read("%" + store[p]), saved[p]) << store[p];

    // A new load starts from its own lists only.
    dir.Write("%Z", "ProfileName=Z\r\nZ0/z.example/1\r\n");
    // The store object is used again on purpose: universes of the former load must not remain in
    // the master list.
    ASSERT_TRUE(again.LoadFromFile(dir.Write("small.txt", "Z,%Z\r\n"), &errors));
    EXPECT_EQ(again.UniverseCount(), 1);
    EXPECT_EQ(again.GetHost("A0"), "");
  }
}

// Saving writes one index line and one file for each profile, the file being named "%" and the
// profile name.
TEST(UniverseProfilesTest, ProfileFilesRoundTrip) {
  TempDir dir;
  TIniFile ini;
  ini.SetText(kSettings);
  TqvUniProfile store;
  store.LoadFromIni(ini);
  std::string index = dir.File("profiles.txt");
  TStringList errors;
  ASSERT_TRUE(store.SaveToFile(index, &errors));
  EXPECT_EQ(errors.Count(), 0);
  EXPECT_EQ(dir.Read("profiles.txt"), "Main,%Main\r\nSecond,%Second\r\n");
  // The whole folder is compared, so a temporary file left behind by the save would fail the test.
  EXPECT_EQ(FolderEntries(dir.Path()), (std::set<std::string>{"profiles.txt", "%Main", "%Second"}));

  TqvUniProfile loaded;
  loaded.LoadFromFile(index);
  ASSERT_EQ(loaded.Count(), 2);
  ExpectSameList(*store.FindProfile("Main"), *loaded.FindProfile("Main"));
  ExpectSameList(*store.FindProfile("Second"), *loaded.FindProfile("Second"));
  EXPECT_EQ(loaded.GetHost("Other Uni"), "other.example");
  EXPECT_EQ(loaded.FindPassword("Active Worlds", 99), "hunter2");
}

// Only the first comma of an index line separates the name from the file. Commas in the name part
// are therefore written as blanks, while the file part can keep them.
TEST(UniverseProfilesTest, AProfileNameWithCommasIsSavedAndLoadedBack) {
  TempDir dir;
  std::string index = dir.Write("profiles.txt", "Main,list.txt\r\n");
  dir.Write("list.txt", "ProfileName=North, South\r\nAW/h.example/1/5/?pw//\r\n");
  TqvUniProfile store;
  store.LoadFromFile(index);
  ASSERT_TRUE(store.HasProfile("North, South"));
  std::string saved = dir.File("saved.txt");
  ASSERT_TRUE(store.SaveToFile(saved));
  EXPECT_EQ(dir.Read("saved.txt"), "North  South,%North, South\r\n");
  TqvUniProfile loaded;
  loaded.LoadFromFile(saved);
  ASSERT_EQ(loaded.Count(), 1);
  // The profile comes back as "North, South" because its name is read from the ProfileName line of
  // the list file, not from the altered index text.
  EXPECT_EQ(loaded.GetPassword("North, South", "AW"), "pw");
}

// File names in the index are taken relative to the folder of the index. Blanks around them are
// trimmed, a backslash works as a folder separator, and letter case may differ from the file on
// disk.
TEST(UniverseProfilesTest, IndexNamesResolveInTheIndexFolder) {
  TempDir dir;
  dir.Write("%Main", "ProfileName=Main\r\nAW/h.example/1/5/?pw//\r\n");
  dir.Write("lists/second.txt", "AW/h.example/1/6/?other//\r\n");
  std::string index = dir.Write("profiles.txt", "Main , %MAIN\r\nSecond,lists\\second.txt\r\nGhost,%missing\r\n");
  TqvUniProfile store;
  TStringList errors;
  // One missing file makes the result false, yet the other profiles are loaded and only the
  // missing one is reported, under its name in the index.
  EXPECT_FALSE(store.LoadFromFile(index, &errors));
  EXPECT_EQ(store.GetPassword("Main", "AW"), "pw");     // found ignoring case
  EXPECT_EQ(store.GetPassword("second.txt", "AW"), "other");  // no name line: the file's name
  EXPECT_FALSE(store.HasProfile("Ghost"));
  ASSERT_EQ(errors.Count(), 1);
  EXPECT_EQ(errors[0], "Profile \"Ghost\" not read: Cannot open file \"" + dir.File("%missing") + "\": does not exist");
  errors.Clear();
  EXPECT_TRUE(store.LoadFromFile(dir.File("none.txt"), &errors));  // no index, no profiles
  // The profiles of the former load are gone, so a missing index empties the store even though it
  // counts as success.
  EXPECT_EQ(store.Count(), 0);
  EXPECT_EQ(errors.Count(), 0);
}

// A file that cannot be read is named, and what could be read is kept.
TEST(UniverseProfilesTest, UnreadableProfileFilesAreReported) {
  TempDir dir;
  dir.Write("%Main", "ProfileName=Main\r\nAW/h.example/1/5/?pw//\r\n");
  // The length has to be given, because a string built from the literal alone would end at the NUL
  // after 21 of its 26 bytes.
  dir.Write("%Bad", std::string("ProfileName=Bad\r\nAW/h\0/1\r\n", 26));
  // A folder takes the place of a list file: the path exists but cannot be read as text.
  std::filesystem::create_directory(dir.File("%Folder"));
  std::string index = dir.Write("profiles.txt", "Main,%Main\r\nBad,%Bad\r\nFolder,%Folder\r\n");
  TqvUniProfile store;
  TStringList errors;
  EXPECT_FALSE(store.LoadFromFile(index, &errors));
  EXPECT_EQ(store.Count(), 1);
  EXPECT_EQ(store.GetPassword("Main", "AW"), "pw");
  ASSERT_EQ(errors.Count(), 2);
  EXPECT_EQ(errors[0], "Profile \"Bad\" not read: Cannot open file \"" + dir.File("%Bad") +
                           "\": holds a NUL byte in line 2, so it is no text");
  EXPECT_EQ(errors[1], "Profile \"Folder\" not read: Cannot open file \"" + dir.File("%Folder") + "\": is a folder");

  errors.Clear();
  std::string badIndex = dir.Write("bad-index.txt", std::string("Main,%Main\0\r\n", 13));
  // An unreadable index is a failure, unlike a missing one, and it leaves the store empty as well.
  EXPECT_FALSE(store.LoadFromFile(badIndex, &errors));
  EXPECT_EQ(store.Count(), 0);
  ASSERT_EQ(errors.Count(), 1);
  // rfind with position 0 tests only the start of the message, so its ending is left open here.
  EXPECT_EQ(errors[0].rfind("Profile index not read: Cannot open file \"" + badIndex + "\": holds a NUL byte", 0), 0u)
      << errors[0];
}

// An index of more profiles than the settings may name is cut, said once
// naming the file, and never saved over: the profiles past the cut are only
// there. Saved elsewhere, the profiles read are indexed as ever.
TEST(UniverseProfilesTest, AnOverLongIndexIsCutSaidOnceAndNeverSavedOver) {
  // Every list file exists, even those past the limit, so the missing profiles can only come from
  // the cut and not from a failed read.
  TempDir dir;
  const int most = static_cast<int>(TqvUniProfile::kMaxProfiles);
  std::string lines;
  for (int i = 1; i <= most + 5; ++i) {
    const std::string name = "P" + std::to_string(i);
    // Each profile has the same universe and host but its own citizen, so the files differ only in
    // login data and profile name.
    dir.Write("%" + name, "ProfileName=" + name + "\r\nAW/h.example/1/" + std::to_string(i) + "/?pw//\r\n");
    lines += name + ",%" + name + "\r\n" + (i % 10 == 0 ? "\r\n" : "");  // blank lines name nothing
  }
  const std::string index = dir.Write("profiles.txt", lines);
  TqvUniProfile store;
  TStringList errors;
  EXPECT_TRUE(store.LoadFromFile(index, &errors));
  EXPECT_EQ(store.Count(), most);
  EXPECT_TRUE(store.HasProfile("P" + std::to_string(most)));
  EXPECT_FALSE(store.HasProfile("P" + std::to_string(most + 1)));
  ASSERT_EQ(errors.Count(), 1);
  EXPECT_EQ(errors[0], "Profile index \"" + index + "\": more than " + std::to_string(most) + " profiles, the first " +
                           std::to_string(most) + " taken; the index is never saved over");

  // Under its own name and through a link to it alike.
  std::filesystem::create_symlink(index, dir.File("linked.txt"));
  // As with cut list files, it is the file reached that counts and not the path used to reach it.
  for (const std::string& target : {index, dir.File("linked.txt")}) {
    SCOPED_TRACE(target);
    errors.Clear();
    EXPECT_FALSE(store.SaveToFile(target, &errors));
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_EQ(errors[0], "Profile index not saved: " + target + " was cut when read and is left as it is");
    EXPECT_EQ(dir.Read("profiles.txt"), lines);
  }

  errors.Clear();
  // The index and the profile files go into a folder of their own, away from the index that was
  // cut.
  std::filesystem::create_directory(dir.File("copy"));
  EXPECT_TRUE(store.SaveToFile(dir.File("copy/profiles.txt"), &errors)) << errors.Text();
  TqvUniProfile copy;
  EXPECT_TRUE(copy.LoadFromFile(dir.File("copy/profiles.txt"), &errors));
  EXPECT_EQ(copy.Count(), most);
  EXPECT_EQ(errors.Count(), 0);
  // A new read of an index that fits may be saved over again.
  EXPECT_TRUE(store.LoadFromFile(dir.File("copy/profiles.txt")));
  EXPECT_TRUE(store.SaveToFile(dir.File("copy/profiles.txt")));
}

// A profile name becomes part of a file name, so names with a backslash, two dots in a row or a
// control character are refused when saving. They are still accepted in memory, which is why six
// profiles are in the store.
TEST(UniverseProfilesTest, UnsafeProfileNamesAreNotSaved) {
  TempDir dir;
  TqvUniProfile store;
  for (const char* name : {"Good", "..\\evil", "a\\b", "..", "up..x", "tab\there"}) {
    TqvUniList list(name);
    TqvUni uni;
    uni.SetName("AW");
    uni.SetCitizenList("5");
    list.AddUni(&uni);
    store.MergeList(list);
  }
  ASSERT_EQ(store.Count(), 6);
  // The store is saved one folder down, so a file written to the parent folder would show up in
  // the second folder check.
  std::string folder = dir.Path() + "/store";
  std::filesystem::create_directory(folder);
  TStringList errors;
  // Saving goes on past a refused name: the result is false, but Good is written.
  EXPECT_FALSE(store.SaveToFile(folder + "/profiles.txt", &errors));
  EXPECT_EQ(errors.Count(), 5);
  EXPECT_NE(errors[0].find("..\\evil"), std::string::npos);
  EXPECT_EQ(FolderEntries(folder), (std::set<std::string>{"profiles.txt", "%Good"}));
  EXPECT_EQ(FolderEntries(dir.Path()), (std::set<std::string>{"store"}));
  // The refused profiles are left out of the index too, so it names only files that were written.
  EXPECT_EQ(dir.Read("store/profiles.txt"), "Good,%Good\r\n");
}

// Login data belongs to one profile, while name, host and port are spread to others. The order of
// merging matters, as each merge reaches only the profiles that are already in the store.
TEST(UniverseProfilesTest, MergeListSharesUniversesWithoutSecrets) {
  TqvUniProfile store;
  TqvUni uni;
  TqvUniList a("A");
  uni.SetName("AW");
  uni.SetHost("aw.example");
  uni.SetCitizenList("12");
  uni.SetPassword("pw1");
  uni.SetWorld("Mars");
  a.AddUni(&uni);
  store.MergeList(a);
  // The argument is changed by the merge, so a caller that still needs its passwords or citizens
  // must copy them beforehand.
  EXPECT_EQ(a.FindUni("AW")->GetPassword(), "");  // the argument gives up its secrets
  EXPECT_EQ(a.FindUni("AW")->GetCitizenList(), "0");

  TqvUniList b("B");
  // Without the Clear, the world set for the first list would be carried into the entry of the
  // second.
  uni.Clear();
  uni.SetName("Venus Uni");
  uni.SetHost("v.example");
  uni.SetPort(99);
  uni.SetCitizenList("5");
  uni.SetPassword("pw2");
  b.AddUni(&uni);
  store.MergeList(b);

  EXPECT_EQ(store.GetPassword("A", "AW"), "pw1");
  EXPECT_EQ(store.GetCitizen("A", "AW"), 12);
  EXPECT_EQ(store.GetPassword("B", "Venus Uni"), "pw2");
  // Each profile knows the other's universe, without login data.
  EXPECT_EQ(store.FindProfile("A")->GetHost("Venus Uni"), "v.example");
  EXPECT_EQ(store.GetCitizenList("A", "Venus Uni"), "0");
  EXPECT_EQ(store.GetPassword("A", "Venus Uni"), "");
  // B was merged after A, so A has learned of Venus Uni but B has not learned of AW. SyncUniverses
  // closes this gap by giving each profile the universes it lacks.
  EXPECT_EQ(store.FindProfile("B")->FindUni("AW"), nullptr);  // only the merged list's universes spread
  store.SyncUniverses();
  EXPECT_EQ(store.FindProfile("B")->GetHost("AW"), "aw.example");
  EXPECT_EQ(store.GetWorld("B", "AW"), "");  // name, host and port only
  EXPECT_EQ(store.GetPassword("B", "AW"), "");
  EXPECT_EQ(store.UniverseCount(), 2);
  EXPECT_EQ(store.GetPort("venus uni"), 99);

  // A profile of the same name is replaced and takes the new spelling.
  TqvUniList again("a");
  uni.Clear();
  uni.SetName("AW");
  uni.SetHost("moved.example");
  uni.SetCitizenList("13");
  again.AddUni(&uni);
  store.MergeList(again);
  ASSERT_EQ(store.Count(), 2);
  // The profile keeps its first place and takes the new spelling; look-ups with "A" still find it.
  EXPECT_EQ(store[0], "a");
  EXPECT_EQ(store.GetCitizen("A", "AW"), 13);
  // The new host reaches the master list and B as well, although only the list "a" was merged.
  EXPECT_EQ(store.GetHost("AW"), "moved.example");
  EXPECT_EQ(store.FindProfile("B")->GetHost("AW"), "moved.example");
}

}  // namespace
}  // namespace universe_profiles_test
}  // namespace qv
