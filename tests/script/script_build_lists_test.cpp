// Build lists, cells and music commands on a bot without a universe: counts
// that set only "%" arguments, clearing, saving and reusing the ToDo list, the
// scanned cell's objects, and the music words outside the play gate.
#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include "bot/robot.h"
#include "core/paths.h"
#include "script/action_script.h"
#include "script/script_values.h"
#include "script_bot.h"
#include "world/bot_survey.h"
#include "world/dee_jay.h"
#include "world/mason.h"
#include "world/query.h"
#include "world/rwx_collection.h"

namespace qv {
namespace script_build_lists_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The fixture runs short scripts on a bot and then compares the script's variables with the bot's
// own lists, files and music state. Tests prepare those lists directly through the bot, since no
// universe is there to fill them.
class ScriptBuildListsTest : public ::testing::Test {
 protected:
  TqvRoBot& Bot() { return bot_.Bot(); }
  // Adds an idle loop, so that the script does not run off its end, and gives it slices until its
  // current line lies past the given ones. The limit of 40 slices makes a script that gets stuck
  // fail in the test's checks instead of hanging the test.
  void RunLines(const std::vector<std::string>& lines) {
    std::vector<std::string> all = lines;
    all.insert(all.end(), {"Label idle", "Wait 3600", "Goto idle"});
    bot_.RunLines(all);
    for (int i = 0; i < 40 && Bot().ActionScript->GetCurrentLine() < static_cast<int>(lines.size()); ++i)
      bot_.Slice();
  }

