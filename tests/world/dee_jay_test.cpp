// The music manager on its own: the MIDI collection file, the choice of the
// next song, requests, play states and their time-outs, the speaker state
// files and the speakers' action texts. Speakers placed in a world are in
// tests/e2e/music_test.cpp.
#include "world/dee_jay.h"

#include <gmock/gmock.h>

#include <set>
#include <algorithm>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/dates.h"
#include "core/random.h"
#include "platform/aw/sim_driver.h"
#include "support/temp_dir.h"

namespace qv {
namespace dee_jay_test {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class DeeJayTest : public ::testing::Test {
 protected:
  DeeJayTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), dj_(3) {
    SetRandomSeed(7);
    dj_.OnNote = [this](const std::string& text) { notes_.push_back(text); };
    dj_.OnChange = [this](int tag) { changes_ += tag == 3 ? 1 : 1000; };
  }

  // A collection of n songs "Song1".."Songn" with URLs "http://m/<i>.mid".
  std::string Collection(int n, const std::string& extra = "") {
    std::string text = "MidiCollectionTitle=Tunes\r\nMidiSilenceURL=http://m/silence.mid\r\nMidiCount=" +
                       std::to_string(n) + "\r\n" + extra;
    for (int i = 1; i <= n; ++i) {
      std::string k = std::to_string(i);
      text += "MidiName" + k + "=Song" + k + "\r\nMidiURL" + k + "=http://m/" + k + ".mid\r\nMidiPlay" + k +
              "= " + std::to_string(60 * i) + " \r\n";
    }
    return text;
  }

  // Binds the manager to Park with a state file of these lines.
  void Open(const std::string& state) {
    dj_.CloseWorld();  // before the file is written: closing saves
    stateFile_ = dir_.Write("state.wdj", state);
    dj_.OpenWorld("Demo", "Park", 1001, stateFile_);
  }

