// World attributes and rights by script on a bot the test puts into a world
// without a universe: every value form of the attribute words, the world a
// run means, whole lists merged in and the write asked for, the right lists
// given and taken, and the citizen argument forms.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "bot/robot.h"
#include "bot/world_attribute_words.h"
#include "core/exceptions.h"
#include "core/string_list.h"
#include "core/text.h"
#include "script/action_script.h"
#include "script/pointer_list.h"
#include "script/script_exec.h"
#include "script/script_events.h"
#include "script/script_values.h"
#include "script_bot.h"

namespace qv {
namespace script_world_attributes_test {
namespace {

using ::testing::ElementsAre;

// The pending list every case starts from.
const std::vector<std::string> kPending = {"WorldName=plaza",  "Title=Old",       "FogRed=1",
                                           "FogGreen=2",       "FogBlue=3",       "CellLimit=1000",
                                           "Rating=0",         "DisableCreateURL=-1", "BuildRight=1, 2"};

// Each case loads script lines into one bot, runs a slice and then reads WorldAttributesEdit, the
// pending list the attribute words write to. WorldAttributes is the separate list as read from the
// world, which here mainly supplies the build number. The bot counts as logged in and in world
// "plaza" from the start, because the words act on the world it is in.
class WorldAttributesTest : public ::testing::Test {
 protected:
  WorldAttributesTest() {
    Bot().SetLoggedIn(true);
    Bot().SetInWorld(true);
    Bot().CurrentWorld = "plaza";
    SetBuild(80);
  }

  TqvRoBot& Bot() { return b_.Bot(); }
  TqvActionScript& S() { return b_.Script(); }

  // The build goes into the list as read, not the pending one, so it never shows up in what
  // Changed returns.
  void SetBuild(int build) { Bot().WorldAttributes.SetValue("BuildNumber", std::to_string(build)); }

  // Runs the lines as one slice after SetWorld and a text variable $t, on
  // the starting pending list; gives the lines that changed or were added.
  std::string Changed(const std::vector<std::string>& lines, const std::string& t = "") {
    // Refilled on each call, so a row can't see what the row before it wrote.
    Bot().WorldAttributesEdit.Clear();
    for (const std::string& line : kPending) Bot().WorldAttributesEdit.Add(line);
    // The text is set inside quotes so that blanks around it survive into $t. SetWorld spells the
    // world with a capital while CurrentWorld is "plaza", so each use of this helper also relies
    // on the names matching without regard to case.
    std::vector<std::string> script = {"Var $t, %v", "$t = \"" + t + "\"", "%v = 12.5", "SetWorld Plaza"};
    script.insert(script.end(), lines.begin(), lines.end());
    // The long wait keeps the script from reaching its end within the slice.
    script.push_back("Wait 3600");
    script.push_back("End");
    b_.RunLines(script);
    b_.Slice();
    std::string out;
    const TStringList& edit = Bot().WorldAttributesEdit;
    for (int i = 0; i < edit.Count(); ++i) {
      bool same = false;
      // Whole lines are compared, so a key rewritten with the value it already had counts as
      // unchanged. An empty result therefore means either no write or an identical one, and a line
      // removed from the list isn't reported at all.
      for (const std::string& line : kPending) same = same || line == edit[i];
      // Lines come out in list order: keys already pending keep their place and added ones follow.
      // "FogColor 300,20,-5" thus gives "FogRed=44;FogGreen=20", with FogBlue=3 left out because
      // it stayed the same.
      if (!same) out += (out.empty() ? "" : ";") + edit[i];
    }
    return out;
  }

