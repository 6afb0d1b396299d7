// The chat actions of position lists and scripts, surveys, building and
// music, heard through the whole chat-line processor by a bot without a
// universe: their refusals, the answer tokens they fill and what they leave
// in the bot's script, build queue and music manager.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bot/delayed_answer.h"
#include "bot/robot.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/string_list.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_bot_fixture.h"
#include "people/chat_output.h"
#include "script/action_script.h"
#include "script/file_commands.h"
#include "world/bot_survey.h"
#include "world/dee_jay.h"
#include "world/mason.h"
#include "world/query.h"
#include "world/rwx.h"

namespace qv {
namespace world_chat_actions_test {
namespace {

using ::testing::ElementsAre;
using Strings = std::vector<std::string>;

// "P0 ... P<n>" answer parts; a part may be given its own text.
std::string Entry(const std::string& cmd, const std::string& hear, Strings parts = {}) {
  // Without parts of its own, an entry answers with the bare number of the part the action chose,
  // so a test reading "P3" knows exactly which outcome was taken.
  if (parts.empty()) parts = {"P0", "P1", "P2", "P3", "P4", "P5", "P6"};
  std::string text = "cmd=" + cmd + "\r\nhear={bos}" + hear + "\r\n";
  for (size_t i = 0; i < parts.size(); ++i) text += "say" + std::to_string(i) + "=" + parts[i] + "\r\n";
  return text;
}

// "description" and "speaker create" each have a second entry without a command, whose answer
// holds "tail". It shows whether the line went on to later entries after the action: the tests
// expect no "tail" in the answer.
const std::string kDialogue =
    "[Any]\r\n" + Entry("{do_save_pos}", "save pos", {"P0", "P1 {i}"}) +
    Entry("{do_add_pos}", "add pos", {"P0", "P1 {i}/{c}"}) + Entry("{do_ins_pos}", "ins pos", {"P0", "P1 {i}/{c}"}) +
    Entry("{do_del_pos}", "del pos", {"P0 {i}/{c}", "P1 {i}/{c}"}) +
    Entry("{do_add_label}", "add label", {"P0 {label}", "P1 {label} {i}"}) +
    Entry("{do_rep_label}", "rep label", {"P0 {label}", "P1 {label}"}) +
    Entry("{do_pos_this}", "pos this", {"P0", "P1 {i}"}) + Entry("{do_pos_next}", "pos next", {"P0", "P1 {i}"}) +
    Entry("{do_pos_prev}", "pos prev", {"P0", "P1 {i}"}) + Entry("{do_plb_pos}", "play back") +
    Entry("{do_start_script}", "start script") + Entry("{do_stop_script}", "stop script") +
    Entry("{do_end_script}", "end script") +
    Entry("{do_connect_start}", "connect", {"P0 {target_name}", "P1 {target_name}"}) +
    Entry("{do_query_zx}", "query at", {"P0", "P1 {coords_cell} {coords_sector}", "P2", "P3", "P4 {coords_cell}"}) +
    Entry("{do_query}", "query again", {"P0 {coords_cell}", "P1 {coords_cell}"}) +
    Entry("{do_query_stop}", "query stop") +
    Entry("{do_build_set_bot_zxyar}", "place here", {"P0", "P1 {coords} {coords_cell} {coords_sector}"}) +
    Entry("{do_build_model}", "model", {"P0", "P1 {build_model}"}) +
    Entry("{do_build_action}", "action", {"P0", "P1 {coords}"}) +
    Entry("{do_build_description}", "description", {"P0", "P1"}) + Entry("", "description", {"P0", "tail"}) +
    Entry("{do_build}", "build", {"P0 {coords}", "P1 {coords}"}) + Entry("{do_seed}", "seed", {"P0", "P1 {coords}"}) +
    Entry("{do_build_delete_all}", "delete all") + Entry("{do_build_delete_last}", "delete last") +
    Entry("{do_build_release_last}", "release last") +
    Entry("{do_load_midilist}", "load songs", {"P0", "P1 {midi_count}", "P2", "P3"}) +
    Entry("{do_load_speakers}", "load speakers", {"P0", "P1 {customspeakers_file}", "P2", "P3 {customspeakers_file}"}) +
    Entry("{do_save_speakers}", "save speakers") + Entry("{do_play_continuous}", "play continuous") +
    Entry("{do_play_once}", "play once") + Entry("{do_play_midi}", "play midi") + Entry("{do_play_up}", "play up") +
    Entry("{do_play_random}", "play random") + Entry("{do_play_next}", "play next") +
    Entry("{do_play_pause}", "play pause") + Entry("{do_play_stop}", "play stop") +
    Entry("{do_speaker_zxyar}", "speaker at") + Entry("{do_speaker_action_create}", "speaker create") +
    Entry("", "speaker create", {"P0", "tail"}) + Entry("{do_speaker_model}", "speaker model") +
    Entry("{do_create_speaker}", "create speaker");

// The four direction letters are all that the formatted places need from the dialect.
const char* kWords = "AwN=n\r\nAwS=s\r\nAwW=w\r\nAwE=e\r\n";

class WorldChatActionsTest : public qvtest::ChatBotTest {
 protected:
  WorldChatActionsTest() {
    UseDialect(kDialogue, kWords);
    MakeBot(0, "Guide");
    Arrive(Bot(), 12, "Olivia", 1001);
    Bot().SetScriptBaseDir(dir_.File("User") + "/");
    // This place is shown as 12.500n 5.000w 2.00a 90.0 degrees: thousandths for the coordinates,
    // hundredths for the height and tenths of a degree for the turn.
    Bot().TargetState->SetPositionYaw(12500, 5000, 200, 900);
  }