  ManualClock clock_;
  ScopedClock scope_;
  sim::Driver driver_;  // an SDK that is not started: speaker requests fail quietly
  qvtest::TempDir dir_;
  TDJManager dj_;
  std::vector<std::string> notes_;
  int changes_ = 0;
  std::string stateFile_;
};

// A placed speaker with a model: the current song of the state file holds.
const char* kOneSpeaker = "SpeakerCount=1\r\nSpeaker1Model=spk.rwx\r\nSpeaker1Number=5\r\n";

TEST_F(DeeJayTest, SkippedEntriesTakeNoSongNumber) {
  ASSERT_TRUE(dj_.LoadMidiList(dir_.Write("list.txt", Collection(4, "MidiState2=1\r\nMidiState3=0\r\n"))));
  ASSERT_EQ(dj_.MidiCount(), 3);
  EXPECT_EQ(dj_.GetMidiName(0), "Song1");
  EXPECT_EQ(dj_.GetMidiName(1), "Song3");
  EXPECT_EQ(dj_.GetMidiName(2), "Song4");
  EXPECT_EQ(dj_.GetMidiName(3), "");
  EXPECT_EQ(dj_.GetMidiUrl(1), "http://m/3.mid");
  EXPECT_EQ(dj_.GetPlayTime(2), 240);  // trimmed
  EXPECT_EQ(dj_.Title(), "Tunes");
  EXPECT_EQ(dj_.SilenceUrl(), "http://m/silence.mid");
  EXPECT_GT(changes_, 0);
}

// A collection that exists but does not read empties the songs and gives
// why to the caller, who says it; a missing one changes nothing.
TEST_F(DeeJayTest, ACollectionThatDoesNotReadEmptiesTheSongsAndLeavesTheReportToTheCaller) {
  using namespace std::string_literals;
  ASSERT_TRUE(dj_.LoadMidiList(dir_.Write("list.txt", Collection(2))));
  notes_.clear();
  std::string problem = "earlier";
  EXPECT_FALSE(dj_.LoadMidiList(dir_.File("none.txt"), &problem));
  EXPECT_EQ(problem, "");
  EXPECT_EQ(dj_.MidiCount(), 2);
  EXPECT_FALSE(dj_.LoadMidiList(dir_.Write("wide.txt", "\xFF\xFEM\0i\0"s), &problem));
  EXPECT_THAT(problem, HasSubstr("holds UTF-16 text"));
  EXPECT_EQ(dj_.MidiCount(), 0);
  EXPECT_TRUE(notes_.empty()) << notes_.front();
}

TEST_F(DeeJayTest, CollectionFilesThatGiveNoSongs) {
  ASSERT_TRUE(dj_.LoadMidiList(dir_.Write("list.txt", Collection(2))));
  // A missing file changes nothing.
  EXPECT_FALSE(dj_.LoadMidiList(dir_.File("none.txt")));
  EXPECT_EQ(dj_.MidiCount(), 2);
  // A count that is not a number reads as 0; the first line of a name counts.
  EXPECT_FALSE(dj_.LoadMidiList(dir_.Write("bad.txt", "MidiCount=two\r\nMidiName1=A\r\n")));
  EXPECT_EQ(dj_.MidiCount(), 0);
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_THAT(notes_[0], HasSubstr("bad.txt: MidiCount=\"two\" is not a number; 0 taken"));
  notes_.clear();
  // Play times that are not numbers play the default time, noted once.
  ASSERT_TRUE(dj_.LoadMidiList(dir_.Write("times.txt", "MidiCount=3\r\nMidiPlay1=x\r\nMidiPlay2=\r\nMidiPlay3=1:30\r\n")));
  EXPECT_EQ(dj_.GetPlayTime(0), 0);
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_THAT(notes_[0], HasSubstr("2 play times are not numbers (the first: MidiPlay1=\"x\"); 0 taken"));
  notes_.clear();
  ASSERT_TRUE(dj_.LoadMidiList(dir_.Write("twice.txt", "midicount=1\r\nMidiName1=First\r\nMIDINAME1=Second\r\n")));
  EXPECT_EQ(dj_.GetMidiName(0), "First");
  // A huge count is cut, with a line that says so.
  ASSERT_TRUE(dj_.LoadMidiList(dir_.Write("huge.txt", "MidiCount=2000000000\r\nMidiName1=A\r\n")));
  EXPECT_EQ(dj_.MidiCount(), 1);
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_THAT(notes_[0], HasSubstr("MidiCount 2000000000 is more than 10000"));
}

// A count past the entries the file holds makes no nameless songs: only the
// entries present are songs, and one line says what was taken.
TEST_F(DeeJayTest, ACountPastTheEntriesTakesOnlyThoseThatExist) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
    std::string note;  // empty: none
  };
  const Case cases[] = {
      {"MidiCount=5\r\nMidiName1=Song1\r\nMidiURL1=http://m/1.mid\r\nMidiName2=Song2\r\n", {"Song1", "Song2"},
       "count.txt: MidiCount 5, but 3 entries are missing (the first: 3); songs taken: 2"},
      // A gap is passed over as a skipped entry is; the later songs move up.
      {"MidiCount=4\r\nMidiName1=A\r\nMidiURL3=http://m/c.mid\r\nMidiName4=D\r\n", {"A", "", "D"},
       "count.txt: MidiCount 4, but 1 entries are missing (the first: 2); songs taken: 3"},
      {"MidiCount=3\r\nMidiState1=1\r\nMidiName1=Off\r\n", {},
       "count.txt: MidiCount 3, but 2 entries are missing (the first: 2); songs taken: 0"},
      {"MidiCount=20000\r\nMidiName1=A\r\nMidiName10001=Far\r\n", {"A"},
       "count.txt: MidiCount 20000 is more than 10000; only the first 10000 entries are read, and 9999 of "
       "them are missing (the first: 2); songs taken: 1"},
      {"MidiCount=1\r\nMidiName1=A\r\nMidiName2=B\r\n", {"A"}, ""},
  };
  for (const Case& k : cases) {
    notes_.clear();
    EXPECT_EQ(dj_.LoadMidiList(dir_.Write("count.txt", k.text)), !k.names.empty()) << k.text;
    std::vector<std::string> names;
    for (int i = 0; i < dj_.MidiCount(); ++i) names.push_back(dj_.GetMidiName(i));
    EXPECT_EQ(names, k.names) << k.text;
    if (k.note.empty()) {
      EXPECT_TRUE(notes_.empty()) << k.text;
    } else {
      ASSERT_EQ(notes_.size(), 1u) << k.text;
      EXPECT_THAT(notes_[0], HasSubstr(k.note));
    }
    // A request past the songs present finds no room.
    EXPECT_FALSE(dj_.AddRequest(static_cast<int>(k.names.size()) + 1)) << k.text;
  }
}

