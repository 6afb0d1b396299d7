// The bot's tick passes over a step whose object has nothing to do; each way
// of giving such a step work has it run in the very next tick, and again
// after it went idle in between.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/location.h"
#include "core/tick_work.h"
#include "games/trivia.h"
#include "link/client_login_manager.h"
#include "link/tcp_client.h"
#include "people/chat_output.h"
#include "people/presence.h"
#include "script/say_list.h"
#include "support/temp_dir.h"
#include "world/dee_jay.h"
#include "world/mason.h"
#include "world/rwx.h"
#include "world/terrain_pages.h"
#include "world/terrainer.h"

namespace qv {
namespace tick_flags_test {
namespace {

// Drives one bot tick by tick on a manual clock and looks at its TickWork bits, the marks that
// tell the tick which steps have something to do. Most tests follow one cycle: tick until the bit
// is down, give work, see the bit raised at once, tick, then see the work taken and the bit down
// again. Many go round twice, so that a bit that can only be raised once is caught. The later
// tests cover work that lasts over many ticks, the order of the state and terrain steps, and the
// two small records behind them, the ground memo and the cache's wake.
class TickFlagsTest : public ::testing::Test {
 protected:
  // The scope makes the manual clock the current one, so due times, time-outs and gesture seconds
  // move only when a test advances it.
  TickFlagsTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(7, 512) {}

  // The clock moves after the tick, so work given next is stamped 512 ms later than the tick that
  // went before. Tests that check an exact moment call bot_.Tick() themselves and advance the
  // clock by hand.
  void Tick() {
    bot_.Tick();
    clock_.AdvanceMs(512);
  }
  // Reads the bit without lowering it, so a test may ask as often as it likes between two ticks.
  bool Flagged(std::uint32_t bit) const { return bot_.TickWork.Has(bit); }

  // In a world with terrain, visible: the state and building steps run.
  void EnterWorld() {
    // The attributes go in before the bot counts as in its world, so the first tick after this
    // already finds terrain enabled.
    bot_.WorldAttributes.SetValue("BuildNumber", "39");
    bot_.WorldAttributes.SetValue("EnableTerrain", "1");
    bot_.SetLoggedIn(true);
    bot_.SetInWorld(true);
    bot_.TargetState->SetLevel(4);
    bot_.SetVisible(true);
  }

