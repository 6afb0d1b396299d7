// The chat actions of ejection and warps, looking and position reports, log
// switches and position lists, heard through the whole chat-line processor,
// and the To-line operations the position-list actions step with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/string_list.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_bot_fixture.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/chat_output.h"
#include "people/motion_state.h"
#include "people/owner_register.h"
#include "people/presence.h"
#include "people/response.h"
#include "script/action_script.h"

namespace qv {
namespace moderation_actions_test {
namespace {

using ::testing::ElementsAre;
using Strings = std::vector<std::string>;

// Builds one entry whose say numbers follow the index in parts, from say0 on. Without parts the
// texts are P0 to P3, so the answer itself tells which slot the action chose. Entry("{do_eject}",
// "leave the world") gives the cmd line, the hear line behind {bos}, and say0=P0 to say3=P3; the
// eight parts of avwarp run to say7.
std::string Entry(const std::string& cmd, const std::string& hear, std::vector<std::string> parts = {}) {
  if (parts.empty()) parts = {"P0", "P1", "P2", "P3"};
  std::string text = "cmd=" + cmd + "\r\nhear={bos}" + hear + "\r\n";
  for (size_t i = 0; i < parts.size(); ++i) text += "say" + std::to_string(i) + "=" + parts[i] + "\r\n";
  return text;
}

const std::string kDialogue =
    "[Any]\r\n" +
    Entry("{do_eject_target_x}", "eject target{space}", {"P0", "P1 {target_name}", "P2 {minutes}", "P3"}) +
    Entry("{do_eject_fire_x}", "eject fire", {"P0", "P1 {target_name} {minutes}", "P2", "P3"}) +
    Entry("{do_avclick}", "click{space}", {"P0", "P1", "P2"}) + Entry("{do_avwhisper}", "tell{space}") +
    Entry("{do_avurl}", "send url{space}") +
    Entry("{do_avwarp}", "avwarp{space}", {"P0", "warped {target_name} {coords}", "teleported", "P3", "P4", "error",
                                          "na", "norights"}) +
    Entry("{do_eject}", "leave the world") + Entry("{do_reenter}", "come back") + Entry("{do_void}", "go offline") +
    Entry("{do_uniwarp}", "uniwarp{space}", {"P0", "P1 {coords}"}) +
    Entry("{do_warp_gz}", "ground zero{space}", {"P0", "P1 {world}"}) +
    Entry("{do_warp_gz_join}", "zero join{space}", {"P0", "P1 {world}"}) +
    Entry("{do_warp}", "warp{space}", {"P0", "P1 {coords}"}) + Entry("{do_warp_join}", "join me at{space}") +
    Entry("{do_look_at_me}", "look at me") + Entry("{do_look_away_from_me}", "turn your back") +
    Entry("{do_look_at_x}", "look towards{space}") + Entry("{do_look_away}", "look away") +
    Entry("{do_look_ahead}", "look ahead") + Entry("{do_stop_looking}", "stop looking", {"P0", "P1 {target_name}"}) +
    Entry("{do_say_boss}", "who is your boss", {"P0", "P1 {boss1}", "P2 {boss1}", "P3 {boss1} / {boss2}"}) +
    Entry("{do_say_pos_me}", "where am i", {"P0", "P1 {speaker_ns}", "P2"}) +
    Entry("{do_say_pos_x}", "where is{space}",
          {"P0", "P1 {target_name} {target_ns} {target_we} {distance} | {distance_3d} | {distance_v}", "P2", "P3",
           "P4 {distance}"}) +
    Entry("{do_say_pos}", "where are you", {"P0", "P1 {distance} | {distance_3d} | {distance_v}", "P2"}) +
    Entry("{do_log_start}", "log start") + Entry("{do_log_end}", "log end") +
    Entry("{do_teclog_start}", "teclog start") + Entry("{do_fullog_end}", "fullog end") +
    Entry("{do_load_pos}", "load pos{space}", {"P0 {scriptfile}", "P1 {scriptfile} {i}"});

// The position reports are put together from these words: "south behind you" is CompassS followed
// by BehindYou, and equal heights give the word level.
const char* kWords =
    "DEPARTUREWHISPER=Bye {p}\r\nAwN=n\r\nAwS=s\r\nAwW=w\r\nAwE=e\r\nCompassN=north\r\nCompassS=south\r\n"
    "CompassW=west\r\nCompassE=east\r\nBehindYou=behind you\r\nInFrontOfYou=ahead of you\r\n"
    "ToYourLeft=to your left\r\nToYourRight=to your right\r\nHigherThanYou=higher\r\nLowerThanYou=lower\r\n"
    "AtTheSameHightAsYou=level\r\nAtTheSameCoordsAsYou=right here\r\n";

// The owner may eject there: the bot is caretaker.
const std::string kCaretakerWorld = std::string(qvtest::kOpenWorld) + "CaretakerCapability=-1\n";

// The bot's target place is set to the origin, so expected distances and angles can be worked out
// from the other people's coordinates alone. Commands go in as chat lines, and the tests then read
// the answer, the queues and the bot's request flags.
class ModerationActionsTest : public qvtest::ChatBotTest {
 protected:
  ModerationActionsTest() {
    UseDialect(kDialogue, kWords);
    MakeBot(0, "Guide", kCaretakerWorld);
    Arrive(Bot(), 12, "Olivia", 1001);  // the owner, at 1.000n 2.000w facing west
    Arrive(Bot(), 13, "Oscar", 1003);   // a second speaker
    Arrive(Bot(), 11, "Bob", 2002);
    Bot().TargetState->SetPositionYaw(0, 0, 0, 0);
    Bot().OnMotionChanged = [this](int) { ++motionChanges_; };
    Bot().SetScriptBaseDir(dir_.File("User") + "/");
    dir_.Write("User/_Logs/.keep", "");
  }