TEST_F(DeeJayTest, TheNextSongIsNeverTheCurrentOneOfSeveral) {
  ASSERT_TRUE(dj_.LoadMidiList(dir_.Write("list.txt", Collection(2))));
  Open(std::string("CurrentMidi=1\r\nPlayMode=1\r\n") + kOneSpeaker);
  ASSERT_EQ(dj_.CurrentMidi(), 1);
  for (int mode : {0, 1, 2}) {
    dj_.SetPlayMode(mode);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(dj_.NextMidiIndex(), 0) << mode;
  }
  // With one song it repeats.
  ASSERT_TRUE(dj_.LoadMidiList(dir_.Write("one.txt", Collection(1))));
  Open(std::string("CurrentMidi=0\r\n") + kOneSpeaker);
  for (int mode : {0, 1, 2}) {
    dj_.SetPlayMode(mode);
    EXPECT_EQ(dj_.NextMidiIndex(), 0) << mode;
  }
}

TEST_F(DeeJayTest, ModesAfterAStoppedTemplate) {
  ASSERT_TRUE(dj_.LoadMidiList(dir_.Write("list.txt", Collection(5))));
  Open(std::string("CurrentMidi=-1\r\nPlayMode=2\r\n") + kOneSpeaker);
  EXPECT_EQ(dj_.NextMidiIndex(), 3);  // up: count - 2 first
  EXPECT_EQ(dj_.NextMidiIndex(), 2);
  Open(std::string("CurrentMidi=-1\r\nPlayMode=1\r\n") + kOneSpeaker);
  EXPECT_EQ(dj_.NextMidiIndex(), 0);  // down: index 0 first
  EXPECT_EQ(dj_.NextMidiIndex(), 1);
  // Random: the shuffled order from its second entry; when the position wraps
  // the order is shuffled again, and its next round holds every song once.
  Open(std::string("CurrentMidi=-1\r\nPlayMode=0\r\n") + kOneSpeaker);
  std::set<int> first, second;
  for (int i = 0; i < 4; ++i) first.insert(dj_.NextMidiIndex());
  EXPECT_EQ(first.size(), 4u);
  for (int i = 0; i < 5; ++i) second.insert(dj_.NextMidiIndex());
  EXPECT_EQ(second, (std::set<int>{0, 1, 2, 3, 4}));
  // Not continuous: only requests play.
  dj_.SetContinuous(false);
  EXPECT_EQ(dj_.NextMidiIndex(), -1);
  ASSERT_TRUE(dj_.AddRequest(4));
  EXPECT_EQ(dj_.NextMidiIndex(), 3);
}

TEST_F(DeeJayTest, ARequestForTheSongPlayingWaits) {
  ASSERT_TRUE(dj_.LoadMidiList(dir_.Write("list.txt", Collection(3))));
  Open(std::string("CurrentMidi=1\r\nPlayMode=1\r\n") + kOneSpeaker);
  EXPECT_FALSE(dj_.AddRequest(0));
  EXPECT_FALSE(dj_.AddRequest(4));
  ASSERT_TRUE(dj_.AddRequest(2));  // the song playing
  ASSERT_TRUE(dj_.AddRequest(3));
  EXPECT_EQ(dj_.TakeRequest(), -1);
  EXPECT_EQ(dj_.RequestsText(), "2,3");
  // The next song comes by the mode; the request stays at the head.
  EXPECT_EQ(dj_.NextMidiIndex(), 2);
  EXPECT_EQ(dj_.RequestsText(), "2,3");
  // Once another song plays, the request is served.
  dj_.PlayMidi(2);
  EXPECT_EQ(dj_.CurrentMidi(), 2);
  EXPECT_EQ(dj_.NextMidiIndex(), 1);
  EXPECT_EQ(dj_.RequestsText(), "3");
}