  qvtest::ScriptBot b_;
};

TEST_F(WorldAttributesTest, EachValueFormWritesItsRuleOrNothing) {
  struct Row {
    std::string line;
    int build;
    std::string changed;
  };
  // An empty third field means that no pending line differs afterwards. 300 shows the two colour
  // rules side by side: a single component is clamped to 255, while in a triple it wraps to 300 -
  // 256 = 44. Rating 7 appears twice because its result depends on the build, 3 in build 43 and 2
  // in build 44. Where a key isn't in kPending, as with SkyNRed, the expected line is an added
  // one.
  const Row rows[] = {
      // Single colour components are clamped; a non-number rewrites the pending value.
      {"FogRed 300", 80, "FogRed=255"},
      {"BackdropRed -4", 80, "FogRed=0"},
      {"FogRed %v", 80, "FogRed=12"},  // halves to even
      {"FogGreen blue", 80, ""},       // "2" rewritten as "2"
      {"SkyNRed blue", 80, "SkyNRed=0"},
      {"Clouds1Opacity 300", 80, "Clouds1Opacity=255"},
      // Triples: each number of at least 0 modulo 256; the others leave theirs.
      {"FogColor 300,20,-5", 80, "FogRed=44;FogGreen=20"},
      {"BackdropColour 7 x 9", 80, "FogRed=7;FogBlue=9"},
      {"AmbientColour 1,2", 80, "WorldAmbientLightRed=1;WorldAmbientLightGreen=2"},
      {"FogColor", 80, ""},
      // Integers with their rules.
      {"CellLimit 2", 80, "CellLimit=4000"},
      {"CellLimit 3000", 80, ""},
      {"CellLimit five", 80, ""},  // 1000 is no limit the rule knows
      {"Rating 7", 43, "Rating=3"},
      {"Rating 7", 44, "Rating=2"},
      {"Rating -6", 44, "Rating=1"},
      {"MinimumVisibility 75", 80, ""},
      {"MinimumVisibility 70", 80, "MinimumVisibility=70"},
      {"MinimumVisibility low", 80, "MinimumVisibility=30"},
      {"ObjectRefresh -5", 80, "ObjectRefresh=1"},
      {"ObjectRefresh 4", 80, "ObjectRefresh=4"},
      {"AvatarRefreshRate -30", 80, "AvatarRefreshRate=15"},
      {"AvatarRefreshRate 0", 80, "AvatarRefreshRate=1"},
      {"RestrictedRadius -200", 80, "RestrictedRadius=200"},
      {"FogMaximum -120", 80, "WorldFogMaximum=120"},
      // Switches.
      {"AllowCreateURL on", 80, "DisableCreateURL=0"},
      {"FogEnable ON", 80, "WorldFogEnable=-1"},
      {"AllowTouristBuilding off", 80, "AllowTouristBuild=0"},
      {"AllowFlying yes", 80, ""},
      {"AllowFlying $t", 80, ""},
      // Reals.
      {"TerrainAmbient 1.5", 80, "TerrainAmbient=1.0"},
      {"TerrainDiffuse -1", 80, "TerrainDiffuse=0.0"},
      {"WaterLevel 2.5", 80, "WaterLevel=2.5"},
      {"TerrainOffset -1.25 4", 80, "TerrainOffset=-1.25"},
      {"Clouds1Tile 3", 80, "Clouds1Tile=3.0"},
      {"Gravity 0.1234567", 80, "Gravity=0.123457"},
      {"Gravity fast", 80, ""},
      {"DirectX 2", 80, "WorldLightX=2.0"},
      {"DirectPolarH 0 90", 80, "WorldLightX=0;WorldLightY=-1;WorldLightZ=0"},
      {"DirectPolarH 90,0", 80, "WorldLightX=-1;WorldLightY=0;WorldLightZ=0"},
      {"DirectPolarH 90", 80, ""},
      // Texts: the first field.
      {"WorldTitle Grand Plaza", 80, "Title=Grand"},
      {"WorldTitle \"Grand Plaza\"", 80, "Title=Grand Plaza"},
      {"WorldTitle \"\"", 80, "Title="},
      {"WorldKeyWords fountain", 80, "WorldKeywords=fountain"},
      {"HomePage \" http://plaza/ \"", 80, "HomePage=http://plaza/"},
      {"WelcomeMessage \" hello \"", 80, "WelcomeMessage= hello "},
      {"BuildRight \"1, 2, 3\"", 80, "BuildRight=1, 2, 3"},
  };
  for (const Row& row : rows) {
    // Set for each row, since Changed resets the pending list but leaves the build of the previous
    // row in place.
    SetBuild(row.build);
    EXPECT_EQ(Changed({row.line}), row.changed) << row.line << " in build " << row.build;
    // An attribute word changes the pending list and nothing more; asking for the write is left to
    // ChangeAttributes.
    EXPECT_FALSE(Bot().WorldAttributesChangeRequested) << row.line;
  }
}

// The blanks reach the words through $t, which Changed fills from a quoted text. Trimming matters
// for the switch as well: " On " has to become "On" before it is recognised and stored as -1.
TEST_F(WorldAttributesTest, TextVariablesAreTrimmedExceptForTheTitleAndTheWelcome) {
  EXPECT_EQ(Changed({"WorldTitle $t"}, " The Plaza "), "Title= The Plaza ");
  EXPECT_EQ(Changed({"WelcomeMessage $t"}, " hi "), "WelcomeMessage= hi ");
  EXPECT_EQ(Changed({"SkyBox $t"}, " clouds1 "), "SkyBox=clouds1");
  EXPECT_EQ(Changed({"AllowFlying $t"}, " On "), "AllowFlying=-1");
}

TEST_F(WorldAttributesTest, NumbersTheWorldCannotHoldAreTheRunsFault) {
  // Most of these lie outside the range of a 32-bit integer, and 1e300 is beyond a float.
  // -2147483648 does fit an integer, but RestrictedRadius stores the value without its sign, as
  // -200 becomes 200, and 2147483648 no longer fits.
  for (const std::string line : {"Rating 1e12", "RestrictedRadius -2147483648", "FogRed 3e9", "Gravity 1e300",
                                 "FogColor 1e10,0,0"}) {
    Bot().WorldAttributesEdit.Clear();
    b_.RunLines({"SetWorld plaza", line, "Wait 3600", "End"});
    // The exception has to leave Slice, where the line is executed; one thrown by RunLines while
    // loading would fail the case.
    EXPECT_THROW(b_.Slice(), Exception) << line;
    // The list was emptied before the run, so a count of 0 shows that the number is refused before
    // anything is stored. For the triple this covers the two valid zeros after the bad number too.
    EXPECT_EQ(Bot().WorldAttributesEdit.Count(), 0) << line;
  }
}

TEST_F(WorldAttributesTest, OnlyTheWorldTheRunNamedIsEdited) {
  // Another world, or none named: nothing.
  Bot().WorldAttributesEdit.Clear();
  // Neither this run nor the next clears the list, so the one count after them covers both.
  b_.Run({"SetWorld Harbour", "FogRed 9", "Wait 3600", "End"});
  b_.Slice();
  b_.Run({"FogRed 9", "Wait 3600", "End"});
  b_.Slice();
  EXPECT_EQ(Bot().WorldAttributesEdit.Count(), 0);

  // The target lives one run: after a Wait the next slice has none.
  b_.Run({"SetWorld PLAZA", "FogRed 9", "Wait 1", "FogGreen 9", "Wait 3600", "End"});
  b_.Slice();
  EXPECT_EQ(Bot().WorldAttributesEdit.Text(), "FogRed=9\r\n");
  // 1500 ms on the manual clock carries the script past its one-second wait, so the next slice
  // does reach "FogGreen 9".
  b_.Clock().AdvanceMs(1500);
  b_.Slice();
  EXPECT_EQ(Bot().WorldAttributesEdit.Text(), "FogRed=9\r\n");

  // An event run starts without one too, and its own SetWorld ends with it.
  Bot().WorldAttributesEdit.Clear();
  // FogBlue stands before the handler's own SetWorld and would be written if the target of the
  // main run leaked into the event. FogGreen stands after it and shows that the handler did run.
  b_.Run({"OnChatEvent Heard", "SetWorld plaza", "Wait 3600", "End", "Event Heard", "FogBlue 7", "SetWorld plaza",
          "FogGreen 7", "EndEvent"});
  // The main part has to run first, because its OnChatEvent line is what ties the event to Heard.
  b_.Slice();
  b_.Raise(kEventOnChat);
  EXPECT_EQ(Bot().WorldAttributesEdit.Text(), "FogGreen=7\r\n");
}

TEST_F(WorldAttributesTest, ChangeAttributesAsksForTheWriteInTheNamedWorldAndEndsTheSlice) {
  // Without SetWorld and without a list argument the command has no world to write to, so it asks
  // for nothing.
  b_.Run({"ChangeAttributes", "Wait 3600", "End"});
  b_.Slice();
  EXPECT_FALSE(Bot().WorldAttributesChangeRequested);

  Bot().TargetState->SetWorld("plaza");
  b_.Run({"Var %a", "SetWorld plaza", "ChangeAttributes", "%a = 1", "Wait 3600", "End"});
  b_.Slice();
  EXPECT_TRUE(Bot().WorldAttributesChangeRequested);
  EXPECT_EQ(Bot().WorldAttributesChangeWorld, "plaza");
  EXPECT_EQ(b_.Num("%a"), 0);  // the slice ended
  // No time has passed on the clock, so the command merely gives up the rest of its slice and
  // doesn't start a wait.
  b_.Slice();
  EXPECT_EQ(b_.Num("%a"), 1);

  // Outside a world nothing is asked.
  Bot().WorldAttributesChangeRequested = false;
  Bot().SetInWorld(false);
  b_.Run({"SetWorld plaza", "ChangeAttributes", "Wait 3600", "End"});
  b_.Slice();
  EXPECT_FALSE(Bot().WorldAttributesChangeRequested);
}

TEST_F(WorldAttributesTest, AListIsMergedInWithoutSetWorldAndTheBackdropIsTheFog) {
  Bot().TargetState->SetWorld("plaza");
  Bot().WorldAttributesEdit.Clear();
  for (const std::string& line : kPending) Bot().WorldAttributesEdit.Add(line);
  // The list has one line for each outcome of a merge: BackdropRed lands under FogRed, Title
  // replaces a value, Rating fails its check, SkyBox is added and SkyNRed is dropped. The script
  // has no SetWorld, yet the merge takes place and the write is asked for.
  b_.Run({"Var /s_l", "SListAdd /s_l \"BackdropRed=10\"", "SListAdd /s_l \"Title=New\"", "SListAdd /s_l \"Rating=9\"",
          "SListAdd /s_l \"SkyBox=stars\"", "SListAdd /s_l \"SkyNRed=5\"", "ChangeAttributes /s_l", "Wait 3600",
          "End"});
  b_.Slice();
  const TStringList& edit = Bot().WorldAttributesEdit;
  EXPECT_EQ(edit.Values("FogRed"), "10");
  EXPECT_EQ(edit.Values("Title"), "New");
  // A list entry is checked and not adjusted: 9 is refused and the old 0 stays, whereas the word
  // form turns "Rating 7" into 2.
  EXPECT_EQ(edit.Values("Rating"), "0");     // refused by its check
  EXPECT_EQ(edit.Values("SkyBox"), "stars");  // texts may be added
  // The word "SkyNRed" does add its key when it is missing, so the two ways of setting an
  // attribute differ here.
  EXPECT_EQ(edit.IndexOfName("SkyNRed"), -1);  // other keys only replace
  EXPECT_TRUE(Bot().WorldAttributesChangeRequested);
  // The script's list is left as it was.
  EXPECT_EQ(S().GetPointerListVar("/s_l")->Values("BackdropRed"), "10");
}

TEST_F(WorldAttributesTest, AttributesListCopiesTheListAsRead) {
  Bot().WorldAttributes.Clear();
  Bot().WorldAttributes.Add("WorldName=plaza");
  Bot().WorldAttributes.Add("FogRed=1");
  Bot().WorldAttributesEdit.Clear();
  // A different FogRed in the pending list shows which of the two lists the command copies.
  Bot().WorldAttributesEdit.Add("FogRed=99");
  // The entry "old" must be gone afterwards, because the copy replaces the contents and doesn't
  // append to them. The second call names a text variable, which can't hold a list, and must leave
  // the first result alone.
  b_.Run({"Var /s_l, $x", "SListAdd /s_l old", "AttributesList /s_l", "AttributesList $x", "Wait 3600", "End"});
  b_.Slice();
  EXPECT_EQ(S().GetPointerListVar("/s_l")->Text(), "WorldName=plaza\r\nFogRed=1\r\n");
}

TEST(WorldAttributeWordsTest, EveryWordOfTheTableIsAScriptCommand) {
  // The count is fixed on purpose: a word added to the table or removed from it has to be matched
  // here.
  EXPECT_EQ(AttributeWordCount(), 150);
  for (int i = 0; i < AttributeWordCount(); ++i)
    EXPECT_NE(ScriptCommandTable().Find(AttributeWords()[i].Word), nullptr) << AttributeWords()[i].Word;
  for (const char* word : {"SetWorld", "ChangeAttributes", "AttributesList", "directcolour", "IfGiveSpecialCommands",
                           "IfTakeEminentDomain", "QueryAt", "ElevDump", "GetFilename"})
    EXPECT_NE(ScriptCommandTable().Find(word), nullptr) << word;
}

// ---- rights ----------------------------------------------------------------------------------------------

class RightsTest : public WorldAttributesTest {
 protected:
  // The three rights lists use the two notations a world may hold, bare numbers and quoted ones.
  // CaretakerCapability is what lets the give and take commands work at all; a case below sets it
  // to 0.
  RightsTest() {
    Bot().TargetState->SetWorld("plaza");
    Bot().WorldAttributes.SetValue("CaretakerCapability", "-1");
    Bot().WorldAttributes.SetValue("BuildRight", "1, 2");
    Bot().WorldAttributes.SetValue("EnterRight", "1, 2");
    Bot().WorldAttributes.SetValue("SpeakRight", "\"7\", \"8\"");
    // The pending list starts as a copy, so any difference in Pending comes from the script.
    Bot().WorldAttributesEdit.Assign(Bot().WorldAttributes);
  }