  std::string Owner(const std::string& text) {
    TqvRoBot& bot = Bot();
    // What was said before is dropped first, so the text returned belongs to this line alone.
    bot.Output->SayBuffer.clear();
    Hear(12, 0, "Olivia", text);
    return Said(bot);
  }
  // Heard over the database inbox (the only way in outside a world): the answer.
  std::string Db(const std::string& text) {
    Bot().ReportList.Clear();
    Hear(0, -4, "DB", text);
    std::string out;
    for (int i = 0; i < Bot().ReportList.Count(); ++i) out += Bot().ReportList[i];
    // The reports are joined without a separator and lose their "#1,Answer," prefix, so the result
    // compares with the same "P..." texts as the answers given by Owner().
    return ReplaceAll(out, "#1,Answer,", "");
  }
  TqvActionScript& Script() { return *Bot().ActionScript; }
  // The script's lines and its current line.
  void SetLines(const Strings& lines, int current) {
    // The lines go straight into the script without a file. The current line is set last, once the
    // lines it points at are there; an empty list is given with -1, for no current line.
    Script().Lines().Clear();
    for (const std::string& line : lines) Script().Lines().Add(line);
    Script().SetCurrentLine(current);
  }
  Strings Lines() {
    Strings out;
    for (int i = 0; i < Script().Count(); ++i) out.push_back(Script().Lines()[i]);
    return out;
  }
  std::string Place() { return Bot().TargetState->FormatCoords(); }
};

TEST_F(WorldChatActionsTest, TheFiftyWordsFollowThePositionListLoadInTheirOrder) {
  const Strings expected = {
      "{do_save_pos}", "{do_add_pos}", "{do_ins_pos}", "{do_del_pos}", "{do_add_label}", "{do_rep_label}",
      "{do_pos_this}", "{do_pos_next}", "{do_pos_prev}", "{do_plb_pos}", "{do_start_script}", "{do_stop_script}",
      "{do_end_script}", "{do_query_zx}", "{do_query_bot_zx}", "{do_query}", "{do_query_stop}",
      "{do_build_announce_success_on}", "{do_build_announce_success_off}", "{do_build_set_zxyar}",
      "{do_build_set_bot_zxyar}", "{do_build_model}", "{do_build_action}", "{do_build_description}", "{do_build}",
      "{do_seed}", "{do_build_delete_all}", "{do_build_delete_last}", "{do_build_release_all}",
      "{do_build_release_last}", "{do_load_midilist}", "{do_load_speakers}", "{do_save_speakers}",
      "{do_play_continuous}", "{do_play_once}", "{do_play_midi}", "{do_play_down}", "{do_play_up}",
      "{do_play_random}", "{do_play_next}", "{do_play_pause}", "{do_play_stop}", "{do_speaker_zxyar}",
      "{do_speaker_bot_zxyar}", "{do_speaker_action_create}", "{do_speaker_model}", "{do_say_pos_speaker}",
      "{do_create_speaker}", "{do_connect_start}"};
  const Strings& words = ChatActions().Words();
  auto load = std::find(words.begin(), words.end(), "{do_load_pos}");
  // This must stop the test when the word is missing, because stepping past the end of the list on
  // the next line would be undefined.
  ASSERT_NE(load, words.end());
  // The comparison runs to the end of the list, so an action registered after these, or in another
  // order, fails here too.
  EXPECT_EQ(Strings(load + 1, words.end()), expected);
}

// ---- position lists -----------------------------------------------------------------------------------

TEST_F(WorldChatActionsTest, PositionsAreAddedAfterAndInsertedBeforeTheCurrentLine) {
  // Places are written relative to this origin. Later in the test the bot stands at 9000, 4000,
  // 300, which is -1000, -1000, 100 from here and so becomes "1.000s 1.000e 1.00a".
  Script().Origin.SetPosition(10000, 5000, 200);
  EXPECT_EQ(Owner("ins pos"), "P0") << "an empty script has no current line";
  EXPECT_EQ(Owner("add pos"), "P1 1/1");
  SetLines({"Say a", "Say b"}, 0);
  Bot().TargetState->SetPositionYaw(9000, 4000, 300, 1800);
  // The new line goes in after index 0 and becomes the current one: second of three, as {i} counts
  // from 1.
  EXPECT_EQ(Owner("add pos"), "P1 2/3");
  // The new line takes the place of the current one and pushes it down, so {i} stays 2 while the
  // count grows to 4.
  EXPECT_EQ(Owner("ins pos"), "P1 2/4");
  EXPECT_THAT(Lines(), ElementsAre("Say a", "To 1.000s 1.000e 1.00a 180.0\xB0", "To 1.000s 1.000e 1.00a 180.0\xB0",
                                   "Say b"));
  EXPECT_TRUE(Script().Changed);
  EXPECT_EQ(Owner("save pos"), "P1 2");
  EXPECT_EQ(Script().Count(), 4) << "nothing is written or changed";
}

TEST_F(WorldChatActionsTest, DeletingAndLabellingShowTheLineTheyActedOn) {
  // A label follows " :" at the end of a position line. The current line starts on the one that
  // has a label already, so adding is refused there and replacing works.
  SetLines({"To 1n 1w", "Say x", "To 2n 2w :old"}, 2);
  EXPECT_EQ(Owner("add label new"), "P0 new") << "labelled already";
  EXPECT_EQ(Owner("rep label new"), "P1 new");
  EXPECT_EQ(Script().Lines()[2], "To 2n 2w :new");
  Script().SetCurrentLine(1);
  EXPECT_EQ(Owner("rep label x"), "P0 x") << "no position line";
  Script().SetCurrentLine(0);
  EXPECT_EQ(Owner("add label first one"), "P1 first one 1");
  EXPECT_EQ(Script().Lines()[0], "To 1n 1w :first one");
  Script().SetCurrentLine(2);
  // The third line goes and two are left, hence "3/2". As the last line was deleted, the current
  // line falls back to index 1, the new last one.
  EXPECT_EQ(Owner("del pos"), "P1 3/2") << "{i} is the line deleted";
  EXPECT_EQ(Script().GetCurrentLine(), 1);
  SetLines({}, -1);
  EXPECT_EQ(Owner("add label x"), "P0 ") << "an empty script leaves no label";
  EXPECT_EQ(Owner("del pos"), "P0 0/0");
}

TEST_F(WorldChatActionsTest, SteppingPassesOverLinesThatAreNoPositions) {
  // Steps read places back relative to the origin: "To 1n 0w" from 10000 puts the bot at 11.000n,
  // and "To 2n 0w" at 12.000n.
  Script().Origin.SetPosition(10000, 0, 0);
  SetLines({"To 1n 0w :gate", "Say hello", "Label here", "To 2n 0w :well", "Say bye"}, 0);
  EXPECT_EQ(Owner("pos prev"), "P0");
  // {i} carries the label after the line number. Staying on the line gives "1 gate", while a step
  // to it puts a dash between, as in "4 - well".
  EXPECT_EQ(Owner("pos this"), "P1 1 gate");
  EXPECT_EQ(Place(), "11.000n 0.000w 0.00a 0.0\xB0");
  EXPECT_EQ(Owner("pos next"), "P1 4 - well");
  EXPECT_EQ(Place(), "12.000n 0.000w 0.00a 0.0\xB0");
  EXPECT_EQ(Owner("pos next"), "P0") << "only lines that are no positions follow";
  // A refused step leaves the current line where it was, so the step back that follows starts from
  // the fourth line and finds the first.
  EXPECT_EQ(Script().GetCurrentLine(), 3);
  EXPECT_EQ(Owner("pos prev"), "P1 1 - gate");
  Script().SetCurrentLine(1);
  EXPECT_EQ(Owner("pos this"), "P0");
  // The flag is cleared here because the steps above may have set it; still false after the
  // refusals below, it shows that an empty script asks for no move.
  Bot().StateChangeNeeded = false;
  SetLines({}, -1);
  for (const char* line : {"pos this", "pos next", "pos prev"}) EXPECT_EQ(Owner(line), "P0") << line;
  EXPECT_FALSE(Bot().StateChangeNeeded);
}

TEST_F(WorldChatActionsTest, TheScriptIsStartedPausedAndEnded) {
  EXPECT_EQ(Owner("start script"), "P0");
  EXPECT_EQ(Owner("play back"), "P0");
  EXPECT_EQ(Owner("stop script"), "P0");
  EXPECT_EQ(Owner("end script"), "P0");
  // Starting from index 1 and not 0 lets the test tell a resumed script from one begun again at
  // its first line.
  SetLines({"Say a", "Say b", "End"}, 1);
  EXPECT_EQ(Owner("start script"), "P1");
  EXPECT_TRUE(Script().Running);
  EXPECT_EQ(Script().GetCurrentLine(), 1) << "resumes where it was";
  EXPECT_EQ(Owner("stop script"), "P1");
  EXPECT_FALSE(Script().Running);
  // Stopping keeps the current line, which makes it a pause; "play back" then sets the script
  // running again.
  EXPECT_EQ(Script().GetCurrentLine(), 1);
  EXPECT_EQ(Owner("play back"), "P1");
  EXPECT_TRUE(Script().Running);
  EXPECT_EQ(Owner("end script"), "P1");
  EXPECT_FALSE(Script().Running);
}

TEST_F(WorldChatActionsTest, ACrewBotIsNamedOnlyWhenPresent) {
  // The host shares the owner's citizen number and has a bracketed name; Bob has neither, so he is
  // refused although he is present. "Ho" is enough to find "[Host]".
  Arrive(Bot(), 20, "[Host]", 1001);
  Arrive(Bot(), 21, "Bob", 2002);
  EXPECT_EQ(Owner("connect"), "?");
  EXPECT_EQ(Owner("connect Ho"), "P1 [Host]");
  EXPECT_EQ(Owner("connect bob"), "P0 Bob");
  EXPECT_EQ(Owner("connect Nobody"), "P0 Nobody");
  EXPECT_EQ(Owner("connect {botname}"), "P0 {botname}") << "the name typed expands no token";
}

// ---- survey ---------------------------------------------------------------------------------------------

TEST_F(WorldChatActionsTest, ASurveyNeedsAWorldAPlaceAndNoSurveyRunning) {
  // The cell is rounded down, not towards zero: -1500 lies in 2s and 8000 in 8w.
  Bot().Survey->QueryPoint = TqvFlatPoint(-1500, 8000);
  EXPECT_EQ(Owner("query at 5q"), "P4 (2s, 8w)") << "a text that is no place";
  Bot().SetInWorld(false);
  // Outside a world the line has to come in by Db(), and the refusal still names the kept place.
  EXPECT_EQ(Db("query again"), "P0 (2s, 8w)");
  EXPECT_EQ(Db("query stop"), "P0") << "no survey runs";
  Bot().SetInWorld(true);
  // Only the east-west part is typed, so 2s stays from the point set at the start of the test.
  EXPECT_EQ(Owner("query at 3e"), "P1 (2s, 3e) (0, 0)");
}

// ---- building -----------------------------------------------------------------------------------------

TEST_F(WorldChatActionsTest, TheKeptObjectIsEditedLineByLine) {
  // The reference is held through the whole test, so the checks on it see the object that the
  // spoken lines edit, and each line builds on what the earlier ones left.
  TqvRWX& kept = *Bot().KeptObject;
  // Nothing has been set yet: the build is refused and the place shown is all zeros.
  EXPECT_EQ(Owner("build"), "P0 0.000n 0.000w 0.00a 0.0\xB0 0.0t 0.0r");
  EXPECT_EQ(Owner("place here"), "P1 12.500n 5.000w 2.00a 90.0\xB0 (12n, 5w) (2, 1)");
  EXPECT_EQ(Owner("model sign.rwx"), "P1 sign.rwx");
  // A {newline} typed in the action text becomes a line break, stored as "\r\n".
  EXPECT_EQ(Owner("action create sign{newline}Hi"), "P1 12.500n 5.000w 2.00a 90.0\xB0 0.0t 0.0r");
  EXPECT_EQ(kept.GetAction(), "create sign\r\nHi");
  EXPECT_EQ(Owner("description"), "P0") << "an empty text changes nothing and ends the line";
  // The text is accepted but cut: of the 300 letters, 254 are kept.
  EXPECT_EQ(Owner("description " + std::string(300, 'd')), "P1");
  EXPECT_EQ(kept.GetDescription().size(), 254u);
  EXPECT_EQ(kept.GetOwner(), 1001);

  // The bot is moved so that seeding can be told from building at the old place: the object must
  // land at 2s 3e and no longer at 12.5n 5w.
  Bot().TargetState->SetPositionYaw(-2000, -3000, 0, 0);
  EXPECT_EQ(Owner("seed"), "P1 2.000s 3.000e 0.00a 0.0\xB0 0.0t 0.0r") << "the model set before";
  EXPECT_EQ(kept.GetModel(), "sign.rwx");
  // P1 only means that the request was queued. The outcome comes later, so the texts for both
  // endings and the name of the person to tell are kept until then.
  EXPECT_TRUE(Bot().Survey->BuildAnswerPending);
  EXPECT_EQ(Bot().BuildAnswer->AnswerText, "Success");
  EXPECT_EQ(Bot().BuildAnswer->FailureText, "Failed: ");
  EXPECT_EQ(Bot().BuildAnswer->ReplyMode, 2);
  EXPECT_EQ(Bot().BuildAnswer->RequesterName, "Olivia");
  EXPECT_EQ(Bot().Mason->CountToDo(), 1);
}

TEST_F(WorldChatActionsTest, ARequestTheFullQueueRefusesIsNoSuccess) {
  // With room for no request at all, even a build with a model set has to be refused, and it must
  // not leave an answer pending that would never come.
  Bot().Mason->MaxToDo = 0;
  Owner("model a.rwx");
  EXPECT_EQ(Owner("build"), "P0 0.000n 0.000w 0.00a 0.0\xB0 0.0t 0.0r");
  EXPECT_EQ(Owner("seed"), "P0");
  EXPECT_FALSE(Bot().Survey->BuildAnswerPending) << "no answer of the world is waited for";
  EXPECT_EQ(Bot().Mason->CountToDo(), 0);
}

TEST_F(WorldChatActionsTest, EmptyListsRefuse) {
  for (const char* line : {"delete all", "delete last", "release last"}) EXPECT_EQ(Owner(line), "P0") << line;
  EXPECT_EQ(Bot().Mason->CountToDo(), 0);
}

// ---- music --------------------------------------------------------------------------------------------

class MusicChatActionsTest : public WorldChatActionsTest {
 protected:
  MusicChatActionsTest() {
    // The two song files differ in one point: a file that names no songs gets another refusal than
    // a missing one. They lie below the User folder that the base class sets as script folder,
    // where the spoken names are looked up.
    dir_.Write("User/_DeeJay/songs.txt", "MidiCount=1\r\nMidiName1=Anthem\r\nMidiURL1=http://m/a.mid\r\n");
    dir_.Write("User/_DeeJay/empty.txt", "MidiCount=0\r\n");
    dir_.Write("User/_DeeJay/CustomSpeakers/two.qsp",
               "MidiTimeout=0\r\nCurrentMidi=-1\r\nPlayState=0\r\nPlayMode=1\r\nContinuous=-1\r\nRequests=\r\n"
               "SpeakerCount=1\r\nSpeaker1Model=speaker.rwx\r\nSpeaker1Location=1n 1w\r\nSpeaker1Number=0\r\n"
               "Speaker1Create=\r\nSpeaker1Activate=\r\nSpeaker1Bump=\r\nSpeaker1Adone=\r\n");
    Bot().DeeJay->OpenWorld("Demo", "Park", 1001, dir_.File("prefs/park.wdj"));
  }
  TDJManager& DJ() { return *Bot().DeeJay; }
};

TEST_F(MusicChatActionsTest, ThePlayGateRefusesInItsOrder) {
  const Strings plays = {"play continuous", "play once", "play midi", "play up", "play random", "play next"};
  // Nothing is loaded yet, so this refusal stands for both lacks at once. Loading the songs below
  // turns it into P3, for the speakers alone.
  for (const std::string& line : plays) EXPECT_EQ(Owner(line), "P5") << line << ": no songs, no speakers";
  EXPECT_EQ(Owner("load songs nothing.txt"), "P2");
  EXPECT_EQ(Owner("load songs empty.txt"), "P3");
  EXPECT_EQ(Owner("load songs songs.txt"), "P1 1");
  EXPECT_EQ(NativePath(Bot().DeeJayFile), NativePath(dir_.File("User/_DeeJay/songs.txt")));
  for (const std::string& line : plays) EXPECT_EQ(Owner(line), "P3") << line << ": no speakers";
  EXPECT_EQ(Owner("play pause"), "P3");
  EXPECT_EQ(Owner("play stop"), "P3");
  EXPECT_EQ(Owner("load speakers none"), "P3 none.qsp");
  // The ending typed is replaced by ".qsp", and a name without one gets it added, as "none" does
  // above.
  EXPECT_EQ(Owner("load speakers two.txt"), "P1 two.qsp");
  EXPECT_EQ(Owner("play stop"), "P6") << "no speaker is placed";
  Bot().SetWorldSuspended(true);
  for (const std::string& line : plays) EXPECT_EQ(Owner(line), "P0") << line << ": suspended";
  Bot().SetWorldSuspended(false);
  Bot().SetInWorld(false);
  for (const std::string& line : plays) EXPECT_EQ(Db(line), "P2") << line << ": outside a world";
  EXPECT_EQ(Db("save speakers"), "P2");
  EXPECT_EQ(Db("load speakers two"), "P2");
  EXPECT_EQ(Db("play pause"), "P2");
  EXPECT_EQ(Db("speaker model"), "P2");
  // The mode is set to down first, so that the "play up" refused outside the world can be seen to
  // have changed it.
  DJ().SetModeDown();
  EXPECT_EQ(Db("play up"), "P2");
  EXPECT_EQ(DJ().PlayMode(), 2) << "the mode changes before the gate";
  Bot().SetInWorld(true);
  // Songs and speakers are loaded and the bot is back in its world, so the gate now lets the line
  // through and song 1 becomes a request.
  EXPECT_EQ(Owner("play once 1"), "P1");
  EXPECT_FALSE(DJ().IsContinuous());
  EXPECT_EQ(DJ().RequestsText(), "1");
  EXPECT_EQ(DJ().PlayState(), 2);
  // An unknown song number does not refuse the line: it still answers P1 and switches to
  // continuous play.
  EXPECT_EQ(Owner("play continuous 7"), "P1");
  EXPECT_TRUE(DJ().IsContinuous());
  EXPECT_EQ(DJ().RequestsText(), "1") << "song 7 is not in the list";
  // The number is far beyond the integer range and must neither fail nor wrap round to a song; the
  // request list stays as it was.
  EXPECT_EQ(Owner("play midi 99999999999999999999 and 1"), "P1");
  EXPECT_EQ(DJ().RequestsText(), "1") << "only the first run of digits counts";
}

// A local user who may write the bot's music folders swaps a folder of the
// named file for a link to an outside folder once the name has passed the
// access test: the song list and speakers read and written afterwards go
// through the folder as judged, so nothing outside is read or written over.
TEST_F(MusicChatActionsTest, AFolderSwappedForALinkAfterTheTestReadsAndWritesNothingOutside) {
  central_.SetFileAccessRestricted(true);
  const std::string outsideSongs = "MidiCount=1\r\nMidiName1=Outside\r\nMidiURL1=http://o/1.mid\r\n";
  // The outside file has two speakers where the loaded one has one, so reading it would show in
  // the speaker count checked below.
  const std::string outsideSpeakers = "SpeakerCount=2\r\nSpeaker1Model=o.rwx\r\nSpeaker2Model=o.rwx\r\n";
  struct Row {
    std::string line;
    std::string folder;  // below the temporary folder: swapped for a link to victims
    std::string file;    // the name in it
    std::string outside;
  } const rows[] = {
      {"load songs sub\\x.txt", "User/_DeeJay/sub", "x.txt", outsideSongs},
      {"load speakers sub\\x", "User/_DeeJay/CustomSpeakers/sub", "x.qsp", outsideSpeakers},
      {"save speakers sub\\x", "User/_DeeJay/CustomSpeakers/sub", "x.qsp", outsideSpeakers},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const std::string sub = dir_.File(row.folder);
    // The second and third rows use the same folder. A link left over would send the writes below
    // into the victims, and a leftover ".real" folder with a file in it would make the rename
    // fail. Removing a link this way leaves its target alone.
    std::filesystem::remove_all(dir_.File("victims"));
    std::filesystem::remove_all(sub + ".real");
    std::filesystem::remove_all(sub);
    dir_.Write("victims/" + row.file, row.outside);
    dir_.Write(row.folder + "/" + row.file, "");
    // Each row starts again from the one speaker of this file, whatever the row before did to the
    // list.
    ASSERT_EQ(Owner("load speakers two"), "P1 two.qsp");
    const int songs = DJ().MidiCount();
    std::vector<std::string> judged;
    OnScriptFileJudgedForTest = [&](const std::string& path) {
      judged.push_back(path);
      // Only the first call swaps the folder; a further one is just recorded and makes the count
      // below fail. The asserts in here leave this function alone, not the test, which goes on to
      // its checks.
      if (judged.size() > 1) return;
      ASSERT_EQ(::rename(sub.c_str(), (sub + ".real").c_str()), 0);
      ASSERT_EQ(::symlink(dir_.File("victims").c_str(), sub.c_str()), 0);
    };
    Owner(row.line);
    // The hook is global and holds references to variables of this loop, so it must be gone before
    // they are, and before an assert can end the test.
    OnScriptFileJudgedForTest = nullptr;
    // One judgement per line means that the file is then opened on the strength of it; the path is
    // read only after the list is known to hold it.
    ASSERT_EQ(judged.size(), 1u);
    EXPECT_EQ(NativePath(judged[0]), NativePath(sub + "/" + row.file));
    EXPECT_EQ(dir_.Read("victims/" + row.file), row.outside);
    // One entry in the folder shows that no new file, such as a temporary one from saving, was
    // left beside the unchanged one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.File("victims")),
                            std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(DJ().MidiCount(), songs) << "no song read from outside";
    EXPECT_EQ(DJ().SpeakerCount(), 1) << "no speaker read from outside";
  }
}

TEST_F(MusicChatActionsTest, TheSpeakerWordsSayNothing) {
  EXPECT_EQ(Owner("speaker at 1n 1w"), "");
  EXPECT_EQ(Owner("create speaker"), "");
  // Both entries for this text would say something, P0 or the tail, so the empty answer shows that
  // the action is silent and that the second entry is not reached.
  EXPECT_EQ(Owner("speaker create"), "") << "the line ends";
  EXPECT_EQ(Owner("speaker model"), "P1");
}

}  // namespace
}  // namespace world_chat_actions_test
}  // namespace qv