// Visitors ask on while the request queue is full: that is said once, and
// once more only after a song made room and the queue filled again.
TEST_F(DeeJayTest, AFullRequestQueueIsSaidOnce) {
  ASSERT_TRUE(dj_.LoadMidiList(dir_.Write("list.txt", Collection(3))));
  notes_.clear();
  for (int i = 0; i < TDJManager::kMaxRequests; ++i) ASSERT_TRUE(dj_.AddRequest(3));
  EXPECT_TRUE(notes_.empty());
  for (int i = 0; i < 200; ++i) EXPECT_FALSE(dj_.AddRequest(1 + i % 3));
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_EQ(notes_[0], "the song request queue is full (1000); song 1 was not queued, nor is any other until a "
                       "song has played");
  EXPECT_EQ(dj_.TakeRequest(), 2);
  ASSERT_TRUE(dj_.AddRequest(2));
  EXPECT_FALSE(dj_.AddRequest(1));
  EXPECT_FALSE(dj_.AddRequest(1));
  ASSERT_EQ(notes_.size(), 2u);
}

TEST_F(DeeJayTest, PlayTimesAndTheGap) {
  ASSERT_TRUE(dj_.LoadMidiList(dir_.Write("list.txt", Collection(2, "MidiPlay1=0\r\n"))));
  Open(kOneSpeaker);
  dj_.SetGapSeconds(99);  // at most 60
  EXPECT_DOUBLE_EQ(dj_.GapDays(), 60.0 / 86400.0);
  dj_.SetGapSeconds(6);
  const TDateTime start = LocalNow();
  ASSERT_TRUE(dj_.PlayMidi(0));
  EXPECT_EQ(dj_.PlayState(), 2);
  // No play time: 200 s plus the gap.
  EXPECT_NEAR((dj_.Timeout() - start) * 86400, 206, 1e-3);
  ASSERT_TRUE(dj_.PlayMidi(1));
  EXPECT_NEAR((dj_.Timeout() - start) * 86400, 126, 1e-3);
  // The silence stops the play state.
  ASSERT_TRUE(dj_.PlayMidi(-1));
  EXPECT_EQ(dj_.PlayState(), 0);
  EXPECT_EQ(dj_.Timeout(), 0);
  EXPECT_EQ(dj_.CurrentMidi(), 1);
}

TEST_F(DeeJayTest, PlayStatesAndTheTick) {
  ASSERT_TRUE(dj_.LoadMidiList(dir_.Write("list.txt", Collection(2))));
  // Stopping is no state to ask for while stopped.
  dj_.SetPlayState(1);
  EXPECT_EQ(dj_.PlayState(), 0);
  // Without speakers a pause leaves a playing state stopping.
  dj_.Play();
  dj_.Pause();
  EXPECT_EQ(dj_.PlayState(), 1);

  Open(std::string("PlayState=2\r\nPlayMode=1\r\nCurrentMidi=0\r\n") + kOneSpeaker);
  ASSERT_EQ(dj_.PlayState(), 2);
  // Outside the bound world nothing happens.
  dj_.Tick(0, "Demo", "Harbour");
  EXPECT_EQ(dj_.CurrentMidi(), 0);
  dj_.Tick(0, "demo", "PARK");
  EXPECT_EQ(dj_.CurrentMidi(), 1);
  const TDateTime timeout = dj_.Timeout();
  clock_.AdvanceSeconds(100);
  dj_.Tick(0, "Demo", "Park");
  EXPECT_EQ(dj_.CurrentMidi(), 1);  // not over yet
  // Stop: the speakers go, and the state stops at the time-out.
  dj_.Stop();
  EXPECT_EQ(dj_.PlayState(), 1);
  EXPECT_EQ(dj_.PlacedSpeakerCount(), 0);
  clock_.SetUtc(timeout + 1.0 / 86400);
  dj_.Tick(0, "Demo", "Park");
  EXPECT_EQ(dj_.PlayState(), 0);
  EXPECT_EQ(dj_.Timeout(), 0);
}

