// Chat commands that reach into the world, end to end on the simulated
// universe with the manual clock: surveys answered when their zone is
// complete, objects built and seeded through the build queue, music played
// through speaker objects, and routes recorded in the bot's script and
// played back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bot/robot.h"
#include "core/file_io.h"
#include "core/location.h"
#include "core/paths.h"
#include "core/string_list.h"
#include "dialogue/chat_line.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "script/action_script.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"
#include "world/bot_survey.h"
#include "world/dee_jay.h"
#include "world/mason.h"
#include "world/query.h"

namespace qv {
namespace chat_world_actions_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Strings = std::vector<std::string>;

// An entry with its answer parts; empty parts are left out.
std::string Entry(const std::string& cmd, const std::string& hear, const Strings& parts) {
  // The index of a part becomes its say number, so leaving out an empty part leaves a gap instead
  // of renumbering the rest: {"", "Announcing."} writes only say1. The commands pick their answer
  // by that number, so a part must keep its position in the list.
  std::string text = "cmd=" + cmd + "\r\nhear=" + hear + "\r\n";
  for (size_t i = 0; i < parts.size(); ++i)
    if (!parts[i].empty()) text += "say" + std::to_string(i) + "=" + parts[i] + "\r\n";
  return text;
}

// Parts 0..3 of a survey start, then the place refusal, then the completion.
Strings SurveyParts(const std::string& done, const std::string& normal = "Surveying {coords_cell} {coords_sector}.") {
  // The completion text lands at index 10, after ten fixed parts, and is written as say10. With an
  // empty done the list stops at say9, which is how the "short survey" entry ends up with nothing
  // to say on completion.
  Strings parts = {"Nowhere.", normal, "Busy.", "Live.", "Where?", "5", "6", "7", "8", "9"};
  if (!done.empty()) parts.push_back(done);
  return parts;
}

// In most entries say0 is the refusal and say1 the success; the survey and music entries go on
// with further refusals. Two entries hear "model{space}" on purpose: the second has no command,
// and its text would show up as an extra line in the building test if it ran after the first had
// answered. The answer texts are compared word for word below, so a change here has to be made
// there too.
const std::string kDialogue =
    "[Head]\r\nType=Chat\r\n[Common]\r\nTITLE=World\r\nAwN=n\r\nAwS=s\r\nAwW=w\r\nAwE=e\r\n[Any]\r\n" +
    Entry("{do_query_bot_zx}", "survey here", SurveyParts("{p} done")) +
    Entry("{do_query}", "survey again", SurveyParts("{p} done again")) +
    Entry("{do_query}", "short survey", SurveyParts("")) +
    Entry("{do_query_zx}", "survey at", SurveyParts("{p} done there", "Surveying {coords_cell}.")) +
    Entry("{do_query_stop}", "stop survey", {"No survey.", "Stopped."}) +
    Entry("{do_build_model}", "model{space}", {"Which model?", "Model set at {coords}."}) +
    Entry("", "model{space}", {"", "A second entry ran."}) +
    Entry("{do_build_set_zxyar}", "place at", {"", "Placed at {coords} in {coords_cell} {coords_sector}."}) +
    Entry("{do_build}", "build it", {"Nothing to build.", "Building {build_model}."}) +
    Entry("{do_seed}", "seed", {"No model.", "Seeding {build_model}."}) +
    Entry("{do_build_announce_success_on}", "announce on", {"", "Announcing."}) +
    Entry("{do_build_delete_last}", "delete last", {"Nothing to delete.", "Deleting the last."}) +
    Entry("{do_build_delete_all}", "delete all", {"Not all deleted.", "Deleting all."}) +
    Entry("{do_build_release_all}", "release all", {"Nothing to release.", "Released."}) +
    Entry("{do_load_speakers}", "load speakers", {"Suspended.", "Loaded {customspeakers_file}.", "Not in a world.",
                                                   "No file {customspeakers_file}.", "Bad file."}) +
    Entry("{do_save_speakers}", "save speakers",
          {"Suspended.", "Saved {customspeakers_file}.", "Not in a world.", "No speakers.", "Cannot write."}) +
    Entry("{do_play_next}", "play next", {"Suspended.", "Next.", "Not in a world.", "No speakers.", "", "No songs."}) +
    Entry("{do_play_midi}", "play midi", {"Suspended.", "Playing.", "Not in a world.", "No speakers.", "", "No songs."}) +
    Entry("{do_play_down}", "play down", {"Suspended.", "Down.", "Not in a world.", "No speakers.", "", "No songs."}) +
    Entry("{do_load_pos}", "load pos", {"Cannot load {scriptfile}.", "Loaded {scriptfile}."}) +
    Entry("{do_add_pos}", "add pos", {"", "Added line {i} of {c}."}) +
    Entry("{do_add_label}", "label this", {"Labelled already.", "Labelled {label}."}) +
    Entry("{do_rep_label}", "rename label", {"Cannot relabel.", "Relabelled {label}."}) +
    Entry("{do_pos_next}", "next pos", {"No next position.", "Going to line {i}"}) +
    Entry("{do_start_script}", "start script", {"Nothing to run.", "Running."}) +
    Entry("{do_del_pos}", "delete pos", {"Nothing to delete.", "Deleted line {i}, {c} left."}) +
    Entry("{do_plb_pos}", "play back", {"No route.", "Playing back."}) +
    Entry("{do_connect_start}", "connect", {"{target_name} is no crew bot.", "Connecting {target_name}."});

// Drives the crew the way a visitor would. Start() brings the bots and the owner into the Park,
// Whispers() sends a line and returns what the guide answered, and the tests then compare the
// simulator's world with the bot's own state.
class ChatWorldActionsTest : public qvtest::CrewTest {
 protected:
  ChatWorldActionsTest() {
    AddDemoUniverse({1001});
    dir_.Write("Chat/dialog0.txt", kDialogue);
    dir_.Write("Guide/_DeeJay/songs.txt",
               "MidiCollectionTitle=Park tunes\r\nMidiSilenceURL=http://m/silence.mid\r\nMidiCount=3\r\n"
               "MidiName1=Anthem\r\nMidiURL1=http://m/anthem.mid\r\nMidiPlay1=60\r\n"
               "MidiName2=Waltz\r\nMidiURL2=http://m/waltz.mid\r\nMidiPlay2=60\r\n"
               "MidiName3=Polka\r\nMidiURL3=http://m/polka.mid\r\nMidiPlay3=60\r\n");
  }
  // guide_ is set only after the module has started, so a test that failed before that point has
  // no hook to clear.
  ~ChatWorldActionsTest() override {
    if (guide_) guide_->SetOnBotMessage(nullptr);
  }