  qvtest::ScriptBot bot_;
};

TEST_F(ScriptBuildListsTest, TheToDoListIsCountedSavedReusedAndCleared) {
  Bot().Mason->SetWorld("Park");
  // The arguments are model, north-south position and object number; 0 stands for an object
  // without a number.
  auto a = qvtest::NumberedObject("a.rwx", 1000, 0);
  auto b = qvtest::NumberedObject("b.rwx", 2000, 7);
  ASSERT_TRUE(Bot().Mason->QueueAdd(*a));
  // The old object comes first, the new one second. A change therefore puts two entries in the
  // saved list, b.rwx as number 7 and a.rwx.
  ASSERT_TRUE(Bot().Mason->QueueChange(*b, *a));
  // Order matters: the list is saved and copied to the project while it is full, and the last
  // CountLists sees it cleared. %x starts at 9, so the 0 checked below must have been written by
  // the command.
  RunLines({"Var %as, %af, %au, %ds, %df, %du, %td, $t, %x, %r", "%x = 9", "CountLists %as %af $t %ds %df %du %td",
            "SaveListTD todo.txt %r", "ProjectFromListTD", "CountLists %x", "ClearListTD",
            "CountLists %as %af %au %ds %df %du %td"});
  EXPECT_EQ(bot_.Num("%td"), 0) << "counted again after ClearListTD";
  EXPECT_EQ(bot_.Num("%x"), 0);
  EXPECT_EQ(bot_.Text("$t"), "") << "a text argument is skipped";
  const std::string saved = bot_.Folder().Read("todo.txt");
  EXPECT_THAT(saved, HasSubstr("#Title= ToDo List (queued to send)\r\n"));
  EXPECT_THAT(saved, HasSubstr("#World= Park\r\n"));
  EXPECT_THAT(saved, HasSubstr("7,  b.rwx\r\n")) << "the old half of the change";
  // The add and the new half are one object twice (both unnumbered, new ids).
  EXPECT_EQ(Bot().ProjectCollection().Count(), 3);
}

TEST_F(ScriptBuildListsTest, CountListsSetsOnlyTheArgumentsGiven) {
  auto a = qvtest::NumberedObject("a.rwx", 1000, 0);
  ASSERT_TRUE(Bot().Mason->QueueAdd(*a));
  // %c stands in no argument, so its 5 must survive.
  RunLines({"Var %a, %b, %c", "%c = 5", "CountLists %a %b"});
  EXPECT_EQ(bot_.Num("%a"), 0);
  EXPECT_EQ(bot_.Num("%b"), 0);
  EXPECT_EQ(bot_.Num("%c"), 5);
  RunLines({"Var %a, %b, %c, %d, %e, %f, %g", "CountLists %a %b %c %d %e %f %g"});
  EXPECT_EQ(bot_.Num("%g"), 1);
}

TEST_F(ScriptBuildListsTest, TheCellsObjectsAreReadCopiedAndSaved) {
  TqvRWXCollection& cell = Bot().CellContents();
  ASSERT_TRUE(cell.AddCopy(qvtest::NumberedObject("c1.rwx", 2100, 31).get()));
  ASSERT_TRUE(cell.AddCopy(qvtest::NumberedObject("c2.rwx", 2200, 32).get()));
  // Starting a scan gives the cell its place: 2 and -1 come back below as "2.000n 1.000e", west
  // being positive.
  ASSERT_TRUE(Bot().Survey->Query->StartCellScan(0, 2, -1));
  // The positions 0 and 3 lie outside the two objects, so the commands behind them do not run and
  // their variables stay 0. Position 2 is read last and leaves c2.rwx in ~o. The filter is set
  // after ProjectFromCell, which therefore copies both objects.
  RunLines({"Var %n, %zero, %one, %three, ~o, @c, %s", "CellCount %n", "IfGetCellObjectItem ~o 0 %zero = 1",
            "IfGetCellObjectItem ~o 3 %three = 1", "IfGetCellObjectItem ~o 2 %one = 1", "GetCellLocation ~o",
            "GetCellLocation @c", "ProjectFromCell", "FilterModel c1*", "ResFromCellFilter", "ResFromCell",
            "CellSave cell.txt %s"});
  EXPECT_EQ(bot_.Num("%n"), 2);
  EXPECT_EQ(bot_.Num("%zero"), 0) << "positions count from 1";
  EXPECT_EQ(bot_.Num("%three"), 0);
  EXPECT_EQ(bot_.Num("%one"), 1);
  const TqvASRWX* o = Bot().ActionScript->FindRWXVar("~o");
  EXPECT_EQ(o->GetModel(), "c2.rwx");
  EXPECT_EQ(o->GetNS(), 2200) << "GetCellLocation takes an \"@\" variable only";
  EXPECT_EQ(Bot().ActionScript->GetLocationVar("@c")->FormatCoords(), "2.000n 1.000e 0.00a 0.0\xB0");
  EXPECT_EQ(Bot().ProjectCollection().Count(), 2);
  EXPECT_EQ(Bot().ResultSet().Count(), 2) << "the filtered copy first, then the rest: each key once";
  EXPECT_EQ(bot_.Num("%s"), 0);
  EXPECT_THAT(bot_.Folder().Read("cell.txt"), HasSubstr("#Title= Bot Script Cell Contents\r\n"));
  EXPECT_THAT(bot_.Folder().Read("cell.txt"), HasSubstr("32,  c2.rwx\r\n"));
}

// Outside a world the play gate is shut and speakers cannot be loaded; a song
// list needs no world.
TEST_F(ScriptBuildListsTest, MusicOutsideAWorld) {
  bot_.Folder().Write("_DeeJay/songs.txt",
                      "MidiCount=2\r\nMidiName1=One\r\nMidiURL1=http://m/1.mid\r\n"
                      "MidiName2=Two\r\nMidiURL2=http://m/2.mid\r\n");
  bot_.Folder().Write("_DeeJay/CustomSpeakers/two.qsp", "SpeakerCount=1\r\nSpeaker1Model=speaker.rwx\r\n");
  // %r3 starts at 5, so the -1 below must come from LoadSpeakers. PlayMidi asks for song 2, which
  // the loaded list has, so the empty request list is not due to a wrong number.
  RunLines({"Var %r1, %r2, %r3, %r4, %n, %s", "%r3 = 5", "LoadMidiList songs.txt %r1", "LoadMidiList none.txt %r2",
            "LoadSpeakers two.txt %r3", "SaveSpeakers mine %r4", "PlayMidi 2", "CountMidis %n",
            "CountValidSpeakers %s"});
  EXPECT_EQ(bot_.Num("%r1"), 0);
  EXPECT_EQ(bot_.Num("%r2"), -1);
  EXPECT_EQ(bot_.Num("%r3"), -1) << "speakers are loaded only in a world";
  EXPECT_EQ(bot_.Num("%r4"), -1);
  // The missing none.txt gives -1 and leaves the two songs loaded before it in place.
  EXPECT_EQ(bot_.Num("%n"), 2);
  EXPECT_EQ(bot_.Num("%s"), 0);
  EXPECT_EQ(Bot().DeeJayFile, bot_.Folder().File("_DeeJay/songs.txt")) << "the list loaded last";
  EXPECT_EQ(Bot().DeeJay->RequestsText(), "") << "PlayMidi did nothing outside the gate";
  EXPECT_EQ(Bot().DeeJay->PlayState(), 0);
  EXPECT_FALSE(bot_.Folder().Exists("_DeeJay/CustomSpeakers/mine.qsp"));
}

}  // namespace
}  // namespace script_build_lists_test
}  // namespace qv