TEST_F(DeeJayTest, StateFilesKeepSpeakersAndPlay) {
  ASSERT_TRUE(dj_.LoadMidiList(dir_.Write("list.txt", Collection(3))));
  Open("MidiTimeout=46000.25\r\nCurrentMidi=2\r\nPlayState=2\r\nPlayMode=2\r\nContinuous=0\r\n"
       "Requests=3, x,-1,0, 1\r\nSpeakerCount=2\r\n"
       "Speaker1Model=spk.rwx\r\nSpeaker1Location=1.500n 2.000e 0.50a 90.0\xB0\r\nSpeaker1Number=77\r\n"
       "Speaker1Create=visible no,solid no\r\nSpeaker1Activate=sign\r\n"
       "Speaker2Location=3n 4w\r\nSpeaker2Number=0\r\nSpeaker2Bump=warp 0n 0w\r\n");
  EXPECT_EQ(dj_.CurrentMidi(), 2);
  EXPECT_EQ(dj_.PlayState(), 2);
  EXPECT_EQ(dj_.PlayMode(), 2);
  EXPECT_FALSE(dj_.IsContinuous());
  EXPECT_EQ(dj_.RequestsText(), "3,1");
  EXPECT_DOUBLE_EQ(dj_.Timeout(), 46000.25);
  ASSERT_EQ(dj_.SpeakerCount(), 2);
  EXPECT_EQ(dj_.ValidSpeakerCount(), 1);
  EXPECT_EQ(dj_.PlacedSpeakerCount(), 1);
  const TDJSpeaker& first = *dj_.Speaker(0);
  EXPECT_EQ(first.GetNumber(), 77);
  EXPECT_EQ(first.GetOwner(), 1001);
  EXPECT_EQ(first.GetNS(), 1500);
  EXPECT_EQ(first.GetWE(), -2000);
  EXPECT_EQ(first.GetYaw(), 900);
  EXPECT_EQ(first.ObjectAction.GetActionText("http://m/1.mid"),
            "create sound http://m/1.mid,visible no,solid no;activate sign");
  EXPECT_EQ(dj_.Speaker(1)->ObjectAction.GetActionText(""), "bump warp 0n 0w");

  const std::string before = dir_.Read("state.wdj");
  ASSERT_TRUE(dj_.CloseWorld());
  EXPECT_FALSE(dj_.IsActive());
  EXPECT_EQ(dj_.SpeakerCount(), 0);
  const std::string saved = dir_.Read("state.wdj");
  EXPECT_NE(saved, before);
  EXPECT_EQ(saved,
            "MidiTimeout=46000.25\r\nCurrentMidi=2\r\nPlayState=2\r\nPlayMode=2\r\nContinuous=0\r\n"
            "Requests=3,1\r\nSpeakerCount=2\r\n"
            "Speaker1Model=spk.rwx\r\nSpeaker1Location=1.500n 2.000e 0.50a 90.0\xB0\r\nSpeaker1Number=77\r\n"
            "Speaker1Create=visible no,solid no\r\nSpeaker1Activate=sign\r\nSpeaker1Bump=\r\nSpeaker1Adone=\r\n"
            "Speaker2Model=\r\nSpeaker2Location=3.000n 4.000w 0.00a 0.0\xB0\r\nSpeaker2Number=0\r\n"
            "Speaker2Create=\r\nSpeaker2Activate=\r\nSpeaker2Bump=warp 0n 0w\r\nSpeaker2Adone=\r\n");
  // Reopened, the same state comes back.
  dj_.OpenWorld("Demo", "Park", 1001, stateFile_);
  EXPECT_EQ(dj_.SpeakerCount(), 2);
  EXPECT_EQ(dj_.Speaker(0)->GetNumber(), 77);

  // The custom form is a template that starts stopped and places nothing.
  ASSERT_TRUE(dj_.SaveSpeakersTo(dir_.File("custom.qsp")));
  EXPECT_EQ(dj_.CustomFile(), "");
  const std::string custom = dir_.Read("custom.qsp");
  EXPECT_EQ(custom.substr(0, custom.find("SpeakerCount")),
            "MidiTimeout=0\r\nCurrentMidi=-1\r\nPlayState=0\r\nPlayMode=0\r\nContinuous=-1\r\nRequests=\r\n");
  EXPECT_THAT(custom, HasSubstr("Speaker1Number=0\r\n"));
  ASSERT_TRUE(dj_.LoadSpeakersFrom(dir_.File("custom.qsp")));
  EXPECT_EQ(dj_.CurrentMidi(), -1);  // no speaker placed
  EXPECT_EQ(dj_.PlacedSpeakerCount(), 0);
  EXPECT_EQ(dj_.PlayState(), 0);
}