  // Empties both buffers first, so the result holds the reply to this line alone: the spoken text,
  // then each whisper in brackets. "P1[w 11=Bob,the bus leaves]" is answer P1 plus one whisper to
  // session 11, and an empty result means the bot kept silent.
  std::string Answer(int session, const std::string& speaker, const std::string& text) {
    TqvRoBot& bot = Bot();
    bot.Output->SayBuffer.clear();
    bot.Output->WhisperBuffer.Clear();
    Hear(session, 0, speaker, text);
    std::string out = Said(bot);
    for (const std::string& w : Whispered(bot)) out += "[w " + w + "]";
    return out;
  }
  std::string Owner(const std::string& text) { return Answer(12, "Olivia", text); }
  std::string Oscar(const std::string& text) { return Answer(13, "Oscar", text); }
  std::string Place() { return Bot().TargetState->FormatCoords(); }
  // Heard over the database inbox: the report lines it answered.
  std::string Db(const std::string& text) {
    // The inbox has no speaker in the world, hence session 0 with mode -4. Its answers are
    // collected in ReportList, as lines like "#1,Answer,P0", and not spoken.
    Bot().ReportList.Clear();
    Hear(0, -4, "DB", text);
    std::string out;
    for (int i = 0; i < Bot().ReportList.Count(); ++i) out += Bot().ReportList[i];
    return out;
  }
  // A queue line holds session, seconds, citizen number and name: "11 600 2002 Bob" ejects Bob for
  // ten minutes.
  Strings Ejects() {
    Strings out;
    for (int i = 0; i < Bot().Presence->EjectQueue.Count(); ++i) out.push_back(Bot().Presence->EjectQueue[i]);
    return out;
  }
  void Advance(double seconds) { clock_.AdvanceMs(static_cast<std::int64_t>(seconds * 1000)); }