  // Guide (with the dialogue) and Host in the Park, and the owner near them.
  void Start(const std::string& location = "0n 0w 0a 0") {
    // Only the guide's location varies. Host always enters at the origin and serves as a second
    // crew member that can observe the guide's builds and be named as a target. Both bots use
    // citizen 1001, the number the owner enters with.
    MakeModule("[Parameters]\r\nVersion=3.614\r\nBotCount=2\r\n[Files]\r\nChatPath=.\\Chat\r\n"
               "[Dialogs]\r\nDefaultDialog=World\r\n"
               "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
               "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nDialog=World\r\nLimitedHear=0\r\nLocation=" +
               location + "\r\nScriptBaseDir=" + dir_.File("Guide") +
               "\r\nDeeJayFile=songs.txt\r\nMidiDelay=0\r\n"
               "[Bot2]\r\nBotName=Host\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
               "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nLocation=0n 0w 0a 0\r\n");
    // A failing ASSERT leaves only the function it stands in and needs a void return type, so this
    // helper has to stay void.
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    host_ = Module().Bot(1);
    // RunUntil gives a negative result when the condition was not met in time, hence the
    // comparison with 0. The guide must be able to build and Host must be visible before the owner
    // comes in, otherwise the first chat line could meet a crew that is only half in the world.
    ASSERT_GE(RunUntil([&] { return guide_->CanRunBuildStep() && host_->IsVisible(); }, 30), 0);
    RunFor(4);  // the speech hold-off after the entry
    owner_ = Enter("DemoOwner", sim::VisitorKind::Citizen, 1001);
    RunFor(2);
  }