  // The order of these members matters: the scope is built on the clock, and the bot is given the
  // address of the central. Members are destroyed in reverse, so the bot goes first and the clock
  // last.
  ManualClock clock_;
  ScopedClock scope_;
  TqvBotCentral central_;
  TqvRoBot bot_{0, nullptr, &central_, nullptr};
};

// Creating the client raises its bit, so this bot does not start out idle. Two ticks must be
// enough to bring down every bit listed; one left up would have its step run at each tick for
// nothing.
TEST_F(TickFlagsTest, AnIdleBotsTickClearsEveryStepFlag) {
  EnterWorld();
  bot_.CreateClient();
  Tick();
  Tick();
  for (std::uint32_t bit :
       {kTickLinkEvents, kTickUserList, kTickGestures, kTickClient, kTickMason, kTickWorldJobs, kTickGround,
        kTickTerrain, kTickEjections, kTickPeopleQueue, kTickBotgrams, kTickReports, kTickDeeJay, kTickTrivia,
        kTickLists, kTickObjectClicks, kTickOutput})
    EXPECT_FALSE(Flagged(bit)) << "flag " << bit;
}

// Each row names one way of giving work, the bit it must raise and the sign that the work was
// taken. Several rows share a bit on purpose: a queue filled by another route, such as Assign in
// place of Add, has to wake the step as well.
TEST_F(TickFlagsTest, EachKindOfWorkIsTakenByTheNextTick) {
  struct Case {
    const char* name;
    std::uint32_t bit;
    std::function<void(TqvRoBot&)> give;
    // Asked after exactly one tick, so work that is taken a tick late fails the row.
    std::function<bool(TqvRoBot&)> done;  // after the next tick
  };
  // Captured by reference in the building row and queued in both of its rounds, so it has to
  // outlive the whole table.
  TqvRWX object;
  object.SetModel("wall1");
  const Case cases[] = {
      {"a link client's record", kTickLinkEvents,
       [](TqvRoBot& b) { b.ASClientList->Add(0, "10.0.0.1", "host", 7, "peer", "hello", 3001); },
       [](TqvRoBot& b) { return b.ASClientList->Count() == 0; }},
      {"a user list page to ask for", kTickUserList, [](TqvRoBot& b) { b.OnUserListResult(0, true); },
       [](TqvRoBot& b) { return !b.Presence->UserListSendPending; }},
      {"a gesture sequence", kTickGestures, [](TqvRoBot& b) { b.SetGestureSequence("9 5, 0 5"); },
       [](TqvRoBot& b) { return b.Gesture == 9; }},
      {"a building request", kTickMason, [&object](TqvRoBot& b) { ASSERT_TRUE(b.Mason->QueueAdd(object)); },
       [](TqvRoBot& b) { return b.Mason->CountToDo() == 0; }},
      {"an ejection record to add", kTickEjections,
       [](TqvRoBot& b) { b.Presence->Ejections.QueueAdd(42, 1, 1800000000, "rude"); },
       [](TqvRoBot& b) { return !b.Presence->Ejections.HasAdd(); }},
      {"an ejection record to remove", kTickEjections,
       [](TqvRoBot& b) { b.Presence->Ejections.QueueRemove(42, 1); },
       [](TqvRoBot& b) { return !b.Presence->Ejections.HasRemove(); }},
      {"an ejection record to look up", kTickEjections, [](TqvRoBot& b) { b.Presence->Ejections.QueueLookup(0, 0); },
       [](TqvRoBot& b) { return !b.Presence->Ejections.HasLookup(); }},
      {"an eject", kTickPeopleQueue, [](TqvRoBot& b) { b.QueueEject(11, 0, "Bob", 60); },
       [](TqvRoBot& b) { return b.Presence->EjectQueue.Empty(); }},
      {"an avatar click", kTickPeopleQueue, [](TqvRoBot& b) { b.QueueClick(11, "Bob"); },
       [](TqvRoBot& b) { return b.Output->ClickQueue.Empty(); }},
      {"a teleport", kTickPeopleQueue,
       [](TqvRoBot& b) { b.QueueTeleport(11, 0, nullptr, false, "Park", "1N 1W", "Bob"); },
       [](TqvRoBot& b) { return b.Presence->TeleportQueue.Empty(); }},
      {"a URL", kTickPeopleQueue, [](TqvRoBot& b) { b.QueueUrl(11, "Bob", "http://example.org/", "", "", false); },
       [](TqvRoBot& b) { return b.Output->UrlQueue.Empty(); }},
      {"a botgram", kTickBotgrams, [](TqvRoBot& b) { b.QueueBotgram(5, "hello"); },
       [](TqvRoBot& b) { return b.Output->BotgramQueue.Empty(); }},
      {"a report line", kTickReports, [](TqvRoBot& b) { b.WriteReport("", "Ann", "Done"); },
       [](TqvRoBot& b) { return b.ReportList.Empty(); }},
      {"a command line", kTickLists, [](TqvRoBot& b) { b.DBList.Add("DB_Ann,NoSuchCommand"); },
       [](TqvRoBot& b) { return b.DBList.Empty(); }},
      {"command lines put in at once", kTickLists,
       [](TqvRoBot& b) {
         // Assign sets the list's contents in one call and does not pass through the Add of the
         // row above, so it needs its own proof that it raises the bit.
         TStringList lines;
         lines.Add("DB_Ann,NoSuchCommand");
         b.DBList.Assign(lines);
       },
       [](TqvRoBot& b) { return b.DBList.Empty(); }},
      {"a link client's command line", kTickLists, [](TqvRoBot& b) { b.FromCLWriteList.Add("CL_Peer,NoSuchCommand"); },
       [](TqvRoBot& b) { return b.FromCLWriteList.Empty(); }},
      {"a crew bot's chat line", kTickLists, [](TqvRoBot& b) { b.FromBotChatList.Add("Other,0,hello"); },
       [](TqvRoBot& b) { return b.FromBotChatList.Empty(); }},
      {"a crew bot's message", kTickLists, [](TqvRoBot& b) { b.FromBotMsgList.Add("hello,Other"); },
       [](TqvRoBot& b) { return b.FromBotMsgList.Empty(); }},
      {"a crew bot's answer", kTickLists, [](TqvRoBot& b) { b.BotAnswerList.Add("BOT_Other,Done,0"); },
       [](TqvRoBot& b) { return b.BotAnswerList.Empty(); }},
      {"an object click", kTickObjectClicks, [](TqvRoBot& b) { b.ObjectClickQueue.Add("12,3,4"); },
       [](TqvRoBot& b) { return b.ObjectClickQueue.Empty(); }},
      {"speech", kTickOutput, [](TqvRoBot& b) { b.Say("hello"); },
       [](TqvRoBot& b) { return b.Output->SayBuffer.empty(); }},
      {"a whisper", kTickOutput, [](TqvRoBot& b) { b.Whisper(11, "Bob", "hello"); },
       [](TqvRoBot& b) { return b.Output->WhisperBuffer.Empty(); }},
      {"whisper lines put in at once", kTickOutput,
       [](TqvRoBot& b) {
         // The same session, name and text as the whisper row, but put straight into the buffer,
         // past the bot's Whisper.
         TStringList lines;
         lines.Add("11=Bob,hello");
         b.Output->WhisperBuffer.Assign(lines);
       },
       [](TqvRoBot& b) { return b.Output->WhisperBuffer.Empty(); }},
      {"a console message", kTickOutput, [](TqvRoBot& b) { b.ConsoleQueue.AddObject("", new TqvXMessage()); },
       [](TqvRoBot& b) { return b.ConsoleQueue.Empty(); }},
      // Its own bit too: the output step reads the queue only while it is set.
      {"a console message's own bit", kTickConsole,
       [](TqvRoBot& b) { b.ConsoleQueue.AddObject("", new TqvXMessage()); },
       [](TqvRoBot& b) { return b.ConsoleQueue.Empty(); }},
      {"an avatar change", kTickOutput, [](TqvRoBot& b) { b.QueueAvatarChangeFor(11, 2, 0, "Bob"); },
       [](TqvRoBot& b) { return b.Output->AvatarChangeQueue.Empty(); }},
      {"a text list", kTickOutput,
       [](TqvRoBot& b) {
         // The bot takes ownership of the list. The row's check wants exactly one list, and an
         // empty one, in both rounds, so the list emptied in the first round must be gone before
         // the second is counted.
         auto list = std::make_unique<TqvSayList>();
         list->SetKind(kSayKindSecret);
         list->Add("hello");
         b.AddSayList(std::move(list));
       },
       [](TqvRoBot& b) { return b.Output->SayLists.size() == 1 && b.Output->SayLists[0]->Empty(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bot for each row keeps one row's leftovers from raising a bit in the next. The central
    // and the clock are shared by all rows.
    TqvRoBot bot{0, nullptr, &central_, nullptr};
    bot.WorldAttributes.SetValue("BuildNumber", "39");
    // Everyone may speak and whisper: the output cases queue something.
    bot.WorldAttributes.SetValue("SpeakRight", "*");
    bot.WorldAttributes.SetValue("AllowCitizenWhisper", "-1");
    bot.SetLoggedIn(true);
    bot.SetInWorld(true);
    bot.TargetState->SetLevel(4);
    bot.SetVisible(true);
    // Set, cleared, set again: the second time is seen as the first.
    for (int time = 0; time < 2; ++time) {
      // From giving the work to checking it the clock stands still, since the bot is ticked
      // directly. Whatever is taken is therefore taken because its bit was raised, not because
      // time went by.
      SCOPED_TRACE(time);
      bot.Tick();
      bot.Tick();
      // Without this the next expectation would prove nothing, as the bit might have been up all
      // along. A failure here leaves the test body, so the remaining rows are not run either.
      ASSERT_FALSE(bot.TickWork.Has(c.bit)) << "idle";
      c.give(bot);
      EXPECT_TRUE(bot.TickWork.Has(c.bit)) << "woken";
      bot.Tick();
      // Only the work itself is checked here, not the bit: a gesture sequence has been started by
      // this tick but still has to run out.
      EXPECT_TRUE(c.done(bot));
      // Past the gesture's seconds the sequence closes with gesture 0.
      clock_.AdvanceMs(10000);
      // The sequence "9 5, 0 5" shows gesture 9 after the first tick and needs time to finish. The
      // ten second jump followed by two ticks lets it close, after which its bit must be down like
      // that of the simpler rows.
      bot.Tick();
      bot.Tick();
      EXPECT_FALSE(bot.TickWork.Has(c.bit)) << "idle again";
    }
  }
}

// Clicks wait while the bot is out of its world, and go one a tick once it is back.
TEST_F(TickFlagsTest, ObjectClicksWaitOutsideTheWorldAndGoOneATick) {
  // EnterWorld sets up everything else, so being out of the world is the one thing that holds the
  // clicks back.
  EnterWorld();
  bot_.SetInWorld(false);
  bot_.ObjectClickQueue.Add("1,2,3");
  bot_.ObjectClickQueue.Add("4,5,6");
  Tick();
  // Both clicks are still queued and the bit is still up. Were it lowered here, nothing would wake
  // the step once the bot is back, because entering the world adds no click.
  EXPECT_EQ(bot_.ObjectClickQueue.Count(), 2);
  EXPECT_TRUE(Flagged(kTickObjectClicks));
  bot_.SetInWorld(true);
  Tick();
  // One of the two clicks went, and the bit stays up for the other. The next tick takes the last
  // click and lowers the bit in the same pass.
  EXPECT_EQ(bot_.ObjectClickQueue.Count(), 1);
  EXPECT_TRUE(Flagged(kTickObjectClicks));
  Tick();
  EXPECT_TRUE(bot_.ObjectClickQueue.Empty());
  EXPECT_FALSE(Flagged(kTickObjectClicks));
}

// The keys live on the bot's own line: pressed through its key motion, they
// move the bot at the next tick; a key released moves it once more.
TEST_F(TickFlagsTest, KeysOfTheKeyMotionMoveTheBotFromItsOwnRecord) {
  // The tick after entering lets the bot settle, so that the start position read next changes
  // through the keys alone.
  EnterWorld();
  Tick();
  const std::int32_t start = bot_.TargetState->GetNS();
  bot_.KeyMotion->Press(TqvMotionKey::Forward);
  // The press went through KeyMotion but is read from the bot's Keys: both must work on the same
  // record.
  EXPECT_TRUE(bot_.Keys.IsHeld(TqvMotionKey::Forward));
  Tick();
  const std::int32_t first = bot_.TargetState->GetNS();
  EXPECT_NE(first, start);
  bot_.KeyMotion->Release(TqvMotionKey::Forward);
  // The key is already up when this tick runs, yet the bot moves once more. Only then do the keys
  // count as idle, and the tick after that must leave the position as it is.
  Tick();
  const std::int32_t second = bot_.TargetState->GetNS();
  EXPECT_NE(second, first);
  EXPECT_TRUE(bot_.Keys.Idle());
  Tick();
  EXPECT_EQ(bot_.TargetState->GetNS(), second);
}

// The terrain step, which reads where the bot is to be without reading the
// target's record, sees the place after every way of moving it.
TEST_F(TickFlagsTest, TheTerrainStepSeesEveryWayTheTargetMoves) {
  // The rows run in order on one bot, and the release row needs the key pressed by the row before
  // it. The steps of 0.5 and 0.25 are there because a copy kept in whole units could read the same
  // before and after them.
  EnterWorld();
  struct Case {
    const char* name;
    std::function<void(TqvRoBot&)> move;
  };
  const Case cases[] = {
      {"whole units", [](TqvRoBot& b) { b.TargetState->SetPosition(1000, 2000, 0); }},
      {"a fraction north", [](TqvRoBot& b) { b.TargetState->SetNSFloat(b.TargetState->GetNSFloat() + 0.5); }},
      {"a fraction west", [](TqvRoBot& b) { b.TargetState->SetWEFloat(b.TargetState->GetWEFloat() - 0.25); }},
      {"along the heading", [](TqvRoBot& b) { b.TargetState->MoveAlongHeading(3, 45, 0); }},
      {"another place assigned",
       [](TqvRoBot& b) {
         TqvLocation place;
         place.SetPosition(-500, 700, 0);
         b.TargetState->Assign(&place);
       }},
      {"coordinates read", [](TqvRoBot& b) {
         std::string text = "2.5s 1.5e";
         b.TargetState->ParseCoords(text);
       }},
      {"a key held", [](TqvRoBot& b) { b.KeyMotion->Press(TqvMotionKey::Forward); }},
      {"the key released", [](TqvRoBot& b) { b.KeyMotion->Release(TqvMotionKey::Forward); }},
  };
  Tick();
  for (const Case& c : cases) {
    // Taken before the move, to show afterwards that the row really changed the place. Without
    // that, a remembered place that was never updated would still match.
    const double ns = bot_.TargetState->GetNSFloat(), we = bot_.TargetState->GetWEFloat();
    c.move(bot_);
    Tick();
    // Checked after the tick because the key rows move the bot inside the tick, not in their move
    // function.
    EXPECT_TRUE(bot_.TargetState->GetNSFloat() != ns || bot_.TargetState->GetWEFloat() != we) << c.name;
    // Compared exactly, without a tolerance: the terrain step has to remember the very value the
    // target holds. In the key rows this also means it runs after the keys have moved the target
    // in that tick.
    EXPECT_EQ(bot_.TickWork.terrainIdleNs, bot_.TargetState->GetNSFloat()) << c.name;
    EXPECT_EQ(bot_.TickWork.terrainIdleWe, bot_.TargetState->GetWEFloat()) << c.name;
  }
}

// A running job is not used up by one tick, so its bit has to stay up until a tick finds the job
// ended.
TEST_F(TickFlagsTest, AWorldJobIsWatchedUntilItEnds) {
  EnterWorld();
  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE(time);
    Tick();
    ASSERT_FALSE(Flagged(kTickWorldJobs));
    bot_.SetBuildRunning(true);
    EXPECT_TRUE(Flagged(kTickWorldJobs));
    Tick();
    EXPECT_TRUE(Flagged(kTickWorldJobs)) << "kept while the job runs";
    bot_.SetBuildRunning(false);
    // Switching the job off leaves the lowering of the bit to this tick, which looks once more and
    // finds nothing running.
    Tick();
    EXPECT_FALSE(Flagged(kTickWorldJobs));
  }
  // Switching a job off gives no work.
  bot_.SetTrashRunning(false);
  EXPECT_FALSE(Flagged(kTickWorldJobs));
}

// The bot is neither logged in nor in a world here, so the client's step must not depend on
// either.
TEST_F(TickFlagsTest, TheClientIsTickedWhileItHasSomewhereToConnect) {
  bot_.CreateClient();
  EXPECT_TRUE(Flagged(kTickClient)) << "a new client is looked at once";
  Tick();
  EXPECT_FALSE(Flagged(kTickClient));
  // Each of host, port and login wakes it; with all three it stays awake for its schedule.
  bot_.Client()->SetHost("127.0.0.1");
  EXPECT_TRUE(Flagged(kTickClient));
  Tick();
  EXPECT_FALSE(Flagged(kTickClient)) << "no port and no login: nothing to connect to";
  // Host and port are now known but the login is not, so the step looks once and goes idle again.
  // Only the third setting gives it something to keep trying.
  bot_.Client()->SetPort(1);
  EXPECT_TRUE(Flagged(kTickClient));
  Tick();
  EXPECT_FALSE(Flagged(kTickClient));
  bot_.Client()->SetLogin("bot");
  EXPECT_TRUE(Flagged(kTickClient));
  // Two ticks, since a single one could not tell a bit that stays up from one that takes a tick
  // longer to fall.
  Tick();
  Tick();
  EXPECT_TRUE(Flagged(kTickClient));
}

// Clients that share a manager wait in its queue until it gets a turn. A bot whose own client is
// idle still has to give that turn, or the waiting client would depend on other bots being busy.
TEST_F(TickFlagsTest, AnIdleClientStillGivesItsLoginManagerATurn) {
  TqvClientLoginManager manager;
  bot_.CreateClient();
  bot_.Client()->SetLoginManager(&manager);
  Tick();
  ASSERT_FALSE(Flagged(kTickClient));
  // Another client waits in the shared queue; only the idle bot ticks.
  TqvClient waiting;
  waiting.SetHost("127.0.0.1");
  waiting.SetPort(7000);
  waiting.SetLogin("peer");
  waiting.SetLoginManager(&manager);
  // Returns false because the request is queued rather than started, which the count of 1
  // confirms.
  EXPECT_FALSE(waiting.Connect("", 0));
  ASSERT_EQ(manager.WaitingCount(), 1);
  Tick();
  EXPECT_EQ(manager.WaitingCount(), 0);
  // The queue was served while the bit stayed down, so the turn does not come from waking the idle
  // client.
  EXPECT_FALSE(Flagged(kTickClient));
  // The bot belongs to the fixture and outlives the manager, which is local to this test. Both
  // clients let go of it before it is destroyed.
  bot_.Client()->SetLoginManager(nullptr);
  waiting.SetLoginManager(nullptr);
}

// The bot keeps the moment at which its oldest buffered line is due. The largest 64-bit value
// means that no line waits, a time the clock does not reach.
TEST_F(TickFlagsTest, AnAgedLogLineIsWrittenByTheTickAtItsDueTime) {
  qvtest::TempDir dir;
  bot_.SetTecLogFile(dir.File("tec.txt"));
  Tick();  // writes the "started" notice when its time comes
  // Moves past the due time of the opening notice, so the rounds below begin with an empty buffer.
  clock_.AdvanceMs(kLogFlushAgeMs);
  Tick();
  ASSERT_EQ(bot_.TecLog.Buffer().Count(), 0);
  EXPECT_EQ(bot_.TickWork.logFlushDueMs, std::numeric_limits<std::int64_t>::max()) << "nothing waits";
  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE(time);
    // The clock stands still while both lines are written, so the due time can be compared
    // exactly. The second line must not push it back, or a steady trickle of lines would never be
    // written out.
    const std::int64_t written = CurrentClock().TickMs();
    bot_.WriteLogLine("line " + std::to_string(time), false, true, false);
    bot_.WriteLogLine("and another", false, true, false);
    EXPECT_EQ(bot_.TickWork.logFlushDueMs, written + kLogFlushAgeMs) << "the first line sets the due time";
    // Stops one millisecond short of the due time: both lines must still be buffered. The next
    // millisecond makes them due, and they are written in one go. The fixture's own Tick would
    // overshoot this edge by adding 512 ms.
    clock_.AdvanceMs(kLogFlushAgeMs - 1);
    bot_.Tick();
    EXPECT_EQ(bot_.TecLog.Buffer().Count(), 2) << "not due yet";
    clock_.AdvanceMs(1);
    bot_.Tick();
    EXPECT_EQ(bot_.TecLog.Buffer().Count(), 0);
    EXPECT_NE(dir.Read("tec.txt").find("line " + std::to_string(time) + "\r\nand another\r\n"), std::string::npos);
    EXPECT_EQ(bot_.TickWork.logFlushDueMs, std::numeric_limits<std::int64_t>::max());
  }
}

// The play states met here are 2 while playing, 1 while a stop waits for the time-out and 0 once
// stopped. The step has to keep running in the first two, because it is the tick that notices the
// time-out.
TEST_F(TickFlagsTest, ThePlayingDeeJayIsTickedUntilItStops) {
  EnterWorld();
  bot_.TargetState->World = "Park";
  qvtest::TempDir dir;
  TDJManager& dj = *bot_.DeeJay;
  ASSERT_TRUE(dj.LoadMidiList(dir.Write("list.txt",
                                        "MidiSilenceURL=http://m/silence.mid\r\nMidiCount=2\r\n"
                                        "MidiName1=A\r\nMidiURL1=http://m/1.mid\r\nMidiPlay1=60\r\n"
                                        "MidiName2=B\r\nMidiURL2=http://m/2.mid\r\nMidiPlay2=60\r\n")));
  Tick();
  Tick();
  ASSERT_FALSE(Flagged(kTickDeeJay)) << "songs but no world bound";
  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE(time);
    // A state file with a placed speaker, playing the first song in down mode.
    dj.OpenWorld(bot_.GetUniverseName(), "Park", 1001,
                 dir.Write("state" + std::to_string(time) + ".wdj",
                           "PlayState=2\r\nPlayMode=1\r\nCurrentMidi=0\r\n"
                           "SpeakerCount=1\r\nSpeaker1Model=spk.rwx\r\nSpeaker1Number=5\r\n"));
    // The state file alone sets the playing state, so opening a world must raise the bit without
    // any call to play.
    ASSERT_EQ(dj.PlayState(), 2);
    EXPECT_TRUE(Flagged(kTickDeeJay)) << "bound and playing";
    Tick();
    // The file starts at song 0 of the two in the list, and one tick brings song 1.
    EXPECT_EQ(dj.CurrentMidi(), 1) << "the saved time-out has passed: the next song";
    EXPECT_TRUE(Flagged(kTickDeeJay)) << "kept while it plays";
    dj.Stop();
    // Read before the tick so that the clock can be set to just past it below.
    const TDateTime timeout = dj.Timeout();
    Tick();
    EXPECT_EQ(dj.PlayState(), 1);
    EXPECT_TRUE(Flagged(kTickDeeJay)) << "stopping at the time-out";
    // Times are counted in days, so 1/86400 is one second: the clock lands one second after the
    // time-out, and the next tick completes the stop.
    clock_.SetUtc(timeout + 1.0 / 86400);
    Tick();
    EXPECT_EQ(dj.PlayState(), 0);
    EXPECT_FALSE(Flagged(kTickDeeJay));
    // Unbinds the world so that the second round has to raise the bit through a new OpenWorld.
    dj.CloseWorld();
  }
}

// Two kinds of work share this bit: a loader that has ended, which one tick deals with, and a
// running game, which needs every tick.
TEST_F(TickFlagsTest, TriviaIsTickedWhileAGameRunsAndOnceForAnEndedLoader) {
  EnterWorld();
  qvtest::TempDir dir;
  TqvTrivia& trivia = *bot_.Trivia;
  Tick();
  ASSERT_FALSE(Flagged(kTickTrivia)) << "stopped, nothing loaded";
  // Without an event loop the loader runs at once and hands its end over.
  ASSERT_EQ(trivia.LoadQuestionFile(dir.Write("q.txt", "*Geo*Paris**Capital of France?\r\n*Geo*Rome**Capital of Italy?\r\n"),
                                    dir.File("q"), false),
            0);
  // The questions are there before any tick, so the tick that follows is needed only to join the
  // loader.
  ASSERT_EQ(trivia.GetQuestionCount(), 2);
  EXPECT_TRUE(Flagged(kTickTrivia)) << "an ended loader to join";
  Tick();
  EXPECT_FALSE(Flagged(kTickTrivia));
  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE(time);
    ASSERT_TRUE(trivia.StartGame(true, bot_.CurrentWorld, bot_.LoggedInUniverse));
    EXPECT_TRUE(Flagged(kTickTrivia));
    Tick();
    Tick();
    EXPECT_TRUE(Flagged(kTickTrivia)) << "kept while the game runs";
    EXPECT_EQ(trivia.GetState(), TqvTriviaState::Playing);
    // An invisible bot holds the game instead of ending it. The bit must stay up meanwhile, or no
    // tick would notice that the bot is visible again and resume play.
    bot_.SetVisible(false);
    Tick();
    EXPECT_EQ(trivia.GetState(), TqvTriviaState::Held) << "the step still runs for an invisible bot";
    EXPECT_TRUE(Flagged(kTickTrivia));
    bot_.SetVisible(true);
    Tick();
    EXPECT_EQ(trivia.GetState(), TqvTriviaState::Playing);
    // The bit is checked only after a further tick, which finds the game stopped and lowers it.
    ASSERT_TRUE(trivia.StopGame());
    Tick();
    EXPECT_FALSE(Flagged(kTickTrivia));
  }
}

// A page whose every node stands at the height.
void CacheFlatPage(TqvTerrainer& terrainer, std::int16_t height) {
  // The page is the one under position 2000, 2000, where the tests place the bot. A second call
  // stores a new height for the same page, which is how the ground is made to rise from 100 to
  // 300.
  TqvTerrainPage page;
  page.SetPageZ(0);
  page.SetPageX(0);
  for (auto& row : page.Heights) row.fill(height);
  terrainer.Cache().StorePage(page);
}

// The height under the bot is kept between ticks, so it must be looked up again when either the
// terrain or the place changes.
TEST_F(TickFlagsTest, TheKeptGroundHeightFollowsTheTerrainAndThePlace) {
  EnterWorld();
  // The state step sets the upper offset to the lower one when the bot is not above the ground.
  bot_.KeyMotion->SetLowerOffset(0);
  // Tells through the offset whether the ground is above the bot. It sets 500 and ticks; if the
  // state step then put it down to the lower offset, 0, the ground is higher. With the bot at 200,
  // ground at 100 leaves 500 and gives false, ground at 300 gives 0 and true.
  auto groundAbove = [&] {
    bot_.KeyMotion->SetUpperOffset(500);
    Tick();
    return bot_.KeyMotion->GetUpperOffset() == 0;
  };
  bot_.TargetState->SetPosition(2000, 2000, 200);
  CacheFlatPage(*bot_.Terrainer, 100);
  EXPECT_FALSE(groundAbove());
  // The tick has taken in the new page, so nothing about the ground is left to look up.
  EXPECT_FALSE(Flagged(kTickGround));

  CacheFlatPage(*bot_.Terrainer, 300);
  EXPECT_TRUE(Flagged(kTickGround)) << "the ground rose under the bot";
  EXPECT_TRUE(groundAbove());
  // The probe puts 500 back first, so a second true shows that the kept height is applied anew at
  // each tick.
  EXPECT_TRUE(groundAbove()) << "kept while nothing changes";

  // No page is stored this far away. Ground 0 lies below the bot's 200, so the answer turns false,
  // and going back must bring the 300 again.
  bot_.TargetState->SetPosition(-900000, 2000, 200);
  EXPECT_FALSE(groundAbove()) << "where no page is cached the ground counts 0";
  bot_.TargetState->SetPosition(2000, 2000, 200);
  EXPECT_TRUE(groundAbove());
  bot_.TargetState->SetYaw(900);
  bot_.Terrainer->Cache().Clear();
  EXPECT_FALSE(groundAbove()) << "the cache emptied";
}

// Dropping a changed page is the terrain step's work even when it has nothing to track, so the
// change itself must raise its bit.
TEST_F(TickFlagsTest, AChangedPageIsDroppedByTheNextTickEvenWhileTheTerrainerIdles) {
  EnterWorld();
  bot_.Terrainer->SetTracking(true);
  bot_.KeyMotion->SetLowerOffset(0);
  bot_.TargetState->SetPosition(2000, 2000, 200);
  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE(time);
    CacheFlatPage(*bot_.Terrainer, 300);
    Tick();
    Tick();
    ASSERT_FALSE(Flagged(kTickTerrain)) << "no instance: nothing to track, nothing to do";
    ASSERT_EQ(bot_.Terrainer->Cache().Count(), 1);
    // Reports a change on the page just cached. It is not removed here, only marked for the next
    // tick.
    bot_.Terrainer->NoteTerrainChanged(0, 0, false, 0);
    EXPECT_TRUE(Flagged(kTickTerrain));
    bot_.KeyMotion->SetUpperOffset(500);
    Tick();
    EXPECT_EQ(bot_.Terrainer->Cache().Count(), 0) << "the changed page went";
    // Ground 300 above the bot's 200 still brought the offset down to 0, although the page was
    // gone by the end of the same tick.
    EXPECT_EQ(bot_.KeyMotion->GetUpperOffset(), 0) << "the state step runs first and still stood on the page";
    bot_.KeyMotion->SetUpperOffset(500);
    // With no page left the ground counts 0, below the bot, so the 500 is left alone.
    Tick();
    EXPECT_EQ(bot_.KeyMotion->GetUpperOffset(), 500) << "and the new one after";
  }
}

// A kept height may be used again only if north, west, yaw and offset all match exactly.
TEST(GroundMemoTest, HoldsOnlyForWhatItWasAskedFor) {
  TqvGroundMemo memo;
  // Asked with zeros on purpose: a memo that merely started with zeroed keys would claim to hold a
  // height here.
  EXPECT_FALSE(memo.Holds(0, 0, 0, 0)) << "nothing kept yet";
  memo.Keep(10.5, -3, 90, 25, 1234);
  struct Case {
    double ns, we, yaw;
    std::int32_t offset;
    bool holds;
  };
  // The first row repeats what was kept. Each later row changes a single input, such as 10.5 to
  // 10.6, so an input left out of the comparison shows up in its own row.
  const Case cases[] = {
      {10.5, -3, 90, 25, true},  {10.6, -3, 90, 25, false}, {10.5, -2, 90, 25, false},
      {10.5, -3, 91, 25, false}, {10.5, -3, 90, 24, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(memo.Holds(c.ns, c.we, c.yaw, c.offset), c.holds) << c.ns << " " << c.we << " " << c.yaw << " " << c.offset;
  // Asking, even for what does not match, leaves the kept height as it was.
  EXPECT_EQ(memo.height, 1234);
}

TEST(TerrainChangeWakeTest, EveryChangeOfTheCacheWakes) {
  TqvTickWork work;
  // Brings every bit down first, whatever a new record starts with.
  work.Clear(~0u);
  TqvTerrain cache;
  // The wake holds the address of the work record, which is declared before the cache and so
  // outlives it.
  cache.SetChangeWake(TqvTickWake(&work, kTickGround));
  TqvTerrainPage page;
  page.SetPageZ(1);
  page.SetPageX(2);
  // The order counts: storing over needs the page from the first row, and deleting looks it up by
  // its numbers 1 and 2. Clearing comes after the delete and must wake even so.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"stored", [&] { cache.StorePage(page); }},
      {"stored over", [&] { cache.StorePage(page); }},
      {"deleted", [&] { ASSERT_TRUE(cache.DeletePage(cache.IndexOfPage(1, 2))); }},
      {"cleared", [&] { cache.Clear(); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // Lowered before each change, so that the bit seen afterwards comes from that change alone.
    work.Clear(kTickGround);
    change();
    EXPECT_TRUE(work.Has(kTickGround));
  }
  work.Clear(kTickGround);
  // A delete that finds no page reports false and must leave the bit down, since the ground is the
  // same as before.
  EXPECT_FALSE(cache.DeletePage(0)) << "nothing to delete";
  EXPECT_FALSE(work.Has(kTickGround));
}

}  // namespace
}  // namespace tick_flags_test
}  // namespace qv
