// Music end to end: the MIDI collection named in the settings, the per-world
// speaker file read at world entry and written at exit, speakers rebuilt for
// each song in the simulated universe, the song's time-out, and the speakers
// deleted on a stop - all on the manual clock.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/paths.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"
#include "world/dee_jay.h"

namespace qv {
namespace music_test {
namespace {

using ::testing::HasSubstr;

class MusicTest : public qvtest::CrewTest {
 protected:
  MusicTest() {
    AddDemoUniverse({1001});
    const std::string scripts = dir_.File("Scripts/Guide");
    dir_.Write("Scripts/Guide/_DeeJay/songs.txt",
               "MidiCollectionTitle=Park tunes\r\nMidiSilenceURL=http://m/silence.mid\r\nMidiCount=2\r\n"
               "MidiName1=Anthem\r\nMidiURL1=http://m/anthem.mid\r\nMidiPlay1=0\r\n"
               "MidiName2=Waltz\r\nMidiURL2=http://m/waltz.mid\r\nMidiPlay2=60\r\n");
    MakeModule("[Parameters]\r\nVersion=3.614\r\nBotCount=2\r\n"
               "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
               "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nScriptBaseDir=" +
               scripts + "\r\nDeeJayFile=songs.txt\r\nMidiDelay=6\r\n"
               "[Bot2]\r\nBotName=Host\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
               "Host=localhost\r\nPort=5670\r\nWorld=Park\r\n");
  }

  // Starts the crew with Guide's speaker file for Park in place.
  void StartCrew(const std::string& speakers) {
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    host_ = Module().Bot(1);
    stateFile_ = guide_->Facilities->GetUniversePreferencesDir("Demo") + "3E9_Guide_Park.wdj";
    ForceDirectories(ExtractParentDir(stateFile_));
    ASSERT_TRUE(AtomicWriteFile(stateFile_, speakers));
    ASSERT_GE(RunUntil([&] { return guide_->IsVisible() && host_->IsVisible(); }, 30), 0);
  }

  // The speaker objects Guide placed, as the world holds them.
  std::vector<sim::SimObject> Speakers() const {
    std::vector<sim::SimObject> found;
    for (const sim::SimObject& o : driver_.Objects("Demo", "Park"))
      if (o.model == "speaker.rwx") found.push_back(o);
    return found;
  }