  // Returns the session number, which the driver needs as the sender of a whisper. The entry is
  // checked with EXPECT because ASSERT cannot be used in a function that returns a value. A
  // tourist is entered with citizen 0, which also sets the privilege to 0.
  int Enter(const std::string& name, sim::VisitorKind kind, int citizen) {
    sim::VisitorPlan v;
    v.name = name;
    v.kind = kind;
    v.citizen = citizen;
    v.privilege = citizen;
    v.x = 500;
    v.z = 500;
    sim::EnterResult entered = driver_.Enter("Demo", "Park", v);
    EXPECT_EQ(entered.rc, 0) << name;
    return entered.session;
  }

  // The length of the transcript serves as a bookmark: entries added later start at this index, so
  // Guide(mark) skips whatever was said before.
  size_t Mark() const { return driver_.Transcript("Demo", "Park").size(); }
  // What the guide said and whispered in the Park since mark.
  Strings Guide(size_t mark) const {
    Strings out;
    std::vector<sim::TranscriptEntry> t = driver_.Transcript("Demo", "Park");
    for (size_t i = mark; i < t.size(); ++i) {
      const sim::TranscriptEntry& e = t[i];
      // The transcript names a bot with its brackets, so "Guide" alone would match nothing. This
      // filter also keeps the lines of visitors and of Host out of the result.
      if (e.actor != "[Guide]") continue;
      if (e.kind == sim::TranscriptKind::Say) out.push_back("SAY " + e.text);
      if (e.kind == sim::TranscriptKind::Whisper) out.push_back("WHISPER " + e.target + ": " + e.text);
    }
    return out;
  }
  // The owner whispers the line to the guide; what the guide did in the next two seconds.
  Strings Whispers(const std::string& text) {
    // The mark has to be taken before the whisper, or a quick answer would fall in front of it.
    // Anything said later than two seconds is missed here, so slow results such as the end of a
    // survey are read with an own Mark() and RunUntil.
    const size_t mark = Mark();
    driver_.Whisper(owner_, guide_->SessionNumber, text);
    RunFor(2);
    return Guide(mark);
  }
  std::string Told(const std::string& text) { return "WHISPER DemoOwner: " + text; }

  sim::InstanceState Seen() const { return driver_.Instance(guide_->SdkInstance); }
  // Reads the simulated world, not the bot's build lists, so a test can tell an object that really
  // stands there from one the mason merely counts.
  std::vector<sim::SimObject> Objects(const std::string& model) const {
    std::vector<sim::SimObject> found;
    for (const sim::SimObject& o : driver_.Objects("Demo", "Park"))
      if (o.model == model) found.push_back(o);
    return found;
  }