  int motionChanges_ = 0;
};

TEST_F(ModerationActionsTest, TheThirtyThreeWordsFollowTheFollowActionsInTheirOrder) {
  const Strings expected = {
      "{do_eject_target_x}", "{do_eject_fire_x}", "{do_avclick}", "{do_avwhisper}", "{do_avurl}", "{do_eject}",
      "{do_reenter}", "{do_void}", "{do_uniwarp}", "{do_avwarp}", "{do_avteleport}", "{do_warp_gz}", "{do_warp}",
      "{do_warp_gz_join}", "{do_warp_join}", "{do_look_at_me}", "{do_look_at_x}", "{do_look_away_from_me}",
      "{do_look_away_from_x}", "{do_look_away}", "{do_look_ahead}", "{do_stop_looking}", "{do_say_boss}",
      "{do_say_pos_me}", "{do_say_pos_x}", "{do_say_pos}", "{do_log_start}", "{do_log_end}", "{do_teclog_start}",
      "{do_teclog_end}", "{do_fullog_start}", "{do_fullog_end}", "{do_load_pos}"};
  const Strings& words = ChatActions().Words();
  auto follow = std::find(words.begin(), words.end(), "{do_stop_following}");
  ASSERT_NE(follow, words.end());
  // Checked before the copy below, which would run past the end of the list if fewer than 33 words
  // followed {do_stop_following}.
  ASSERT_GE(words.end() - follow, static_cast<std::ptrdiff_t>(expected.size() + 1));
  EXPECT_EQ(Strings(follow + 1, follow + 1 + static_cast<std::ptrdiff_t>(expected.size())), expected);
}

// ---- ejection in two steps ----------------------------------------------------------------------------

TEST_F(ModerationActionsTest, OnlyTheArmerFiresWithinThirtySecondsForTheMinutesGiven) {
  EXPECT_EQ(Owner("eject fire 10"), "P3") << "nothing armed";
  EXPECT_EQ(Owner("eject target Nobody"), "P3");
  EXPECT_EQ(Owner("eject target Bo"), "P1 Bob");
  EXPECT_EQ(Oscar("eject fire 10"), "P0") << "only the boss who armed it";
  // The refused attempt left the target armed, so its armer can still fire. The minutes are queued
  // as seconds, 10 * 60 = 600; further down, a line without a number gets 5 minutes, 300 seconds.
  EXPECT_EQ(Owner("eject fire 10"), "P1 Bob 10");
  EXPECT_THAT(Ejects(), ElementsAre("11 600 2002 Bob"));
  EXPECT_EQ(Owner("eject fire 10"), "P3") << "fired: disarmed";

  EXPECT_EQ(Owner("eject target Bob"), "P1 Bob");
  Advance(31);
  EXPECT_EQ(Owner("eject fire"), "P2") << "30 seconds are over";
  EXPECT_EQ(Owner("eject target Bob"), "P1 Bob");
  EXPECT_EQ(Owner("eject fire"), "P1 Bob 5");
  EXPECT_EQ(Ejects().back(), "11 300 2002 Bob");
}

// A target armed by someone the bot cannot name (a database line, a speaker
// it has no record of) carries the key of nobody; that key is also every
// stranger's, so it must let nobody fire.
TEST_F(ModerationActionsTest, ATargetArmedWithoutAKnownArmerFiresForNobody) {
  // Sessions 98 and 99 have not arrived, so the bot holds no record of them. Each case starts from
  // a cleared target, proves that arming worked, and then checks that the shot neither queues an
  // ejection nor disarms. The owner's shot after the loop shows that a known armer still gets
  // through.
  struct Case {
    const char* what;
    bool armedByDb;  // else armed by a speaker the bot has no record of
    bool firedByDb;  // else fired by another such speaker
  };
  const Case cases[] = {
      {"database line, then a stranger", true, false},
      {"stranger, then another stranger", false, false},
      {"stranger, then a database line", false, true},
      {"database line, then a database line", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bot().ClearEjectTarget();
    if (c.armedByDb)
      Db("eject target Bob");
    else
      Answer(98, "Eve", "eject target Bob");
    ASSERT_TRUE(Bot().HasEjectTarget()) << "armed";
    if (c.firedByDb)
      Db("eject fire 10");
    else
      EXPECT_EQ(Answer(99, "Mallory", "eject fire 10"), "P0");
    EXPECT_TRUE(Ejects().empty());
    EXPECT_TRUE(Bot().HasEjectTarget()) << "still armed";
  }
  // The one who armed it, known by name, still fires.
  EXPECT_EQ(Owner("eject target Bob"), "P1 Bob");
  EXPECT_EQ(Owner("eject fire 10"), "P1 Bob 10");
  EXPECT_THAT(Ejects(), ElementsAre("11 600 2002 Bob"));
}

// 10081 is one minute more than 7 * 1440, so it is the first value to be held back, to 7 * 86400 =
// 604800 seconds. 99999999999999 does not fit 32 bits even as minutes. The answer repeats the
// number as it was asked for; just the queued duration is limited.
TEST_F(ModerationActionsTest, MinutesBeyondAWeekAreHeldToSevenDays) {
  // 35791395 minutes are 2147483700 seconds: beyond 32 bits, never a negative duration.
  for (const char* minutes : {"35791395", "99999999999999", "10081"}) {
    EXPECT_EQ(Owner("eject target Bob"), "P1 Bob");
    EXPECT_EQ(Owner(std::string("eject fire ") + minutes), std::string("P1 Bob ") + minutes);
    EXPECT_EQ(Ejects().back(), "11 604800 2002 Bob") << minutes;
  }
}

// A removed person can still be found by name. The absent case has its own slot, P2, whose
// {minutes} counts from the departure: 12 * 60 seconds give 12.
TEST_F(ModerationActionsTest, APersonWhoLeftIsArmedWithTheMinutesSinceHeLeft) {
  Bot().Avatars->RemoveAvatar(11, "Demo");
  Advance(12 * 60);
  EXPECT_EQ(Owner("eject target Bob"), "P2 12");
  // Without the right to eject the bot arms nobody.
  Bot().WorldAttributes.SetText(qvtest::kOpenWorld);
  EXPECT_EQ(Owner("eject target Bob"), "P0");
}

// ---- clicks, whispers and URLs -------------------------------------------------------------------------

TEST_F(ModerationActionsTest, AvatarMessagesNeedAPresentPersonAndTheirRights) {
  // The answers tell the failures apart: "?" for a line that lacks the name or the URL, P0 for a
  // person who is not found, P3 for a missing right and P2 for a bot outside the world. The first
  // comma ends the name; in a URL line a second one sets off the target frame.
  TqvRoBot& bot = Bot();
  EXPECT_EQ(Owner("click Bob"), "P1");
  ASSERT_EQ(bot.Output->ClickQueue.Count(), 1);
  EXPECT_EQ(bot.Output->ClickQueue[0], "11=Bob");
  EXPECT_EQ(Owner("click Nobody"), "P0");
  EXPECT_EQ(Owner("click"), "?");
  EXPECT_EQ(Owner("tell Bob, the bus leaves"), "P1[w 11=Bob,the bus leaves]");
  EXPECT_EQ(Owner("send url Bob"), "?") << "a name but no URL";
  EXPECT_EQ(Owner("send url Bob, www.example.org, news"), "P1");
  ASSERT_EQ(bot.Output->UrlQueue.Count(), 1);
  auto* url = dynamic_cast<TqvURL*>(bot.Output->UrlQueue.Objects(0));
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(url->GetUrl(), "www.example.org");
  EXPECT_EQ(url->GetTargetFrame(), "news");

  bot.WorldAttributes.SetText(qvtest::kOpenWorld);
  EXPECT_EQ(Owner("send url Bob, www.example.org"), "P3") << "only a caretaker sends URLs";
  bot.SetInWorld(false);
  EXPECT_EQ(Db("click Bob"), "#1,Answer,P2");
}

TEST_F(ModerationActionsTest, AWarpIsAnsweredOnlyOnceTheTeleportStepHasRun) {
  TqvRoBot& bot = Bot();
  // Nothing is said yet, because the warp is only queued and its outcome is open. The queue entry
  // therefore carries a response object with the asker's name, the reply mode and the entry's
  // answers under names: say1 as "warp", say7 as "norights". Their placeholders are still unfilled
  // at this point.
  EXPECT_EQ(Owner("avwarp Bob, 10n 0w 0a"), "");
  TqvOList& queue = bot.Presence->TeleportQueue;
  ASSERT_EQ(queue.Count(), 1);
  // The degree sign is the single byte B0. The comma behind it also ends the hex escape, which
  // would otherwise take in any hex digits that followed.
  EXPECT_EQ(queue[0], "11 0 Bob,,10.000n 0.000w 0.00a 0.0\xB0,1");
  auto* reply = dynamic_cast<TqvResponse*>(queue.Objects(0));
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->ReplyMode, 0);
  EXPECT_EQ(reply->Text, "Olivia");
  EXPECT_EQ(reply->Values->Values("warp"), "warped {target_name} {coords}");
  EXPECT_EQ(reply->Values->Values("norights"), "norights");
  EXPECT_EQ(Owner("avwarp Nobody, 1n"), "P4");
  EXPECT_EQ(Owner("avwarp , 1n"), "?");
}

// ---- the bot's own moves -----------------------------------------------------------------------------------

TEST_F(ModerationActionsTest, LeavingReenteringAndGoingOffline) {
  TqvRoBot& bot = Bot();
  EXPECT_EQ(Owner("leave the world"), "P1");
  EXPECT_TRUE(bot.ExpelRequest);
  // Cleared by hand, so the next check passes only if coming back requests the expulsion again.
  bot.ExpelRequest = false;
  EXPECT_EQ(Owner("come back"), "P1");
  EXPECT_TRUE(bot.ExpelRequest);
  EXPECT_TRUE(bot.ApplyRequest);
  // Times count in days, so the factor 86400 turns the difference into seconds: the new entry is
  // due one second from now.
  EXPECT_NEAR((bot.ApplyDueTime - VrtNow()) * 86400, 1, 1e-3);
  EXPECT_EQ(Owner("go offline"), "P1");
  EXPECT_EQ(bot.TargetState->GetLevel(), BotStateVoid);
  EXPECT_TRUE(bot.DestroyRequest);
  bot.SetInWorld(false);
  EXPECT_EQ(Db("leave the world"), "#1,Answer,P0");
}

TEST_F(ModerationActionsTest, WarpsSetTheTargetAndKeepTheFallback) {
  TqvRoBot& bot = Bot();
  EXPECT_EQ(Owner("warp nowhere at all"), "P0");
  EXPECT_EQ(Owner("warp 5n 3e 2a 90"), "P1 5.000n 3.000e 2.00a 90.0\xB0 Park");
  EXPECT_EQ(Place(), "5.000n 3.000e 2.00a 90.0\xB0");
  EXPECT_TRUE(bot.StateChangeNeeded) << "the same world: the new place is sent";
  EXPECT_FALSE(bot.WorldChangePending);
  EXPECT_EQ(bot.FallbackState->FormatCoords(), "0.000n 0.000w 0.00a 0.0\xB0");
  EXPECT_EQ(bot.WarpRequesterName, "Olivia");
  EXPECT_EQ(bot.WarpRequesterSession, 0);

  // Coordinates that are not named keep their values: 1n replaces 5n, while 3e, 2a and 90 degrees
  // stay. Another world raises WorldChangePending and ApplyRequest, whereas the move within Park
  // above needed just StateChangeNeeded.
  EXPECT_EQ(Owner("warp 1n Harbour"), "P1 1.000n 3.000e 2.00a 90.0\xB0 Harbour");
  EXPECT_EQ(bot.TargetState->World, "Harbour");
  EXPECT_TRUE(bot.WorldChangePending);
  EXPECT_TRUE(bot.ApplyRequest);
}

TEST_F(ModerationActionsTest, GroundZeroIsTheEntryPointInNewerWorldsAndTheOriginElsewhere) {
  TqvRoBot& bot = Bot();
  bot.WorldAttributes.Add("WorldEntryPoint=3n 4w 5a 180");
  // Moves the bot away from the origin and turns it to 45.0 degrees, so any value left over from
  // before would show.
  bot.TargetState->SetPositionYaw(9000, 9000, 0, 450);
  EXPECT_EQ(Owner("ground zero"), "P1 Park");
  // The entry point's altitude counts ten times.
  EXPECT_EQ(Place(), "3.000n 4.000w 50.00a 180.0\xB0");
  EXPECT_FALSE(bot.WorldChangePending);

  EXPECT_EQ(Owner("ground zero Harbour"), "P1 Harbour");
  EXPECT_EQ(Place(), "0.000n 0.000w 0.00a 0.0\xB0");
  EXPECT_TRUE(bot.WorldChangePending);

  // The warp above made Harbour the target, so Park has to be set again. With build 38 the entry
  // point is passed over although the attribute is still there.
  bot.TargetState->SetWorld("Park");
  bot.WorldAttributes.SetValue("BuildNumber", "38");
  EXPECT_EQ(Owner("ground zero"), "P1 Park");
  EXPECT_EQ(Place(), "0.000n 0.000w 0.00a 0.0\xB0");
}

// Following must wait for the arrival, so the mode rests at -2 while person, kind, facing and
// angle are already set for the speaker. The second join comes while the bot is still waiting and
// must leave the mode at -2.
TEST_F(ModerationActionsTest, AJoiningWarpFollowsTheSpeakerOnceArrived) {
  TqvRoBot& bot = Bot();
  EXPECT_EQ(Owner("join me at 7n 8w"), "P1");
  EXPECT_EQ(Place(), "7.000n 8.000w 0.00a 0.0\xB0");
  EXPECT_EQ(bot.MotionMode, -2) << "paused until the bot arrives";
  EXPECT_EQ(bot.FollowMotion->Person().GetName(), "Olivia");
  EXPECT_EQ(bot.FollowMotion->GetFollowKind(), 1);
  EXPECT_EQ(bot.FollowMotion->GetFacingMode(), 2);
  EXPECT_EQ(bot.FollowMotion->GetAngle(), bot.ToAtAngle);
  EXPECT_GT(motionChanges_, 0);

  EXPECT_EQ(Owner("zero join Harbour"), "P1 Harbour");
  EXPECT_EQ(Place(), "0.000n 0.000w 0.00a 0.0\xB0");
  EXPECT_EQ(bot.MotionMode, -2);
}

// The refusal has to come before anything is switched, so the bot is still in its own universe
// afterwards.
TEST_F(ModerationActionsTest, AUniverseWithoutALoginOfTheBotIsRefused) {
  EXPECT_EQ(Owner("uniwarp Elsewhere, 1n 1w"), "P0");
  EXPECT_EQ(Bot().GetUniverseName(), "Demo");
}

// ---- looking ----------------------------------------------------------------------------------------------

TEST_F(ModerationActionsTest, LookingAtAndAwayFromPeople) {
  TqvRoBot& bot = Bot();
  // Olivia stands at 1n 2w: north-west of the bot, half way between.
  EXPECT_EQ(Owner("look at me now"), "") << "more words: nothing";
  EXPECT_FALSE(bot.HasWatchTarget());
  EXPECT_EQ(Owner("look at me"), "P1");
  EXPECT_EQ(bot.TargetState->GetYaw(), 634) << "atan(2000 / 1000), truncated to tenths";
  EXPECT_TRUE(bot.IsWatchTarget(GetAvatarKey(*bot.Avatars->FindBySession(12, "Demo"))));
  EXPECT_TRUE(bot.StateChangeNeeded);
  EXPECT_EQ(Owner("turn your back"), "P1");
  // Yaw runs from north towards west in tenths of a degree. Turning the back adds half a turn: 634
  // + 1800 = 2434.
  EXPECT_EQ(bot.TargetState->GetYaw(), 2434);
  EXPECT_TRUE(bot.WatchTarget->GetLookAway());
  EXPECT_EQ(bot.FollowMotion->GetFacingMode(), 1);

  // Bob left from 1n 2w as well: the bot looks where he was last seen.
  bot.Avatars->UpdateAvatar(11, -1000, 0, 0, 0, 0, 0, 0, 0, "Demo");
  bot.Avatars->RemoveAvatar(11, "Demo");
  EXPECT_EQ(Owner("look towards Bob"), "P1");
  // Bob's last place was -1000, due south of the bot at the origin, and south is 1800. The record
  // of a removed person thus still supplies both place and name.
  EXPECT_EQ(bot.TargetState->GetYaw(), 1800);
  EXPECT_EQ(Owner("stop looking"), "P1 Bob");
  EXPECT_FALSE(bot.HasWatchTarget());
  const int before = motionChanges_;
  EXPECT_EQ(Owner("look away"), "P0");
  EXPECT_GT(motionChanges_, before) << "raised all the same";
  EXPECT_EQ(Owner("stop looking"), "P0");
  EXPECT_EQ(Owner("look ahead"), "P1");
  EXPECT_EQ(bot.TargetState->GetYaw(), 900) << "the speaker's heading";
}

// {boss1} and {boss2} give name and number. A temporary boss counts only if his universe is the
// bot's own: with Tara set for Demo the answer is P3 and names both, otherwise the owner alone is
// told.
TEST_F(ModerationActionsTest, TheBossAnswerDependsOnOwnersAndTheTemporaryBoss) {
  TqvRoBot& bot = Bot();
  bot.Owners->Clear();
  EXPECT_EQ(Owner("who is your boss"), "P0");
  bot.Owners->SetOwner(1001, "", "Olivia", "Demo");
  EXPECT_EQ(Owner("who is your boss"), "P1 Olivia 1001");
  bot.Owners->SetTempBoss(3003, 30, false, "Other", "Tara");
  EXPECT_EQ(Owner("who is your boss"), "P1 Olivia 1001") << "a boss of another universe does not count";
  bot.Owners->SetTempBoss(3003, 30, false, "Demo", "Tara");
  EXPECT_EQ(Owner("who is your boss"), "P3 Olivia 1001 / Tara 3003");
}

// ---- position reports -------------------------------------------------------------------------------------

TEST_F(ModerationActionsTest, PositionsAreToldFromWhereTheSpeakerStandsAndLooks) {
  TqvRoBot& bot = Bot();
  // The owner stands 3 m north of the bot, facing north, 1 m higher.
  bot.Avatars->UpdateAvatar(12, 300, 0, 100, 0, 0, 0, 0, 0, "Demo");
  // Directions are told from the speaker's side: she stands north of the bot, so the bot is south
  // of her, and behind her because she faces north. Positions are in centimetres, so 300 is 3.00m
  // or 0.3n, and the distance in space is sqrt(3 * 3 + 1 * 1) = 3.16.
  EXPECT_EQ(Owner("where are you"), "P1 3.00m south behind you | 3.16m | 1.00m lower");
  EXPECT_EQ(Owner("where am i"), "P1 0.3n");
  EXPECT_EQ(Owner("where am i, please"), "P1 0.3n") << "the comma ends the argument";
  EXPECT_EQ(Owner("where am i now"), "");
  // Bob stands 2 m west of the owner.
  bot.Avatars->UpdateAvatar(11, 300, 200, 100, 0, 0, 0, 0, 0, "Demo");
  // Bob differs from her by 200 westwards alone, so both distances are 2.00m and the heights are
  // level; west lies to the left of someone facing north.
  EXPECT_EQ(Owner("where is Bob"), "P1 Bob 0.3n 0.2w 2.00m west to your left | 2.00m | level");
  EXPECT_EQ(Owner("where is Nobody"), "P0");
  // Asked over the command channel: nobody to measure from.
  EXPECT_EQ(Db("where is Bob"), "#1,Answer,P2");
  bot.SetInWorld(false);
  EXPECT_EQ(Db("where are you"), "#1,Answer,P2");
}

// ---- logs and position lists --------------------------------------------------------------------------------

TEST_F(ModerationActionsTest, LogSwitchesAnswerWhetherTheyChangedAnything) {
  TqvRoBot& bot = Bot();
  EXPECT_FALSE(bot.Log.IsOn());
  EXPECT_EQ(Owner("log start"), "P1");
  ASSERT_TRUE(bot.Log.IsOn());
  const std::string file = bot.Log.FileName();
  EXPECT_EQ(file, bot.GetLogFileName());
  EXPECT_EQ(Owner("log start"), "P0");
  EXPECT_EQ(bot.Log.FileName(), file);
  EXPECT_EQ(Owner("log end"), "P1");
  EXPECT_FALSE(bot.Log.IsOn());
  EXPECT_EQ(Owner("log end"), "P0");
  EXPECT_EQ(Owner("teclog start"), "P1");
  EXPECT_TRUE(bot.TecLog.IsOn());
  EXPECT_EQ(Owner("fullog end"), "P0");
}

// The route holds a plain To line, an indented one in lower case with a comment, a word that
// merely begins with To, a To line with an empty comment, and a line that is no move. Origin
// shifts each place by 10n.
class PositionListTest : public ModerationActionsTest {
 protected:
  PositionListTest() {
    dir_.Write("User/route.txt",
               "[Head]\r\nType=Script\r\n[Settings]\r\nOrigin=10n 0w 0a\r\n[Script]\r\n"
               "To 1n 2w 3a\r\n  to 4n 5w : the gate \r\nTomorrow 1n\r\nTo 6n 7w:\r\nSay hello\r\n");
    dir_.Write("User/notes.txt", "just some text\r\n");
  }
  // Finds a line by how it begins, leading blanks included, so the tests need not know its index
  // in the loaded script; -1 if there is none.
  int LineOf(const std::string& start) {
    const TqvActionScript& script = *Bot().ActionScript;
    for (int i = 0; i < script.Count(); ++i)
      if (script.Lines()[i].rfind(start, 0) == 0) return i;
    return -1;
  }
};

TEST_F(PositionListTest, LoadingTakesOnlyTheNameBeforeTheComma) {
  TqvRoBot& bot = Bot();
  EXPECT_EQ(Owner("load pos route.txt, and then go"), "P1 route.txt 1");
  EXPECT_EQ(bot.GetScriptFile(), dir_.File("User/route.txt"));
  EXPECT_GT(LineOf("To 1n"), -1);
  // A file that is not a script empties the script, as any failed load does.
  EXPECT_EQ(Owner("load pos notes.txt"), "P0 notes.txt");
  EXPECT_EQ(bot.ActionScript->Count(), 0);
  // The file name stays that of the last script that loaded, so it does not tell whether the
  // script now holds any lines.
  EXPECT_EQ(bot.GetScriptFile(), dir_.File("User/route.txt"));
}

TEST_F(PositionListTest, APathOutsideTheScriptFoldersLeavesTheScriptLoaded) {
  TqvRoBot& bot = Bot();
  central_.SetFileAccessRestricted(true);
  // A valid script in the folder above User, so its place alone can be the reason for the refusal.
  // Unlike the failed load of notes.txt, this refusal leaves the loaded lines as they are.
  dir_.Write("elsewhere.txt", "[Head]\r\nType=Script\r\n[Script]\r\nTo 9n\r\n");
  ASSERT_EQ(Owner("load pos route.txt"), "P1 route.txt 1");
  const int lines = bot.ActionScript->Count();
  ASSERT_TRUE(bot.IsFileAccessRestricted());
  EXPECT_EQ(Owner("load pos ../elsewhere.txt"), "P0 elsewhere.txt");
  EXPECT_EQ(bot.ActionScript->Count(), lines);
}

TEST_F(PositionListTest, ToLinesMoveTheBotAndCarryAComment) {
  TqvRoBot& bot = Bot();
  ASSERT_EQ(Owner("load pos route.txt"), "P1 route.txt 1");
  const int first = LineOf("To 1n"), second = LineOf("  to 4n"), notOne = LineOf("Tomorrow"),
            empty = LineOf("To 6n"), say = LineOf("Say");
  bot.StateChangeNeeded = false;
  ASSERT_TRUE(bot.MoveToToLine(first));
  EXPECT_EQ(Place(), "11.000n 2.000w 3.00a 0.0\xB0") << "shifted by the origin";
  EXPECT_TRUE(bot.StateChangeNeeded);
  EXPECT_EQ(bot.TargetState->World, "Park");
  EXPECT_TRUE(bot.MoveToToLine(second)) << "\"to\" in lower case is a To line too";
  // 4n and the origin's 10n make 14n. The line names no altitude and gets 0.00a, not the 3a of the
  // place before.
  EXPECT_EQ(Place(), "14.000n 5.000w 0.00a 0.0\xB0");
  // To must be a whole word, so Tomorrow is no To line. The indexes -1 and Count() lie just
  // outside the script and are refused as well.
  EXPECT_FALSE(bot.MoveToToLine(notOne));
  EXPECT_FALSE(bot.MoveToToLine(say));
  EXPECT_FALSE(bot.MoveToToLine(-1));
  EXPECT_FALSE(bot.MoveToToLine(bot.ActionScript->Count()));

  EXPECT_EQ(bot.GetToLineComment(second), "the gate");
  EXPECT_EQ(bot.GetToLineComment(first), "");
  EXPECT_EQ(bot.GetToLineComment(say), "");
  EXPECT_FALSE(bot.SetToLineComment(second, "new", false)) << "a comment is kept unless forced";
  EXPECT_EQ(bot.ActionScript->Lines()[second], "  to 4n 5w : the gate ");
  EXPECT_TRUE(bot.SetToLineComment(second, "new", true));
  // Setting a comment rewrites the line as its place, a blank, the colon and the new text, which
  // also drops the leading blanks. Reading trims the text after the colon, so " the gate " came
  // back as "the gate".
  EXPECT_EQ(bot.ActionScript->Lines()[second], "to 4n 5w :new");
  EXPECT_TRUE(bot.SetToLineComment(first, "start", false));
  EXPECT_EQ(bot.ActionScript->Lines()[first], "To 1n 2w 3a :start");
  EXPECT_TRUE(bot.SetToLineComment(empty, "end", false)) << "an empty comment is none";
  EXPECT_EQ(bot.GetToLineComment(empty), "end");
  // Force overrides an existing comment, not the rule that the line must be a To line.
  EXPECT_FALSE(bot.SetToLineComment(notOne, "x", true));
}

}  // namespace
}  // namespace moderation_actions_test
}  // namespace qv