  TqvRoBot* guide_ = nullptr;
  TqvRoBot* host_ = nullptr;
  std::string stateFile_;
};

// Two speakers, one without a model; the play mode is down and no song plays.
const char* kTwoSpeakers =
    "MidiTimeout=0\r\nCurrentMidi=-1\r\nPlayState=0\r\nPlayMode=1\r\nContinuous=-1\r\nRequests=\r\n"
    "SpeakerCount=2\r\n"
    "Speaker1Model=\r\nSpeaker1Location=1n 1w\r\nSpeaker1Number=0\r\n"
    "Speaker1Create=\r\nSpeaker1Activate=\r\nSpeaker1Bump=\r\nSpeaker1Adone=\r\n"
    "Speaker2Model=speaker.rwx\r\nSpeaker2Location=2n 3w 0.5a 90\r\nSpeaker2Number=0\r\n"
    "Speaker2Create=visible no\r\nSpeaker2Activate=\r\nSpeaker2Bump=\r\nSpeaker2Adone=\r\n";

TEST_F(MusicTest, SpeakersPlayTheSongsInTurnAndKeepTheirNumbersAcrossVisits) {
  StartCrew(kTwoSpeakers);
  TDJManager& dj = *guide_->DeeJay;
  ASSERT_EQ(dj.MidiCount(), 2);  // from the settings
  ASSERT_EQ(dj.SpeakerCount(), 2);
  EXPECT_EQ(dj.ValidSpeakerCount(), 1);
  EXPECT_DOUBLE_EQ(dj.GapDays(), 6.0 / 86400.0);
  EXPECT_TRUE(Speakers().empty());

  dj.Play();
  const TDateTime before = LocalNow();
  const std::size_t adds = driver_.Calls("aw_object_add").size();
  Round();
  // Only the speaker with a model is built, with the first song.
  EXPECT_EQ(driver_.Calls("aw_object_add").size(), adds + 1);
  std::vector<sim::SimObject> speakers = Speakers();
  ASSERT_EQ(speakers.size(), 1u);
  EXPECT_EQ(speakers[0].description, "midi 1: Anthem");
  EXPECT_EQ(speakers[0].action, "create sound http://m/anthem.mid,visible no");
  EXPECT_EQ(speakers[0].z, 2000);
  EXPECT_EQ(speakers[0].x, 3000);
  EXPECT_EQ(speakers[0].y, 50);
  EXPECT_EQ(speakers[0].yaw, 900);
  EXPECT_EQ(dj.Speaker(1)->GetNumber(), speakers[0].number);
  EXPECT_EQ(dj.PlayState(), 2);
  // A play time of 0 lasts 200 s, and the gap follows.
  EXPECT_NEAR((dj.Timeout() - before) * 86400, 206, 1);
  EXPECT_EQ(guide_->ExpandTemplate("{midi_current_index} {midi_current_name} {midi_count} {speakers_count} "
                                   "{validspeakers_count} {speakers_file}"),
            "1 Anthem 2 2 1 3E9_Guide_Park.wdj");

  RunFor(200);
  EXPECT_EQ(Speakers()[0].description, "midi 1: Anthem");
  RunFor(8);
  speakers = Speakers();
  ASSERT_EQ(speakers.size(), 1u);  // the old speaker went, the new one came
  EXPECT_EQ(speakers[0].description, "midi 2: Waltz");
  EXPECT_EQ(speakers[0].action, "create sound http://m/waltz.mid,visible no");
  const int number = speakers[0].number;

  // Leaving saves the numbers; the next visit finds the speaker again.
  driver_.Disconnect(guide_->SdkInstance, AW_RC_CONNECTION_LOST);
  ASSERT_GE(RunUntil([&] { return !guide_->IsInWorld(); }, 10), 0);
  EXPECT_FALSE(dj.IsActive());
  std::string saved;
  ASSERT_TRUE(ReadFileBytes(stateFile_, saved));
  EXPECT_THAT(saved, HasSubstr("CurrentMidi=1\r\nPlayState=2\r\nPlayMode=1\r\n"));
  EXPECT_THAT(saved, HasSubstr("Speaker2Number=" + std::to_string(number) + "\r\n"));
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 60), 0);
  ASSERT_TRUE(dj.IsActive());
  EXPECT_EQ(dj.Speaker(1)->GetNumber(), number);
  EXPECT_EQ(dj.CurrentMidi(), 1);
  EXPECT_EQ(Speakers().size(), 1u);

  // A stop deletes the speaker; the other bot in the world sees it go.
  const std::size_t seen = driver_.Deliveries().size();
  EXPECT_TRUE(dj.Stop());
  EXPECT_TRUE(Speakers().empty());
  EXPECT_EQ(dj.PlayState(), 1);
  Round();
  bool hostHeard = false;
  const auto& deliveries = driver_.Deliveries();
  for (std::size_t i = seen; i < deliveries.size(); ++i)
    hostHeard = hostHeard || (!deliveries[i].callback && deliveries[i].number == AW_EVENT_OBJECT_DELETE &&
                              deliveries[i].instance == host_->SdkInstance);
  EXPECT_TRUE(hostHeard);
  // Stopping ends at the song's time-out, without a new speaker.
  RunFor(45);
  EXPECT_EQ(dj.PlayState(), 0);
  EXPECT_TRUE(Speakers().empty());
}

}  // namespace
}  // namespace music_test
}  // namespace qv