  TqvRoBot* guide_ = nullptr;
  TqvRoBot* host_ = nullptr;
  // The owner's session number, not the citizen number 1001.
  int owner_ = 0;
};

// ---- survey ------------------------------------------------------------------------------------

TEST_F(ChatWorldActionsTest, AChatSurveyAnswersAtOnceAndAgainWhenItsZoneIsComplete) {
  // Set before Start() so that the guide enters a world that already has this build number.
  driver_.SetWorldInt("Demo", "Park", AW_WORLD_BUILD_NUMBER, 33);
  Start("12.345n 6.789w 0a 0");
  TqvQuery& query = *guide_->Survey->Query;
  const size_t mark = Mark();
  // Positions are in thousandths of a coordinate, so 12.345n is 12345 and lies in cell 12n. The
  // sectors fit blocks of eight cells with sector 0 around the origin: (12 + 4) / 8 gives 2 and (6
  // + 4) / 8 gives 1.
  EXPECT_THAT(Whispers("survey here 1n 1w"), ElementsAre(Told("Surveying (12n, 6w) (2, 1).")));
  EXPECT_EQ(guide_->Survey->QueryPoint.NS, 12345) << "the coordinates of the line are ignored";
  EXPECT_EQ(guide_->Survey->QueryPoint.WE, 6789);
  // Started but not yet live is the state that earns "Busy." below. Once the query is live the
  // same request gets "Live." instead, so both conditions must hold here for the next line to test
  // the right refusal.
  ASSERT_TRUE(query.IsStarted());
  ASSERT_FALSE(query.IsLive());
  EXPECT_THAT(Whispers("survey again"), ElementsAre(Told("Busy.")));
  ASSERT_GE(RunUntil([&] { return query.IsLive(); }, 60), 0);
  // The completion is spoken after the query turns live, so the clock needs to run a little
  // further before the transcript is read.
  RunFor(2);
  EXPECT_FALSE(driver_.Calls("aw_query_5x5").empty()) << "build 33 surveys 5 x 5 sectors";
  EXPECT_TRUE(driver_.Calls("aw_query").empty());
  EXPECT_THAT(Guide(mark), ElementsAre(Told("Surveying (12n, 6w) (2, 1)."), Told("Busy."), Told("DemoOwner done")));
  EXPECT_THAT(Whispers("survey again"), ElementsAre(Told("Live.")));

  EXPECT_THAT(Whispers("stop survey"), ElementsAre(Told("Stopped.")));
  EXPECT_FALSE(query.IsStarted());
  EXPECT_THAT(Whispers("stop survey"), ElementsAre(Told("No survey.")));
  // Only the north is named: the west-east of the query point stays.
  EXPECT_THAT(Whispers("survey at 20n"), ElementsAre(Told("Surveying (20n, 6w).")));
  EXPECT_EQ(guide_->Survey->QueryPoint.NS, 20000);
  EXPECT_EQ(guide_->Survey->QueryPoint.WE, 6789);
  ASSERT_GE(RunUntil([&] { return query.IsLive(); }, 60), 0);
  RunFor(2);

  // An entry of ten parts has no completion text to give.
  EXPECT_THAT(Whispers("stop survey"), ElementsAre(Told("Stopped.")));
  // The guide still stands at 12.345n, yet the answer names 20n: this command starts from the kept
  // query point. The sector follows as (20 + 4) / 8 = 3.
  EXPECT_THAT(Whispers("short survey"), ElementsAre(Told("Surveying (20n, 6w) (3, 1).")));
  const size_t quiet = Mark();
  ASSERT_GE(RunUntil([&] { return query.IsLive(); }, 60), 0);
  RunFor(4);
  EXPECT_THAT(Guide(quiet), IsEmpty());
}

TEST_F(ChatWorldActionsTest, ARequestersNameExpandsNoTokenInTheCompletionText) {
  Start();
  // The visitor is named like a dialogue token. The completion text "{p} done again" takes in that
  // name, and expanding the result a second time would turn it into the bot's own name. The
  // expected text therefore keeps the braces.
  const int visitor = Enter("{botname}", sim::VisitorKind::Citizen, 1005);
  RunFor(2);
  const size_t mark = Mark();
  driver_.Whisper(visitor, guide_->SessionNumber, "survey again");
  ASSERT_GE(RunUntil([&] { return guide_->Survey->Query->IsLive(); }, 60), 0);
  RunFor(2);
  EXPECT_THAT(Guide(mark), ElementsAre("WHISPER {botname}: Surveying (0n, 0w) (0, 0).",
                                       "WHISPER {botname}: {botname} done again"));
}

// ---- building ------------------------------------------------------------------------------------

TEST_F(ChatWorldActionsTest, AnObjectIsDescribedLineByLineAndBuiltWhereTheOwnerSaid) {
  Start();
  EXPECT_THAT(Whispers("model"), ElementsAre(Told("Which model?"))) << "the line ends after the model";
  // No model has been named so far, so there is nothing to build. The place can still be set
  // first: the model given afterwards is reported at the coordinates of the "place at" line.
  EXPECT_THAT(Whispers("build it"), ElementsAre(Told("Nothing to build.")));
  // \xB0 is the degree sign as a single byte. A hex escape takes in every hex digit that follows,
  // so the character after it must not be one; here it is a space.
  EXPECT_THAT(Whispers("place at 1n 2w 0.5a 90"),
              ElementsAre(Told("Placed at 1.000n 2.000w 0.50a 90.0\xB0 in (1n, 2w) (0, 0).")));
  EXPECT_THAT(Whispers("model tree01.rwx"), ElementsAre(Told("Model set at 1.000n 2.000w 0.50a 90.0\xB0 0.0t 0.0r.")));

  // Remembers how many deliveries there were, so that only those caused by the build are searched
  // for the add event on Host's instance.
  const size_t heard = driver_.Deliveries().size();
  EXPECT_THAT(Whispers("build it"), ElementsAre(Told("Building tree01.rwx.")));
  const std::vector<sim::SimObject> trees = Objects("tree01.rwx");
  ASSERT_EQ(trees.size(), 1u);
  EXPECT_EQ(trees[0].owner, 1001);
  // The world counts in smaller units than the chat line: 1n becomes z 1000, 2w becomes x 2000
  // with west positive, 0.5a becomes y 50, and 90 degrees becomes yaw 900.
  EXPECT_EQ(trees[0].z, 1000);
  EXPECT_EQ(trees[0].x, 2000);
  EXPECT_EQ(trees[0].y, 50);
  EXPECT_EQ(trees[0].yaw, 900);
  bool hostHeard = false;
  const auto& deliveries = driver_.Deliveries();
  for (size_t i = heard; i < deliveries.size(); ++i)
    hostHeard = hostHeard || (!deliveries[i].callback && deliveries[i].number == AW_EVENT_OBJECT_ADD &&
                              deliveries[i].instance == host_->SdkInstance);
  EXPECT_TRUE(hostHeard);
  // The successful build is what "delete last" works from. Deleting takes it off the count again,
  // so a second "delete last" finds nothing.
  EXPECT_EQ(guide_->Mason->CountAddSuccess(), 1);
  EXPECT_THAT(Whispers("delete last"), ElementsAre(Told("Deleting the last.")));
  EXPECT_TRUE(Objects("tree01.rwx").empty());
  EXPECT_EQ(guide_->Mason->CountAddSuccess(), 0);
  EXPECT_THAT(Whispers("delete last"), ElementsAre(Told("Nothing to delete.")));

  // A queue with room for one delete leaves the other object: no success.
  Whispers("build it");
  // The described object survives a build, so the same line builds a second copy at the same place
  // without naming the model again.
  Whispers("build it");
  ASSERT_EQ(Objects("tree01.rwx").size(), 2u);
  guide_->Mason->MaxToDo = 1;
  EXPECT_THAT(Whispers("delete all"), ElementsAre(Told("Not all deleted.")));
  EXPECT_EQ(Objects("tree01.rwx").size(), 1u);
  EXPECT_EQ(guide_->Mason->CountAddSuccess(), 1);
  // With the room restored, a second "delete all" removes the object that did not fit into the
  // queue before. It was still counted as a success, so it had not been lost.
  guide_->Mason->MaxToDo = TqvMason::kMaxToDo;
  EXPECT_THAT(Whispers("delete all"), ElementsAre(Told("Deleting all.")));
  EXPECT_TRUE(Objects("tree01.rwx").empty());
}

TEST_F(ChatWorldActionsTest, ASeededObjectsAnswerComesOnceByTheSeedsRoute) {
  // No "place at" line follows, so the seed takes the guide's own position and facing: 3n 4w at
  // 180 degrees turns into z 3000, x 4000 and yaw 1800.
  Start("3n 4w 0a 180");
  EXPECT_THAT(Whispers("announce on"), ElementsAre(Told("Announcing.")));
  EXPECT_THAT(Whispers("seed"), ElementsAre(Told("No model.")));
  // Two whispers are expected: the command's answer, then the result of the build sent to the one
  // who asked. A spoken "Success" in addition would make the list too long and fail the match.
  EXPECT_THAT(Whispers("seed bush.rwx"), ElementsAre(Told("Seeding bush.rwx."), Told("Success")));
  const std::vector<sim::SimObject> bushes = Objects("bush.rwx");
  ASSERT_EQ(bushes.size(), 1u);
  EXPECT_EQ(bushes[0].z, 3000);
  EXPECT_EQ(bushes[0].x, 4000);
  EXPECT_EQ(bushes[0].yaw, 1800);
  EXPECT_EQ(bushes[0].owner, 1001);
  // With no seed waiting, the announcement is said aloud.
  const size_t mark = Mark();
  // Queued directly at the mason, past the chat, so no requester is attached to this build.
  EXPECT_TRUE(guide_->Mason->QueueAdd(*guide_->KeptObject));
  RunFor(2);
  EXPECT_THAT(Guide(mark), ElementsAre("SAY Success"));
}

TEST_F(ChatWorldActionsTest, ReleasingForgetsFailedBuildsToo) {
  Start();
  EXPECT_THAT(Whispers("release all"), ElementsAre(Told("Nothing to release.")));
  Whispers("model rock.rwx");
  // Has to be armed before the build line, since it applies to the guide's next object request.
  // The build then counts as failed and not as a success, which leaves "release all" only a
  // failure to forget.
  driver_.RefuseNextObject(AW_RC_NO_BUILD_RIGHTS, guide_->SdkInstance);
  Whispers("build it");
  ASSERT_EQ(guide_->Mason->CountAddFailed(), 1);
  ASSERT_EQ(guide_->Mason->CountAddSuccess(), 0);
  EXPECT_THAT(Whispers("release all"), ElementsAre(Told("Released.")));
  EXPECT_EQ(guide_->Mason->CountAddFailed(), 0);
}

// ---- music ------------------------------------------------------------------------------------------

const char* kParty =
    "MidiTimeout=0\r\nCurrentMidi=-1\r\nPlayState=0\r\nPlayMode=1\r\nContinuous=-1\r\nRequests=\r\n"
    "SpeakerCount=2\r\n"
    "Speaker1Model=speaker.rwx\r\nSpeaker1Location=1n 1w\r\nSpeaker1Number=0\r\n"
    "Speaker1Create=\r\nSpeaker1Activate=\r\nSpeaker1Bump=\r\nSpeaker1Adone=\r\n"
    "Speaker2Model=speaker.rwx\r\nSpeaker2Location=2n 3w 0.5a 90\r\nSpeaker2Number=0\r\n"
    "Speaker2Create=\r\nSpeaker2Activate=\r\nSpeaker2Bump=\r\nSpeaker2Adone=\r\n";

TEST_F(ChatWorldActionsTest, ASpeakerFileIsLoadedByNameAndTheSongsPlayOnIt) {
  dir_.Write("Guide/_DeeJay/CustomSpeakers/party.qsp", kParty);
  Start();
  TDJManager& dj = *guide_->DeeJay;
  ASSERT_EQ(dj.MidiCount(), 3);
  ASSERT_EQ(dj.ValidSpeakerCount(), 0);
  const std::string mine = dir_.File("Guide/_DeeJay/CustomSpeakers/mine.qsp");
  // Without speakers the save is refused before anything is written, so no empty file may appear.
  // The same line succeeds further down, once two speakers are loaded.
  EXPECT_THAT(Whispers("save speakers mine"), ElementsAre(Told("No speakers.")));
  EXPECT_FALSE(FileExists(mine));
  EXPECT_THAT(Whispers("play midi"), ElementsAre(Told("No speakers.")));

  EXPECT_THAT(Whispers("load speakers party"), ElementsAre(Told("Loaded party.qsp.")));
  EXPECT_EQ(dj.ValidSpeakerCount(), 2);
  // The extension is replaced by .qsp, as it is added to the bare name "party" above. A load that
  // finds no file leaves the speakers already loaded in place.
  EXPECT_THAT(Whispers("load speakers nothing.txt"), ElementsAre(Told("No file nothing.qsp.")));
  EXPECT_EQ(dj.ValidSpeakerCount(), 2);

  EXPECT_THAT(Whispers("play next 1"), ElementsAre(Told("Next.")));
  std::vector<sim::SimObject> speakers = Objects("speaker.rwx");
  ASSERT_EQ(speakers.size(), 2u);
  // Both speakers must carry the chosen song: its number and title in the description, its address
  // in the action.
  for (const sim::SimObject& speaker : speakers) {
    EXPECT_EQ(speaker.description, "midi 1: Anthem");
    EXPECT_THAT(speaker.action, HasSubstr("http://m/anthem.mid"));
  }
  // The songs are numbered from 1 to 3, so 0 names none of them. The command is still answered as
  // playing, and the list of requests stays empty.
  EXPECT_THAT(Whispers("play midi 0"), ElementsAre(Told("Playing.")));
  EXPECT_EQ(dj.RequestsText(), "");
  EXPECT_EQ(dj.PlayState(), 2);
  EXPECT_THAT(Whispers("save speakers mine"), ElementsAre(Told("Saved mine.qsp.")));
  EXPECT_TRUE(FileExists(mine));

  // Outside a world the mode still changes.
  dj.SetModeUp();
  driver_.Disconnect(guide_->SdkInstance, AW_RC_CONNECTION_LOST);
  ASSERT_GE(RunUntil([&] { return !guide_->IsInWorld(); }, 10), 0);
  guide_->ReportList.Clear();
  // No visitor can whisper to a bot outside the world, so the line is handed in directly as one
  // from the database. Its answer goes to ReportList, which is cleared first so that exactly one
  // entry can be expected. The mode ends at 1, the value party.qsp set, because this step down
  // takes back the step up.
  guide_->ProcessChatLine(0, kChatDbLine, 0, "play down", "DB");
  ASSERT_EQ(guide_->ReportList.Count(), 1);
  EXPECT_THAT(guide_->ReportList[0], HasSubstr("Not in a world."));
  EXPECT_EQ(dj.PlayMode(), 1);
}

// ---- positions ------------------------------------------------------------------------------------------

TEST_F(ChatWorldActionsTest, ARouteIsRecordedLabelledAndPlayedBack) {
  // The script starts empty but has an origin, and recorded lines are relative to it. With the
  // guide at 12.5n 5w 2a, "add pos" writes 12.5 - 10 = 2.5n, 5 - 5 = 0w and 2 - 2 = 0a; the facing
  // of 90 degrees is kept as it is.
  dir_.Write("Guide/route.txt", "[Head]\r\nType=Script\r\n[Settings]\r\nOrigin=10n 5w 2a\r\n[Script]\r\n");
  Start("12.5n 5w 2a 90");
  TqvActionScript& script = *guide_->ActionScript;
  EXPECT_THAT(Whispers("load pos route.txt"), ElementsAre(Told("Loaded route.txt.")));
  ASSERT_EQ(script.Count(), 0);
  EXPECT_THAT(Whispers("add pos"), ElementsAre(Told("Added line 1 of 1.")));
  EXPECT_EQ(script.Lines()[0], "To 2.500n 0.000w 0.00a 90.0\xB0");
  // The label takes the whole rest of the line, spaces included, and is appended after " :".
  // Labelling does not overwrite an existing label; only "rename label" replaces it.
  EXPECT_THAT(Whispers("label this Fountain square"), ElementsAre(Told("Labelled Fountain square.")));
  EXPECT_EQ(script.Lines()[0], "To 2.500n 0.000w 0.00a 90.0\xB0 :Fountain square");
  EXPECT_THAT(Whispers("label this Gate"), ElementsAre(Told("Labelled already.")));
  EXPECT_THAT(Whispers("rename label Gate"), ElementsAre(Told("Relabelled Gate.")));
  EXPECT_EQ(script.Lines()[0], "To 2.500n 0.000w 0.00a 90.0\xB0 :Gate");
  EXPECT_TRUE(script.Changed);

  // The script has a single line, so there is no position after it. The comparison makes sure the
  // refused command did not move the guide either.
  const sim::InstanceState before = Seen();
  EXPECT_THAT(Whispers("next pos"), ElementsAre(Told("No next position.")));
  EXPECT_EQ(Seen().z, before.z);
  EXPECT_EQ(Seen().x, before.x);

  EXPECT_THAT(Whispers("start script"), ElementsAre(Told("Running.")));
  // The chat line is heard before the script's next slice could end the run.
  script.Running = true;
  // Deleting the only line while the script runs must also stop the run, since no line is left to
  // continue with.
  EXPECT_THAT(Whispers("delete pos"), ElementsAre(Told("Deleted line 1, 0 left.")));
  EXPECT_FALSE(script.Running);
  EXPECT_THAT(Whispers("delete pos"), ElementsAre(Told("Nothing to delete.")));
  EXPECT_THAT(Whispers("play back"), ElementsAre(Told("No route.")));
}

TEST_F(ChatWorldActionsTest, APlayedBackRouteWalksTheBotThroughItsLinesInOrder) {
  // Added to the origin, the first place is 12.5n 5w 2a, where Start() puts the guide. The other
  // two are 12.5n 8w and 10n 8w, which are the pairs (12500, 8000) and (10000, 8000) looked for
  // below.
  dir_.Write("Guide/walk.txt",
             "[Head]\r\nType=Script\r\n[Settings]\r\nOrigin=10n 5w 2a\r\n[Script]\r\nTo 2.5n 0w 0a :start\r\n"
             "Say a comment line\r\nTo 2.5n 3w 0a :bench\r\nTo 0n 3w 0a :well\r\nEnd\r\n");
  Start("12.5n 5w 2a 90");
  // The file name ends at the comma; the rest of the line is ignored.
  EXPECT_THAT(Whispers("load pos walk.txt, and more"), ElementsAre(Told("Loaded walk.txt.")));
  // The script runs from its top: the bot is at the first place already and says the second line.
  EXPECT_THAT(Whispers("play back"), ElementsAre(Told("Playing back."), "SAY a comment line"));
  EXPECT_TRUE(guide_->ActionScript->Running);
  // The places the bot reached, in order.
  std::vector<std::pair<int, int>> reached;
  // The condition doubles as a recorder. A stop counts when the guide is within 10 units, a
  // hundredth of a coordinate, and it is added only if it differs from the last one, so standing
  // still there counts once. A timeout is not checked here: it leaves the list short and the
  // comparison below fails.
  RunUntil(
      [&] {
        const sim::InstanceState s = Seen();
        for (const std::pair<int, int>& stop : {std::make_pair(12500, 8000), std::make_pair(10000, 8000)})
          if (std::abs(s.z - stop.first) <= 10 && std::abs(s.x - stop.second) <= 10 &&
              (reached.empty() || reached.back() != stop))
            reached.push_back(stop);
        return reached.size() == 2;
      },
      120);
  EXPECT_THAT(reached, ElementsAre(std::make_pair(12500, 8000), std::make_pair(10000, 8000)));
}

TEST_F(ChatWorldActionsTest, ANamedTouristIsNoCrewBotYetBecomesTheTarget) {
  Start();
  Enter("Bo", sim::VisitorKind::Tourist, 0);
  RunFor(2);
  // The form of the target's name shows its kind: a tourist appears in quotes and a bot in
  // brackets. The refusal already names Bo, so the target was resolved before the crew check
  // turned it down.
  EXPECT_THAT(Whispers("connect Bo"), ElementsAre(Told("\"Bo\" is no crew bot.")));
  EXPECT_THAT(Whispers("connect Host"), ElementsAre(Told("Connecting [Host].")));
}

}  // namespace
}  // namespace chat_world_actions_test
}  // namespace qv