// A speaker whose location does not read is never built at 0,0 in its
// place: it stays in the list unbuilt, its object is left alone, the file
// keeps the text as written, and the file says it once.
TEST_F(DeeJayTest, ASpeakerWhoseLocationDoesNotReadIsNotBuiltAndKeepsItsText) {
  struct Case {
    std::string location;
    std::string note;  // empty: the location reads
  };
  const Case cases[] = {
      {"3n 4w 1a 90", ""},
      {"12.345q 6.789w", "(\"12.345q\" not read)"},
      {"3n 4w 5n", "(\"5n\" not read)"},
      {"garbage here", "(no position)"},
  };
  ASSERT_TRUE(dj_.LoadMidiList(dir_.Write("list.txt", Collection(2))));
  for (const Case& k : cases) {
    notes_.clear();
    const std::string second = "Speaker2Model=b.rwx\r\nSpeaker2Location=" + k.location + "\r\nSpeaker2Number=9\r\n";
    Open("CurrentMidi=0\r\nPlayState=2\r\nSpeakerCount=2\r\nSpeaker1Model=a.rwx\r\nSpeaker1Location=1n 2w\r\n"
         "Speaker1Number=0\r\n" + second);
    ASSERT_EQ(dj_.SpeakerCount(), 2) << k.location;
    TDJSpeaker& speaker = *dj_.Speaker(1);
    if (k.note.empty()) {
      EXPECT_TRUE(notes_.empty()) << k.location;
      EXPECT_EQ(dj_.ValidSpeakerCount(), 2);
      EXPECT_EQ(speaker.GetNS(), 3000);
      continue;
    }
    EXPECT_THAT(notes_, ElementsAre(AllOf(HasSubstr(stateFile_ + ": 1 speaker location does not read"),
                                          HasSubstr("Speaker2Location " + k.note),
                                          HasSubstr("not built, and the file keeps"))))
        << k.location;
    EXPECT_EQ(dj_.ValidSpeakerCount(), 1) << k.location;
    // Not built, nor its object deleted at a place it never stood.
    EXPECT_TRUE(dj_.PlayMidi(1));
    EXPECT_EQ(speaker.GetNumber(), 9) << k.location;
    dj_.RemoveSpeakerObjects();
    EXPECT_EQ(speaker.GetNumber(), 9) << k.location;
    ASSERT_TRUE(dj_.CloseWorld());
    EXPECT_THAT(dir_.Read("state.wdj"), HasSubstr(second)) << k.location;
    EXPECT_THAT(dir_.Read("state.wdj"), HasSubstr("Speaker1Location=1.000n 2.000w 0.00a 0.0\xB0\r\n"));
  }
  // A file of many such speakers is said in one line; one that has no
  // location at all stands where the file leaves it, as before.
  notes_.clear();
  std::string state = "SpeakerCount=60\r\n";
  for (int i = 1; i <= 60; ++i)
    state += "Speaker" + std::to_string(i) + "Model=s.rwx\r\nSpeaker" + std::to_string(i) +
             (i == 1 ? "Location=\r\n" : "Location=9x\r\n");
  Open(state);
  EXPECT_EQ(dj_.ValidSpeakerCount(), 1);
  EXPECT_THAT(notes_, ElementsAre(HasSubstr("59 speaker locations do not read (the first: Speaker2Location")));
  // A custom file takes the same rule and is written back the same way.
  TStringList lines;
  ASSERT_TRUE(dj_.CustomSpeakerLines(lines));
  EXPECT_EQ(lines.IndexOf("Speaker60Location=9x"), lines.Count() - 6);
}