  // Runs the lines with %a .. %d, $v and &p declared.
  void RunRights(const std::vector<std::string>& lines) {
    // No SetWorld is added, because gives and takes work without one. Unlike Changed, this helper
    // doesn't reset the pending list, so a second call in a case goes on from the first one's
    // result.
    std::vector<std::string> script = {"Var %a, %b, %c, %d, $v, &p"};
    script.insert(script.end(), lines.begin(), lines.end());
    script.push_back("Wait 3600");
    script.push_back("End");
    b_.RunLines(script);
    b_.Slice();
  }
  std::string Pending(const std::string& right) { return Bot().WorldAttributesEdit.Values(right); }
};

TEST_F(RightsTest, AGiveAddsTheCitizenAndRunsItsCommand) {
  RunRights({"IfGiveBuild 123 %a = 1", "IfGiveBuild 2 %b = 1", "IfGiveSpeak 9 %c = 1"});
  EXPECT_EQ(Pending("BuildRight"), "1,2,123");
  EXPECT_EQ(Pending("SpeakRight"), "7,8,9");  // quoted entries read bare
  EXPECT_EQ(b_.Num("%a"), 1);
  EXPECT_EQ(b_.Num("%b"), 1);  // already there: true, unchanged
  EXPECT_EQ(b_.Num("%c"), 1);
  EXPECT_TRUE(Bot().WorldAttributesChangeRequested);
  EXPECT_EQ(Bot().WorldAttributesChangeWorld, "plaza");
}

TEST_F(RightsTest, AListVariableGivesOneEntryAtATimeAndOnlyItsStarIsEveryone) {
  RunRights({"$v = \"*,45\"", "IfGiveEnter $v %a = 1", "IfGiveEnter * %b = 1", "IfGiveEnter \"*\" %c = 1"});
  // The star is put in front of the numbers already there, and the entry that was used is cut from
  // $v, which leaves "45".
  EXPECT_EQ(Pending("EnterRight"), "*,1,2");
  EXPECT_EQ(b_.Text("$v"), "45");
  EXPECT_EQ(b_.Num("%a"), 1);
  // A star written directly in the command, bare or quoted, isn't accepted; it has to come out of
  // a text variable.
  EXPECT_EQ(b_.Num("%b"), 0);
  EXPECT_EQ(b_.Num("%c"), 0);

  // Blanks separate entries as well as commas do. Each call takes one entry off the front, whether
  // it is usable or not, so three calls empty the variable.
  RunRights({"$v = \"45 abc 46\"", "IfGiveEnter $v %a = 1", "IfGiveEnter $v %b = 1", "IfGiveEnter $v %c = 1"});
  EXPECT_EQ(b_.Num("%a"), 1);
  EXPECT_EQ(b_.Num("%b"), 0);  // "abc" is used up all the same
  EXPECT_EQ(b_.Num("%c"), 1);
  EXPECT_EQ(b_.Text("$v"), "");
}

TEST_F(RightsTest, PersonsCountAsCitizensCrewBotsOrTourists) {
  struct Row {
    std::string name;
    int citizen;
    bool crew;
    bool given;
  };
  const Row rows[] = {
      {"Ann", 345, false, true},
      {"Ann", 0, false, false},  // a citizen without a number
      {"\"Tom\"", 0, false, true},
      {"[Guide]", 1001, true, true},
      {"[Other]", 1002, false, false},  // someone else's bot
  };
  for (const Row& row : rows) {
    Bot().WorldAttributesEdit.Assign(Bot().WorldAttributes);
    // The order matters: loading the lines creates &p, the test then fills it in, and Slice runs
    // the command on it.
    b_.RunLines({"Var &p, %a", "IfGiveBuild &p %a = 1", "Wait 3600", "End"});
    TqvASAvatar* person = S().FindAvatarVar("&p");
    ASSERT_NE(person, nullptr);
    person->SetName(row.name);
    person->SetCitizen(row.citizen);
    person->SetCrewFlag(row.crew);
    b_.Slice();
    EXPECT_EQ(b_.Num("%a"), row.given ? 1 : 0) << row.name;
    // The spacing shows whether the list was touched: a rewritten one has no blanks, an untouched
    // one is still "1, 2". The tourist Tom is given as number 0, so his row expects "1,2,0".
    EXPECT_EQ(Pending("BuildRight"), row.given ? "1,2," + std::to_string(row.citizen) : "1, 2") << row.name;
  }
}

TEST_F(RightsTest, ATakeRunsItsCommandOnlyWhenTheCitizenWasThere) {
  // 9 isn't in the list, so the take is false. 8 is found although the list holds it in quotes,
  // and the remaining 7 is written back without them.
  RunRights({"IfTakeSpeak 9 %a = 1", "IfTakeSpeak 8 %b = 1", "IfTakeBuild 1 %c = 1"});
  EXPECT_EQ(b_.Num("%a"), 0);
  EXPECT_EQ(b_.Num("%b"), 1);
  EXPECT_EQ(b_.Num("%c"), 1);
  EXPECT_EQ(Pending("SpeakRight"), "7");
  EXPECT_EQ(Pending("BuildRight"), "2");
}

TEST_F(RightsTest, AGiveThatWouldPassTwoHundredFiftyFiveCharactersFails) {
  // Fifty four-digit entries and one of two digits: 252 characters.
  std::string list;
  for (int i = 0; i < 50; ++i) list += std::to_string(1000 + i) + ",";
  // Only the list as read is made long, while the pending BuildRight remains "1, 2". The first
  // give can fail only because it is measured against the list as read.
  Bot().WorldAttributes.SetValue("BuildRight", list + "12");
  Bot().WorldAttributes.SetValue("EjectRight", list + "1");
  // Adding ",123" takes four characters: 252 + 4 = 256 is one too many, while EjectRight has 251 +
  // 4 = 255 and just fits.
  RunRights({"IfGiveBuild 123 %a = 1", "IfGiveEject 123 %b = 1"});
  EXPECT_EQ(b_.Num("%a"), 0);
  EXPECT_EQ(Pending("BuildRight"), "1, 2");
  EXPECT_EQ(b_.Num("%b"), 1);
  EXPECT_EQ(Pending("EjectRight").size(), 255u);
}

TEST_F(RightsTest, WithoutTheCaretakersRightNothingChanges) {
  Bot().WorldAttributes.SetValue("CaretakerCapability", "0");
  // The refused give counts as false, so the Else branch runs.
  RunRights({"IfGiveBuild 5 %a = 1", "Else %b = 1", "IfTakeBuild 1 %c = 1"});
  EXPECT_EQ(b_.Num("%a"), 0);
  EXPECT_EQ(b_.Num("%b"), 1);
  EXPECT_EQ(b_.Num("%c"), 0);
  EXPECT_EQ(Pending("BuildRight"), "1, 2");
  EXPECT_FALSE(Bot().WorldAttributesChangeRequested);
}

TEST_F(RightsTest, ARightListIsReplacedWholeOnlyInTheNamedWorldAndNotWritten) {
  // Setting a whole list follows the rule of the attribute words: BuildRight comes before SetWorld
  // and is ignored. EnterRight is stored as written, blank and star included, and isn't normalised
  // as a give would do.
  RunRights({"BuildRight 5", "SetWorld plaza", "EnterRight \"*, 9\""});
  EXPECT_EQ(Pending("BuildRight"), "1, 2");
  EXPECT_EQ(Pending("EnterRight"), "*, 9");
  EXPECT_FALSE(Bot().WorldAttributesChangeRequested);
}

}  // namespace
}  // namespace script_world_attributes_test
}  // namespace qv