TEST_F(DeeJayTest, StateFilesAreReadWithinBounds) {
  std::string state = "SpeakerCount=2147483647\r\nPlayState=9\r\n";
  for (int i = 1; i <= 150; ++i) state += "Speaker" + std::to_string(i) + "Model=s.rwx\r\n";
  Open(state);
  EXPECT_EQ(dj_.SpeakerCount(), TDJManager::kMaxSpeakers);
  EXPECT_EQ(dj_.PlayState(), 0);
  EXPECT_THAT(notes_, ElementsAre(HasSubstr("PlayState=9 is not 0, 1 or 2"),
                                  HasSubstr("SpeakerCount 2147483647 is more than 100")));
  // A missing state file leaves the manager bound without speakers.
  dj_.OpenWorld("Demo", "Park", 1001, dir_.File("none.wdj"));
  EXPECT_TRUE(dj_.IsActive());
  EXPECT_EQ(dj_.SpeakerCount(), 0);
}

// A state file that does not read is said and kept: the speakers leaving
// the world save nothing over it.
TEST_F(DeeJayTest, AStateFileThatDoesNotReadIsKept) {
  using namespace std::string_literals;
  const std::string wide = "\xFF\xFES\0p\0"s;
  Open(wide);
  EXPECT_EQ(dj_.SpeakerCount(), 0);
  EXPECT_THAT(notes_, ElementsAre(AllOf(HasSubstr("cannot read the speaker state file"),
                                        HasSubstr("holds UTF-16 text"), HasSubstr("it is left as it is"))));
  dj_.CloseWorld();
  EXPECT_THAT(notes_.back(), HasSubstr("could not be read and is not written over"));
  EXPECT_EQ(dir_.Read("state.wdj"), wide);
}

// A note shows a value the file holds quoted and cut, whatever its length
// and bytes: a line of megabytes or an escape sequence never reaches the log.
TEST_F(DeeJayTest, NotesShowAFilesValuesQuotedAndCut) {
  const std::string huge = "77\x1B[2J" + std::string(100000, '7') + "x";
  struct Case {
    bool collection;  // a MIDI collection, else a speaker state file
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {true, "MidiCount=" + huge + "\r\n", "MidiCount=\"77?[2J777"},
      {true, "MidiCount=1\r\nMidiPlay1=" + huge + "\r\n", "MidiPlay1=\"77?[2J777"},
      {false, "MidiTimeout=" + huge + "\r\n", "MidiTimeout=\"77?[2J777"},
      {false, "CurrentMidi=" + huge + "\r\n", "CurrentMidi=\"77?[2J777"},
      {false, "SpeakerCount=1\r\nSpeaker1Model=spk.rwx\r\nSpeaker1Number=" + huge + "\r\n",
       "Speaker1Number=\"77?[2J777"},
  };
  for (const Case& c : cases) {
    notes_.clear();
    if (c.collection)
      dj_.LoadMidiList(dir_.Write("list.txt", c.text));
    else
      Open(c.text);
    ASSERT_EQ(notes_.size(), 1u) << c.shown;
    const std::string& note = notes_[0];
    EXPECT_THAT(note, HasSubstr(c.shown));
    EXPECT_THAT(note, HasSubstr("...\""));
    EXPECT_LT(note.size(), 1000u) << c.shown;
    EXPECT_EQ(std::count_if(note.begin(), note.end(), [](char ch) { return static_cast<unsigned char>(ch) < 32; }),
              0) << c.shown;
  }
}

TEST_F(DeeJayTest, ActionTexts) {
  TObjectAction a;
  EXPECT_EQ(a.GetActionText(""), "");
  EXPECT_EQ(a.GetActionText("u"), "create sound u");
  a.AddCreateItem("  ");
  a.AddCreateItem(" color red ");
  a.AddCreateItem("solid off");
  a.AddAdoneItem("sound x");
  EXPECT_EQ(a.GetActionText(""), "create color red,solid off;adone sound x");
  EXPECT_EQ(a.GetActionText("u"), "create sound u,color red,solid off;adone sound x");
  EXPECT_EQ(a.GetCreateItems(), "color red,solid off");
  EXPECT_EQ(a.GetBumpClause(), "");
  a.AddBumpItem("warp +1");
  a.AddActivateItem("url x");
  EXPECT_EQ(a.GetActionText("u"), "create sound u,color red,solid off;activate url x;bump warp +1;adone sound x");
}

}  // namespace
}  // namespace dee_jay_test
}  // namespace qv
