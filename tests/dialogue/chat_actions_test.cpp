// The chat actions of the first families: the shared argument forms and
// answer routes, chat modes, the recorded message, obedience and look-ups,
// caretaker grants, trivia, downloads and the bot's own avatar, each heard
// through the whole chat-line processor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/random.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "dialogue/chat_action_rules.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_bot_fixture.h"
#include "dialogue/chat_line.h"
#include "dialogue/chat_state.h"
#include "net/get_url.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/chat_output.h"
#include "people/motion_state.h"
#include "people/owner_register.h"
#include "people/response.h"
#include "people/session_registers.h"
#include "script/say_list.h"

namespace qv {
namespace chat_actions_test {
namespace {

using ::testing::ElementsAre;

// An entry heard at the line's start with the answer parts P0 .. P8 (or the
// parts given, from part 0).
std::string Entry(const std::string& cmd, const std::string& hear, std::vector<std::string> parts = {}) {
  // A caller that gives no parts gets nine labels, so an expected "P4" names the answer part the
  // action chose. A caller that gives two parts leaves say2 and later undefined, so its tests can
  // check parts 0 and 1 alone.
  if (parts.empty()) parts = {"P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8"};
  // The "{bos}" ties the heard text to the start of a line, so "chat on" is not found in the
  // middle of another sentence.
  std::string text = "cmd=" + cmd + "\r\nhear={bos}" + hear + "\r\n";
  for (size_t i = 0; i < parts.size(); ++i) text += "say" + std::to_string(i) + "=" + parts[i] + "\r\n";
  return text;
}

// One rule per command heard by the tests. Two commands have a second rule with another template:
// {do_define} with and without "{defined}", and {do_dice} with and without "{dice}", because the
// action answers differently when its placeholder is absent. A changed heard text or part here
// must be changed in the expected answers below too.
const std::string kDialogue =
    "[Any]\r\n" + Entry("{do_chatting_on}", "chat on") + Entry("{do_chatting_off}", "chat off") +
    Entry("{do_avatar_click_on}", "clicks on") + Entry("{do_avatar_click_off}", "clicks off") +
    Entry("{do_listen_to_all}", "hear all") + Entry("{do_listen_to_boss}", "hear boss") +
    Entry("{do_define}", "define{space}", {"no {define}", "{define} is {defined}"}) +
    Entry("{do_define}", "meaning{space}", {"no {define}", "about {define}"}) +
    Entry("{do_change_language}", "speak{space}", {"P0", "I speak {i_speak_language}"}) +
    Entry("{do_vanish}", "vanish") + Entry("{do_materialise}", "appear") +
    Entry("{do_message_record}", "record{space}") + Entry("{do_message_change}", "change{space}") +
    Entry("{do_message_add}", "append{space}") +
    Entry("{do_message_say}", "say message", {"P0", "it reads: {message}"}) +
    Entry("{do_message_delete}", "delete message", {"P0", "deleted: {message}"}) +
    Entry("{do_message_record_destination_name}", "to{space}") +
    Entry("{do_message_change_destination_name}", "retarget{space}") +
    Entry("{do_message_delete_destination}", "drop destination", {"P0", "dropped {destination}"}) +
    Entry("{do_message_say_destination}", "tell destination", {"P0", "for {destination}"}) +
    Entry("{do_repeat}", "repeat{space}", {"P0", "you said {repeat}!"}) +
    Entry("{do_repeat_till_sep}", "echo{space}", {"P0", "{repeat}"}) +
    Entry("{do_obey_me}", "obey me") + Entry("{do_obey_x}", "serve{space}") + Entry("{do_free}", "free") +
    Entry("{do_chatlines_change}", "chatlines{space}", {"P0", "now {chatlines}"}) +
    Entry("{do_citnum}", "citnum{space}") + Entry("{do_citname}", "citname{space}") +
    Entry("{do_say_rights_me}", "my rights") + Entry("{do_say_rights_x}", "rights of{space}") +
    Entry("{do_enter_caretakermode}", "caretaker on") + Entry("{do_exit_caretakermode}", "caretaker off") +
    Entry("{do_give_build}", "give build{space}") + Entry("{do_take_build}", "take build{space}") +
    Entry("{do_give_speak}", "give speak{space}") +
    Entry("{do_trivia_load}", "trivia load{space}") + Entry("{do_trivia_start}", "trivia start") +
    Entry("{do_trivia_stop}", "trivia stop") + Entry("{do_trivia_pause}", "trivia pause") +
    Entry("{do_download}", "download{space}") + Entry("{do_avatar}", "avatar{space}") +
    Entry("{do_gesture}", "gesture{space}", {"P0", "gesture {gesture}"}) +
    Entry("{do_errorcode}", "errorcode", {"P0", "{error_number}: {error_code}"}) +
    Entry("{do_kill_text}", "kill text") + Entry("{do_dice}", "dice", {"P0", "thrown: {dice}"}) +
    Entry("{do_dice}", "roll", {"P0", "rolled"});

// Expected answers quote these words: CANTDO appears as "cannot", and DEPARTUREWHISPER turns into
// "Bye Bob" once {p} has become the name. The two RIGHTSIS lines give the sentences for a
// bracketed and a quoted name.
const char* kWords =
    "CANTDO=cannot\r\nISPEAKLANGUAGE=test\r\nDEPARTUREWHISPER=Bye {p}\r\nASKYOURBOSS=ask my boss\r\n"
    "RIGHTSISBOT={citname} is a bot\r\nRIGHTSISTOURIST={citname} is a tourist\r\nNothing=nothing\r\n";

// Every test starts with two bots and five people near the first bot. Olivia speaks as the owner,
// Ann and Bob are citizens without standing, and the names in quotes and in brackets, both with
// citizen number 0, stand for a tourist and a bot.
class ChatActionsTest : public qvtest::ChatBotTest {
 protected:
  ChatActionsTest() {
    UseDialect(kDialogue + "[Define]\r\nbot=a program\r\n", kWords);
    MakeBot(0, "Guide");
    MakeBot(1, "Host");
    central_.SetReservedPath(dir_.File("reserved") + "/");
    // The second argument is the session and the last the citizen number. Both return as literals
    // in the tests, for example "13=Bob" in a whisper or 3003 in a look-up, so renumbering
    // somebody here breaks those expectations.
    Arrive(Bot(), 11, "Ann", 2002);
    Arrive(Bot(), 12, "Olivia", 1001);
    Arrive(Bot(), 13, "Bob", 3003);
    Arrive(Bot(), 14, "\"Tom\"", 0);
    Arrive(Bot(), 15, "[Robo]", 0);
  }

  // What the line left: the say buffer, then "[w session=name,text]" per whisper.
  std::string Answer(int session, int chatType, const std::string& speaker, const std::string& text) {
    TqvRoBot& bot = Bot();
    // Both buffers are emptied before the line is heard, so nothing left by an earlier step or by
    // direct calls in a test can slip into this answer.
    bot.Output->SayBuffer.clear();
    bot.Output->WhisperBuffer.Clear();
    Hear(session, chatType, speaker, text);
    std::string out = Said(bot);
    // Whispers are put behind the spoken text in the same string, so one comparison checks the
    // words and the route. An answer sent the wrong way fails even if its text is right: "P1" is
    // not "[w 11=Ann,P1]".
    for (const std::string& w : Whispered(bot)) out += "[w " + w + "]";
    bot.Output->SayBuffer.clear();
    bot.Output->WhisperBuffer.Clear();
    return out;
  }
  std::string Ann(const std::string& text) { return Answer(11, 0, "Ann", text); }
  std::string Owner(const std::string& text) { return Answer(12, 0, "Olivia", text); }
  // A line of the database inbox; its answers go to the report list, which the bot may use unseen.
  std::string Db(const std::string& text) {
    // The list is emptied before and after, as in Answer, so the result holds the reports of this
    // line alone. A report carries a prefix, which is why "P1" is expected as "#1,Answer,P1".
    Bot().ReportList.Clear();
    Hear(0, -4, "DB", text);
    std::string out;
    for (int i = 0; i < Bot().ReportList.Count(); ++i) out += Bot().ReportList[i];
    Bot().ReportList.Clear();
    return out;
  }

  // The central's waiting citizen look-ups: "purpose name/number session speaker".
  std::vector<std::string> Lookups() {
    std::vector<std::string> out;
    // Reading the look-ups also uses them up: each turn copies the head's fields, then takes the
    // head and the pending request, until there is no head. A second call without new commands
    // gives an empty list, and tests rely on that to start afresh.
    while (TqvCitnumRequest* r = central_.CitizenQueueHead()) {
      // Owner names are asked for whenever an unknown speaker is heard.
      if (r->Purpose != "login_owner")
        out.push_back(r->Purpose + " " + (r->IsByNumber() ? std::to_string(r->Citizen) : r->Name) + " " +
                    std::to_string(r->ExtraValue) + " " + r->ExtraText);
      central_.TakeCitizenQueueHead(0);
      central_.TakePendingCitizenRequest();
    }
    return out;
  }

  // The register's result is dereferenced at once, so the session must belong to somebody who has
  // arrived in "Demo".
  std::string Key(int session) { return GetAvatarKey(*Bot().Avatars->FindBySession(session, "Demo")); }
};

using Strings = std::vector<std::string>;

// ---- the conventions -----------------------------------------------------------------------------

TEST_F(ChatActionsTest, TheSixtyWordsOfTheseFamiliesComeFirstInTheirOrder) {
  const Strings expected = {
      "{do_chatting_on}", "{do_chatting_off}", "{do_avatar_click_on}", "{do_avatar_click_off}",
      "{do_listen_to_all}", "{do_listen_to_boss}", "{do_define}", "{do_change_language}", "{do_vanish}",
      "{do_materialise}", "{do_message_record}", "{do_message_change}", "{do_message_add}", "{do_message_say}",
      "{do_message_delete}", "{do_message_record_destination_name}", "{do_message_change_destination_name}",
      "{do_message_delete_destination}", "{do_message_say_destination}", "{do_repeat}", "{do_repeat_till_sep}",
      "{do_obey_me}", "{do_obey_x}", "{do_free}", "{do_chatlines_change}", "{do_citnum}", "{do_citname}",
      "{do_say_rights_me}", "{do_say_rights_x}", "{do_enter_caretakermode}", "{do_exit_caretakermode}",
      "{do_give_bots}", "{do_take_bots}", "{do_give_build}", "{do_take_build}", "{do_give_eject}",
      "{do_take_eject}", "{do_give_eminentdomain}", "{do_take_eminentdomain}", "{do_give_enter}",
      "{do_take_enter}", "{do_give_publicspeaker}", "{do_take_publicspeaker}", "{do_give_speak}",
      "{do_take_speak}", "{do_give_specialobjects}", "{do_take_specialobjects}", "{do_give_specialcommands}",
      "{do_take_specialcommands}", "{do_trivia_load}", "{do_trivia_start}", "{do_trivia_stop}",
      "{do_trivia_pause}", "{do_trivia_status}", "{do_download}", "{do_avatar}", "{do_gesture}",
      "{do_errorcode}", "{do_kill_text}", "{do_dice}"};
  const Strings& words = ChatActions().Words();
  // This has to stop the test when it fails, since the next line steps 60 entries into the list.
  // Words after the sixtieth are not compared, so further actions may be appended but not inserted
  // before them.
  ASSERT_GE(words.size(), expected.size());
  EXPECT_EQ(Strings(words.begin(), words.begin() + 60), expected);
}

TEST_F(ChatActionsTest, ArgumentFormsCutSentencesAndReadNumberWords) {
  // The cut falls at the first sentence sign and outer blanks are dropped, so " here, and more"
  // leaves "here". A sign in first place leaves nothing, and the single byte BF counts as a sign
  // as well.
  EXPECT_EQ(SentenceCut(" here, and more"), "here");
  EXPECT_EQ(SentenceCut("here."), "here");
  EXPECT_EQ(SentenceCut(", here"), "");
  EXPECT_EQ(SentenceCut("que\xBF pasa"), "que");
  struct Case {
    const char* text;
    bool ok;
    double value;
    const char* rest;
  } cases[] = {
      {"12.5m 3", true, 12.5, "3"},   {"12.5M", true, 12.5, ""},  {"12.5", true, 12.5, ""},
      {"12.5km 3", false, 12.5, "3"}, {"abc 3", false, 0, "3"},   {"\"7m\",2", true, 7, "2"},
  };
  // The word is cut from the text whether or not it is a number: "abc 3" fails and still leaves
  // "3", so a caller can go on with the next word. Quotes and a comma around the word go with it.
  for (const Case& c : cases) {
    std::string rest = c.text;
    double value = 0;
    EXPECT_EQ(CutNumberWord(rest, value), c.ok) << c.text;
    // The value is compared on success alone; the 12.5 in the "12.5km" row is never checked.
    if (c.ok) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
    EXPECT_EQ(rest, c.rest) << c.text;
  }
  EXPECT_EQ(MetresToUnits(12.5), 1250);
  // 1e12 metres would be 1e14 units at a hundred per metre, far above what 32 bits hold, so the
  // result stops at the largest value.
  EXPECT_EQ(MetresToUnits(1e12), INT32_MAX);
  double number = 0;
  EXPECT_TRUE(LeadingNumber("-3 lines", number));
  EXPECT_DOUBLE_EQ(number, -3);
  EXPECT_FALSE(LeadingNumber("lines", number));
}

// A speaker token in the answer outweighs the way the line came: type 2 is whispered back unless
// the answer has "{aloud_speaker}", and type 0 is aloud unless it has "{whisper_speaker}". Types
// -1 to -5 keep their own route, as the -5 row shows with a token that changes nothing, and -7
// gives "quiet" with code 0.
TEST_F(ChatActionsTest, TheRouteOfALaterAnswerFollowsTheLineAndItsAnswer) {
  struct Case {
    int chatType;
    const char* answer;
    const char* word;
    int code;
  } cases[] = {
      {2, "x", "whisper", 1},        {2, "{aloud_speaker}x", "aloud", 2}, {0, "x", "aloud", 2},
      {1, "x", "aloud", 2},          {0, "{whisper_speaker}x", "whisper", 1}, {-1, "x", "bosschat", -1},
      {-2, "x", "botchat", -2},      {-3, "x", "bothear", -3},           {-4, "x", "dbhear", -4},
      {-5, "{whisper_speaker}", "clhear", -5}, {-7, "x", "quiet", 0},
  };
  for (const Case& c : cases) {
    TqvChatLine line;
    line.ChatType = c.chatType;
    line.Answer = c.answer;
    EXPECT_EQ(RouteWordOf(line), c.word) << c.chatType << " " << c.answer;
    EXPECT_EQ(RouteCodeOf(line), c.code) << c.chatType << " " << c.answer;
  }
}

TEST_F(ChatActionsTest, LeavingAFollowedPersonWhispersTheDepartureOnlyToSomebodyElse) {
  TqvRoBot& bot = Bot();
  TqvChatLine line;
  line.Speaker.Key = Key(11);
  // The speaker's universe never matches the bot's here, yet the last step still takes him for the
  // followed person once the key is Bob's. So the key decides.
  line.Speaker.Universe = "Elsewhere";
  bot.FollowMotion->Person().CopyFrom(bot.Avatars->FindBySession(13, "Demo"));
  // The person is already set while the mode is 1, which shows that the mode and not the stored
  // person tells whether the bot follows. Mode 2 is following.
  bot.MotionMode = 1;
  ReleaseFollowedPerson(bot, line);
  EXPECT_TRUE(Whispered(bot).empty()) << "not following";
  bot.MotionMode = 2;
  ReleaseFollowedPerson(bot, line);
  EXPECT_EQ(Whispered(bot), Strings{"13=Bob,Bye Bob"});
  // The call adds to the whisper buffer and Bob's goodbye is still in it, so the last check needs
  // it emptied.
  bot.Output->WhisperBuffer.Clear();
  line.Speaker.Key = Key(13);
  ReleaseFollowedPerson(bot, line);
  EXPECT_TRUE(Whispered(bot).empty()) << "the speaker himself";
}

// ---- chat modes, language and visibility ------------------------------------------------------------

TEST_F(ChatActionsTest, ABossBecomesThePartnerOfOneBotOfTheCrewOnly) {
  // The other bot has Olivia as its partner first, so that the later "chat on" has something to
  // take away: a partner belongs to one bot at a time.
  Bot(1).SetChatPartnerKey(Key(12));
  // Ann gets the same P1 as the owner, though nothing changes for her. The answer alone therefore
  // proves nothing, and the partner keys have to be checked after each line.
  EXPECT_EQ(Ann("chat on"), "P1");
  EXPECT_EQ(Bot().ChatPartnerKey(), "") << "no standing, no partner";
  EXPECT_EQ(Bot(1).ChatPartnerKey(), Key(12));
  EXPECT_EQ(Owner("chat on"), "P1");
  EXPECT_EQ(Bot().ChatPartnerKey(), Key(12));
  EXPECT_EQ(Bot(1).ChatPartnerKey(), "");
  EXPECT_EQ(Ann("chat off"), "P1");
  EXPECT_EQ(Bot().ChatPartnerKey(), Key(12));
  Owner("chat off");
  EXPECT_EQ(Bot().ChatPartnerKey(), "");
}

TEST_F(ChatActionsTest, SwitchesForClicksAndHearing) {
  Owner("clicks on");
  EXPECT_TRUE(Bot().Chat->AvatarClickComments);
  Owner("clicks off");
  EXPECT_FALSE(Bot().Chat->AvatarClickComments);
  Owner("hear boss");
  EXPECT_TRUE(Bot().GetLimitedHear());
  // While hearing is limited Ann's line gets no answer and does not lift the limit; it takes the
  // owner's "hear all" below to do that.
  EXPECT_EQ(Ann("hear all"), "") << "Ann is not heard any more";
  Owner("hear all");
  EXPECT_FALSE(Bot().GetLimitedHear());
}

TEST_F(ChatActionsTest, DefinitionsAnswerWithTheWordAndItsMeaning) {
  EXPECT_EQ(Ann("define BOT"), "bot is a program");
  EXPECT_EQ(Ann("meaning bot"), "a program") << "without {defined} the definition alone";
  EXPECT_EQ(Ann("define robot"), "no robot");
  // The argument is put into the answer as plain text. Were its token read, the answer would be
  // whispered and show up here as "[w 11=Ann,...]".
  EXPECT_EQ(Ann("define {whisper_speaker}x"), "no {whisper_speaker}x") << "the word is no token";
  EXPECT_EQ(Ann("define "), "?");
}

TEST_F(ChatActionsTest, AnUnknownLanguageKeepsTheDialect) {
  std::string title;
  // The second dialect repeats kDialogue, so the bot still knows the test commands after the
  // switch. Its own title and ISPEAKLANGUAGE differ, which is how the assertions tell the two
  // apart.
  ASSERT_TRUE(pool_.LoadDialect(dir_.Write("Chat/other.txt", "[Head]\r\nType=Chat\r\n[Common]\r\nTITLE=Other\r\n"
                                                             "ISPEAKLANGUAGE=other\r\n" + kDialogue),
                                title));
  EXPECT_EQ(Owner("speak Klingon"), "?");
  EXPECT_EQ(Bot().Language->GetTitle(), "Test");
  EXPECT_EQ(Owner("speak other"), "I speak other");
  EXPECT_EQ(Bot().Language->GetTitle(), "Other");
}

TEST_F(ChatActionsTest, VanishingLeavesAndComesBackUnseenAndAppearingShowsTheBot) {
  TqvRoBot& bot = Bot();
  // A motion mode other than 0 is set first, so that the reset checked below is visible.
  bot.MotionMode = 1;
  EXPECT_EQ(Owner("vanish"), "P1");
  EXPECT_TRUE(bot.ExpelRequest);
  EXPECT_TRUE(bot.ApplyRequest);
  EXPECT_EQ(bot.TargetState->GetLevel(), 3);
  // The times count in days, so the difference is multiplied by 86400 to give seconds. The bot is
  // due back about one second after it leaves.
  EXPECT_NEAR((bot.ApplyDueTime - VrtNow()) * 86400, 1.0, 0.01);
  EXPECT_EQ(bot.MotionMode, 0);

  // Invisible already: only the target is lowered.
  bot.ExpelRequest = bot.ApplyRequest = false;
  bot.SetVisible(false);
  // The level starts above 3, so the drop is seen even though neither request is raised.
  bot.TargetState->SetLevel(4);
  Owner("vanish");
  EXPECT_FALSE(bot.ExpelRequest);
  EXPECT_FALSE(bot.ApplyRequest);
  EXPECT_EQ(bot.TargetState->GetLevel(), 3);

  bot.StateChangeNeeded = false;
  EXPECT_EQ(Db("appear"), "#1,Answer,P1");
  EXPECT_EQ(bot.TargetState->GetLevel(), 4);
  EXPECT_TRUE(bot.StateChangeNeeded);
}

// ---- the recorded message and repeating ---------------------------------------------------------

TEST_F(ChatActionsTest, TheRecordedMessageIsRecordedChangedAddedToSaidAndDeleted) {
  struct Step {
    const char* line;
    const char* answer;
    const char* text;
  } steps[] = {
      {"say message", "P0", ""},
      {"append hello", "P2", "hello"},                         // nothing recorded yet
      {"append , world", "P1", "hello, world"},               // a sign joins without a blank
      {"append again", "P1", "hello, world again"},
      {"record other", "cannot", "hello, world again"},       // a text exists
      {"change {secret}new", "P1", "{secret}new"},
      {"say message", "it reads: {secret}new", "{secret}new"},  // no token of the text is read
      {"delete message", "deleted: {secret}new", ""},
      {"delete message", "P0", ""},
      {"change ", "P0", ""},
      {"change first", "P2", "first"},
  };
  // The rows share one bot and depend on each other, as each starts with the text the row before
  // left. Adding or changing answers P2 when there was no text and P1 when there was, while
  // "record" refuses to overwrite. Moving a row changes the expected answers of those after it.
  for (const Step& s : steps) {
    EXPECT_EQ(Owner(s.line), s.answer) << s.line;
    EXPECT_EQ(Bot().RecordedMessage->Text, s.text) << s.line;
  }
  // The last row left "first", and "record" refuses while a text exists, so it is emptied here.
  Bot().RecordedMessage->Text.clear();
  EXPECT_EQ(Owner("record "), "P0");
  EXPECT_EQ(Owner("record a note"), "P1");
  EXPECT_EQ(Bot().RecordedMessage->Text, "a note");
}

TEST_F(ChatActionsTest, AMessageCannotGrowWithoutBound) {
  std::string piece(5000, 'x');
  Owner("record " + piece);
  // Joined with a blank the text would be 5000 + 1 + 5000 = 10001 characters; it is cut to 8192.
  Owner("append " + piece);
  EXPECT_EQ(Bot().RecordedMessage->Text.size(), 8192u);
}

TEST_F(ChatActionsTest, AMessageKeptAtItsLimitIsReportedAFewTimesAMinute) {
  // One piece is already longer than 8192, so the first record and each of the 100 appends run
  // into the limit.
  const std::string text(9000, 'x');
  Owner("record " + text);
  for (int i = 0; i < 100; ++i) Owner("append " + text);
  int reports = 0;
  for (const std::string& e : events_) reports += e.find("was cut to 8192 characters") != std::string::npos;
  // At least one report must appear, but 101 cuts may leave no more than five, so a visitor
  // repeating the command cannot fill the log.
  EXPECT_GE(reports, 1);
  EXPECT_LE(reports, 5);
}

TEST_F(ChatActionsTest, ADestinationIsLookedUpForCitizensOnlyAndOnEveryRouteByItsOwnName) {
  // The reference is held over many commands, so the test relies on the bot changing this record
  // in place.
  TqvAvatar& destination = *Bot().RecordedMessage->Destination;
  EXPECT_EQ(Owner("to \"Tom\""), "P1");
  // The answer is P1 all the same, so the empty queue and the empty name are what show that the
  // tourist was turned down.
  EXPECT_TRUE(Lookups().empty()) << "a tourist is never a destination";
  EXPECT_EQ(destination.GetName(), "");
  EXPECT_EQ(Owner("tell destination"), "P0");

  // The same words come by three ways while no destination is set yet. The purpose ends in the
  // route's word, and the session is passed on for the whisper alone; the spoken and database
  // lines give 0.
  EXPECT_EQ(Answer(12, 2, "Olivia", "to Bob"), "[w 12=Olivia,P1]");
  EXPECT_EQ(Owner("to Bob"), "P1");
  EXPECT_EQ(Answer(0, -4, "DB", "to Bob"), "");
  EXPECT_EQ(Lookups(), (Strings{"message_whisper Bob 12 Olivia", "message_aloud Bob 0 Olivia",
                                "message_dbhear Bob 0 DB"}));
  EXPECT_EQ(Owner("to "), "P0");

  // The look-up's answer fills the destination.
  destination.SetName("Bob");
  destination.SetCitizen(3003);
  // With a destination set, "to" answers P2 and asks for nothing; replacing it takes "retarget",
  // which empties the record at once and queues a new look-up.
  EXPECT_EQ(Owner("to Ann"), "P2");
  EXPECT_TRUE(Lookups().empty());
  const std::string bobKey = GetAvatarKey(destination);  // before the command, which may change it
  EXPECT_EQ(Owner("tell destination"), "for Bob " + bobKey);
  EXPECT_EQ(Owner("retarget Ann"), "P1");
  EXPECT_EQ(Lookups(), Strings{"message_aloud Ann 0 Olivia"});
  EXPECT_EQ(destination.GetName(), "");
  EXPECT_EQ(Owner("retarget Ann"), "P2");
  Lookups();
  destination.SetName("Ann");
  destination.SetCitizen(2002);
  const std::string annKey = GetAvatarKey(destination);  // the drop clears the record
  EXPECT_EQ(Owner("drop destination"), "dropped Ann " + annKey);
  EXPECT_EQ(Owner("drop destination"), "P0");
}

TEST_F(ChatActionsTest, RepeatingSaysTheVisitorsWordsAloudWithoutReadingTheirTokens) {
  EXPECT_EQ(Answer(11, 2, "Ann", "repeat {whisper_speaker}hi {n}{secret}"), "you said {whisper_speaker}hi {n}{secret}!");
  // The command is heard even without the blank and an argument, and the placeholder is then
  // filled with nothing.
  EXPECT_EQ(Answer(11, 2, "Ann", "repeat"), "you said !");
  // Unlike "repeat", this form keeps the text up to the first sentence sign, so a line that begins
  // with one gives an empty answer.
  EXPECT_EQ(Ann("echo one. two"), "one");
  EXPECT_EQ(Ann("echo , two"), "");
}

// ---- obedience and look-ups ---------------------------------------------------------------------

TEST_F(ChatActionsTest, ObeyingAppointsABossOnlyWhenTheSpeakerMay) {
  TqvRoBot& bot = Bot();
  int raised = 0;
  // The counter shows which commands report a change of motion: the appointment once, then Bob's
  // two accepted lines, three in all. His refused "obey me now" adds nothing.
  bot.OnMotionChanged = [&](int) { ++raised; };
  EXPECT_EQ(Ann("obey me"), "");
  EXPECT_FALSE(bot.Owners->HasTempBoss());
  EXPECT_EQ(Ann("serve Bob"), "cannot") << "no standing, though Bob is here";
  EXPECT_EQ(Owner("serve Nobody"), "cannot");
  EXPECT_EQ(Owner("serve "), "?");

  // Both values are set beforehand so that the appointment can be seen to clear them.
  bot.SetChatPartnerKey(Key(11));
  bot.JoinHurry = 1;
  // The start of a name is enough: "Bo" finds Bob.
  EXPECT_EQ(Owner("serve Bo"), "P1");
  EXPECT_TRUE(bot.Owners->IsTempBossKey(Key(13)));
  EXPECT_EQ(bot.ChatPartnerKey(), "");
  EXPECT_EQ(bot.JoinHurry, 0);
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(Answer(13, 0, "Bob", "obey me"), "!");
  // Further words after the command make it P0, while the lone full stop in the next line is
  // ignored.
  EXPECT_EQ(Answer(13, 0, "Bob", "obey me now"), "P0");
  EXPECT_EQ(Answer(13, 0, "Bob", "obey me."), "!");
  EXPECT_EQ(raised, 3);
}

TEST_F(ChatActionsTest, FreeingWhispersTheBossGoodbyeAndEndsHisPartnership) {
  TqvRoBot& bot = Bot();
  EXPECT_EQ(Owner("free"), "P0");
  Owner("serve Bob");
  bot.SetChatPartnerKey(Key(13));
  // P1 goes to the owner aloud, and the goodbye goes to session 13, the boss who is let go.
  EXPECT_EQ(Owner("free"), "P1[w 13=Bob,Bye Bob]");
  EXPECT_FALSE(bot.Owners->HasTempBoss());
  EXPECT_EQ(bot.ChatPartnerKey(), "");
}

TEST_F(ChatActionsTest, TheChatLinesLimitIsClampedAndANegativeOneRefused) {
  struct Case {
    const char* line;
    const char* answer;
    int stored;
  } cases[] = {{"chatlines 50", "now 200", 200}, {"chatlines 5000", "now 1000", 1000},
               {"chatlines 300.5, please", "now 300", 300}, {"chatlines -3", "P0", 300},
               {"chatlines many", "P0", 300}, {"chatlines 99999999999999999999", "now 1000", 1000}};
  for (const Case& c : cases) {
    EXPECT_EQ(Owner(c.line), c.answer) << c.line;
    EXPECT_EQ(Bot().GetChatLines(), c.stored) << c.line;
  }
}

TEST_F(ChatActionsTest, CitizenLookUpsAreQueuedWithTheirRoute) {
  // Here the look-up carries the speaker's session on both routes, unlike the destination
  // look-ups, which give 0 for a spoken line.
  EXPECT_EQ(Answer(11, 2, "Ann", "citnum Bob"), "[w 11=Ann,P1]");
  EXPECT_EQ(Ann("citname 3003"), "P1");
  // "citname" needs a number, so a name answers P2 and queues nothing, as the list below shows.
  EXPECT_EQ(Ann("citname Bob"), "P2");
  EXPECT_EQ(Ann("citnum "), "?");
  EXPECT_EQ(Lookups(), (Strings{"say_citattributes_whisper Bob 11 Ann", "say_citattributes_aloud 3003 11 Ann"}));
  // Without a login nothing can be asked, so both commands answer P0 and the queue stays empty.
  Bot().SetLoggedIn(false);
  EXPECT_EQ(Db("citname 3003"), "#1,Answer,P0");
  EXPECT_EQ(Db("citnum Bob"), "#1,Answer,P0");
  EXPECT_TRUE(Lookups().empty());
}

TEST_F(ChatActionsTest, TooManyLookUpsFromChatAreRefusedAndLogged) {
  // Three more than fit are asked for, each under a different name. The queue stops at its limit
  // and each of the three refusals leaves its own log line.
  for (int i = 0; i < kMaxWaitingCitizenLookups + 3; ++i) Ann("citnum Name" + std::to_string(i));
  EXPECT_EQ(central_.CitizenQueueCount(), kMaxWaitingCitizenLookups);
  int logged = 0;
  for (const std::string& e : events_) logged += e.find("look-ups are waiting") != std::string::npos;
  EXPECT_EQ(logged, 3);
}

TEST_F(ChatActionsTest, RightsAreAnsweredNowForKnownPeopleAndLookedUpForOtherCitizens) {
  EXPECT_EQ(Ann("rights of [Robo]"), "[Robo] is a bot");
  EXPECT_EQ(Answer(15, 0, "[Robo]", "my rights"), "ask my boss");
  // The name is found in spite of the small letter, and the answer shows it as the person bears
  // it.
  EXPECT_EQ(Ann("rights of \"tom\""), "\"Tom\" is a tourist");
  EXPECT_EQ(Ann("rights of Carl"), "P1");
  EXPECT_EQ(Answer(11, 2, "Ann", "rights of Carl"), "[w 11=Ann,P1]");
  EXPECT_EQ(Lookups(), (Strings{"say_rights_aloud Carl 11 Ann", "say_rights_whisper Carl 11 Ann"}));
  EXPECT_EQ(Ann("my rights please"), "");
  // With the world's attributes gone, even a tourist standing here cannot be judged, and the
  // answer is P0 instead of a guess.
  Bot().WorldAttributes.Clear();
  EXPECT_EQ(Db("rights of \"Tom\""), "#1,Answer,P0");
}

// ---- caretaker mode and rights grants ---------------------------------------------------------------

TEST_F(ChatActionsTest, RightsAreGivenAndTakenOnlyInCaretakerMode) {
  TqvRoBot& bot = Bot();
  EXPECT_EQ(Owner("caretaker on"), "P3");
  EXPECT_EQ(Owner("give build 12"), "P3");
  // This value makes the bot a caretaker. Before it both commands answer P3; after it granting
  // gives P6 until the mode is switched on.
  bot.WorldAttributes.SetValue("CaretakerCapability", "-1");
  EXPECT_EQ(Owner("give build 12, 34"), "P6") << "the bot is caretaker, yet not in caretaker mode";
  EXPECT_FALSE(bot.WorldAttributesChangeRequested);
  EXPECT_EQ(Owner("caretaker off"), "P2");
  EXPECT_EQ(Owner("caretaker on"), "P1");
  EXPECT_EQ(Owner("caretaker on"), "P4");

  struct Case {
    const char* line;
    const char* answer;
    const char* list;
  } cases[] = {
      {"give build 12, 34", "P1 12, 34", "12,34"},
      {"give build 56 x 78", "P1 56", "12,34,56"},
      {"give build x 9", "P4", "12,34,56"},
      {"give build 9 , 10", "P1 9", "12,34,56,9"},  // the comma then begins an item that is no number
      {"give build *", "P1 *", "*,12,34,56,9"},
      {"take build 34 99 12", "P1 34. P5", "*,12,56,9"},
      {"take build 99", "P5", "*,12,56,9"},
  };
  // The list carries over from row to row. Reading stops at the first item that cannot be used:
  // "56 x 78" grants 56 alone, and "34 99 12" takes 34, finds no 99 and leaves 12 in place. The
  // "*" goes to the front of the list.
  for (const Case& c : cases) {
    EXPECT_EQ(Owner(c.line), c.answer) << c.line;
    EXPECT_EQ(bot.WorldAttributesEdit.Values("BuildRight"), c.list) << c.line;
  }
  EXPECT_TRUE(bot.WorldAttributesChangeRequested);

  // A list that would pass 255 characters stops there.
  std::string many;
  // Thirty-six numbers of six digits, each with a comma, make 252 characters. Adding 7 gives 253
  // and fits; another comma and seven digits would make 261, so the second number is refused with
  // P5.
  for (int i = 100000; i < 100036; ++i) many += std::to_string(i) + ",";
  bot.WorldAttributesEdit.SetValue("SpeakRight", many);
  EXPECT_EQ(Owner("give speak 7 1234567"), "P1 7. P5");
  EXPECT_EQ(Owner("caretaker off"), "P1");
  bot.SetInWorld(false);
  EXPECT_EQ(Db("caretaker on"), "#1,Answer,P2");
  EXPECT_EQ(Db("give build 1"), "#1,Answer,P2");
}

// ---- trivia -----------------------------------------------------------------------------------------

TEST_F(ChatActionsTest, TriviaLoadsOnlyAllowedExistingFilesByTheirExtension) {
  TqvRoBot& bot = Bot();
  central_.SetFileAccessRestricted(true);
  // The script folder is the place the test allows. The file beside it exists too, so its P0 comes
  // from the folder and not from a missing file.
  bot.SetScriptBaseDir(dir_.File("scripts"));
  dir_.Write("scripts/questions.TXT", "*Geo*Paris**Capital of France?\r\n");
  dir_.Write("scripts/trivia.ini", "[Game]\r\n");
  dir_.Write("scripts/notes.doc", "x");
  dir_.Write("outside/questions.txt", "*Geo*Paris**Capital of France?\r\n");
  struct Case {
    const char* line;
    const char* answer;
  } cases[] = {
      {"trivia load ../outside/questions.txt", "P0"},  // exists, but not in an allowed folder
      {"trivia load missing.txt", "P0"},
      {"trivia load ", "P0"},
      {"trivia load notes.doc", "P3"},
      {"trivia load trivia.ini", "P4"},
      {"trivia load questions.TXT", "P1"},  // the conversion starts; its answer comes when it ends
  };
  for (const Case& c : cases) EXPECT_EQ(Owner(c.line), c.answer) << c.line;
  EXPECT_TRUE(bot.Chat->TriviaLoadReplyPending);
  // The load was accepted just before, but its conversion has not ended, so there are still no
  // questions to start with.
  EXPECT_EQ(Owner("trivia start"), "P0") << "no questions";
  EXPECT_EQ(Owner("trivia stop"), "P0");
  EXPECT_EQ(Owner("trivia pause"), "P0");
  bot.SetVisible(false);
  EXPECT_EQ(Db("trivia start"), "#1,Answer,P3");
}

// ---- downloads ----------------------------------------------------------------------------------------

TEST_F(ChatActionsTest, DownloadFileNamesAreCleanedIntoTheDownloadsFolder) {
  struct Case {
    const char* item;
    const char* url;
    const char* name;
  } cases[] = {
      {"www.example.org/a-b.txt", "http://www.example.org/a-b.txt", "a.b.txt"},
      {"example.org/my%20file~1@x.zip", "http://example.org/my%20file~1@x.zip", "my+file.1.x.zip"},
      {"https://h.org/a%2Fb", "https://h.org/a%2Fb", "a%2Fb"},
      {"ftp://h.org/pub/x_y.dat", "ftp://h.org/pub/x_y.dat", "x_y.dat"},
      {"http://h.org/a+b", "http://h.org/a+b", "a+b"},
      {"http://h.org/", "http://h.org/", ""},
      {"http://h.org/..", "http://h.org/..", ""},
      {"http://h.org/%2e", "http://h.org/%2e", ""},
  };
  for (const Case& c : cases) {
    std::string url;
    ASSERT_TRUE(ChatDownloadUrl(c.item, url)) << c.item;
    EXPECT_EQ(url, c.url);
    std::string name = ChatDownloadFileName(url, 3);
    // An empty name in the table means the fallback, built from the local time in seventeen digits
    // and the number passed in. It is used when the cleaned name is empty or made of dots alone,
    // as for "..".
    std::string expected = *c.name ? c.name : "download_" + DateTimeToDigits17(LocalNow()) + "_3";
    EXPECT_EQ(name, expected) << c.item;
  }
  std::string url;
  // Only the refusal is checked. A drive letter is turned down like a foreign scheme, and so is
  // "FILE:" in capitals.
  for (const char* refused : {"file:///etc/passwd", "c:/windows/x.txt", "gopher://h.org/x", "FILE:/x"})
    EXPECT_FALSE(ChatDownloadUrl(refused, url)) << refused;
}

TEST_F(ChatActionsTest, DownloadsAreQueuedWithTheirReplyAndRefusalsAreNotCounted) {
  TqvGetURL& downloads = central_.Downloads();
  // Commas and blanks both separate the items, and two blanks in a row make no empty item. The
  // reply lists the full addresses that were queued.
  EXPECT_EQ(Owner("download www.a.org/1.txt, b.org/2.txt  https://c.org/3.txt"),
            "P1 http://www.a.org/1.txt, http://b.org/2.txt, https://c.org/3.txt");
  EXPECT_EQ(downloads.RequestCount(), 3);
  EXPECT_EQ(Owner("download file:///x.txt"), "P0");
  // A refused item is skipped and the rest still goes ahead. The count rises from 3 to 4 for the
  // one accepted, and its braces come back unread.
  EXPECT_EQ(Owner("download file:///x.txt www.a.org/{secret}"), "P1 http://www.a.org/{secret}");
  EXPECT_EQ(downloads.RequestCount(), 4);
  downloads.SetDisabled(true);
  EXPECT_EQ(Owner("download www.a.org/5.txt"), "P0");
  EXPECT_EQ(downloads.RequestCount(), 4);
}

// ---- the bot's avatar -------------------------------------------------------------------------------

TEST_F(ChatActionsTest, AvatarGesturesAndReasonTexts) {
  TqvRoBot& bot = Bot();
  bot.StateChangeNeeded = false;
  // The word "number" is passed over and the 12 behind it is used. Text without a number, as in
  // "avatar none", answers P0 and leaves the avatar as it was.
  EXPECT_EQ(Owner("avatar number 12"), "P1");
  EXPECT_EQ(bot.AvatarNumber, 12);
  EXPECT_TRUE(bot.StateChangeNeeded);
  EXPECT_EQ(Owner("avatar none"), "P0");
  EXPECT_EQ(bot.AvatarNumber, 12);

  // The sequence runs; the configured one stays for the next start.
  const std::string configured = bot.GestureSequence;
  // Items are pairs of gesture and seconds, tidied in the reply. Nothing from "x 1" onwards is
  // taken, not even the well-formed "9 9".
  EXPECT_EQ(Owner("gesture 5  3, 7 2, x 1, 9 9"), "gesture 5 3,7 2");
  EXPECT_THAT(bot.Motion->GestureNumbers, ElementsAre(5, 7));
  EXPECT_THAT(bot.Motion->GestureSeconds, ElementsAre(3, 2));
  // The seconds may be left out, and the new sequence replaces the running one instead of being
  // added to it.
  EXPECT_EQ(Owner("gesture 4"), "gesture 4");
  EXPECT_THAT(bot.Motion->GestureNumbers, ElementsAre(4));
  EXPECT_EQ(Owner("gesture none"), "P0");
  bot.SetVisible(false);
  // Invisible, nothing is done: the template's own "{gesture}" shows the gesture worn.
  EXPECT_EQ(Db("gesture 6"), "#1,Answer,gesture " + std::to_string(bot.Gesture));
  EXPECT_THAT(bot.Motion->GestureNumbers, ElementsAre(4));
  EXPECT_EQ(bot.GestureSequence, configured);
  bot.SetVisible(true);

  EXPECT_EQ(Owner("errorcode"), "");
  EXPECT_EQ(Owner("errorcode please"), "");
  // The number fills both placeholders here. Without a number the command gives no answer at all.
  EXPECT_EQ(Owner("errorcode 474"), "474: 474");
}

TEST_F(ChatActionsTest, KillTextDropsEveryQueuedTextOfTheScript) {
  TqvRoBot& bot = Bot();
  int done = 0;
  for (int i = 0; i < 3; ++i) {
    auto list = std::make_unique<TqvSayList>();
    list->Add("line");
    // The callback keeps a reference to the local counter, so the lists must be finished before
    // the test returns; the purge at the end does that.
    list->OnDone = [&](TqvSayList&) { ++done; };
    // The bot takes over the list, so from here it is reached through SayLists.
    bot.AddSayList(std::move(list));
  }
  ASSERT_EQ(bot.Output->SayLists.size(), 3u);
  EXPECT_EQ(Owner("kill text"), "P1");
  // The command stops and empties the lists but leaves them in their container. Removing them and
  // calling OnDone wait for PurgeSayLists, which is why the counter is still 0 here and reaches 3
  // after the purge.
  for (const auto& list : bot.Output->SayLists) {
    EXPECT_TRUE(list->IsStopped());
    EXPECT_EQ(list->Count(), 0);
  }
  EXPECT_EQ(done, 0) << "the script hears of it from the output step";
  bot.PurgeSayLists();
  EXPECT_TRUE(bot.Output->SayLists.empty());
  EXPECT_EQ(done, 3);
}

TEST_F(ChatActionsTest, DiceAreThrownOneToTwentyFourAtATime) {
  // The seed makes the throws repeatable, but the checks hold for any throws.
  SetRandomSeed(7);
  std::string one = Ann("dice");
  // A single die is shown without a sum, so the answer is one digit longer than its label. "dice
  // 0" below has the same length, so it throws one die too.
  ASSERT_EQ(one.size(), std::string("thrown: 1").size()) << one;
  EXPECT_GE(one.back(), '1');
  EXPECT_LE(one.back(), '6');
  EXPECT_EQ(Ann("dice 0").size(), one.size());

  // Thirty are asked for and 24 are thrown, which the count of parts below confirms.
  std::string many = Ann("dice 30");
  ASSERT_EQ(many.rfind("thrown: ", 0), 0u);
  std::string values, sum;
  // The part before the separator goes to the fourth argument and the remainder to the third, so
  // "2 + 3 = 5" puts "2 + 3" into values and "5" into sum.
  SplitAtFirst(many.substr(8), " = ", sum, values, 0);
  std::vector<std::string> dice;
  std::string rest = values, die;
  while (!rest.empty()) {
    // The same string is source and remainder, so each turn takes one die off the front. After the
    // last die there is no separator left, the remainder is empty and the loop ends.
    SplitAtFirst(rest, " + ", rest, die, 0);
    dice.push_back(die);
  }
  ASSERT_EQ(dice.size(), 24u) << many;
  int total = 0;
  for (const std::string& d : dice) {
    ASSERT_TRUE(d == "1" || d == "2" || d == "3" || d == "4" || d == "5" || d == "6") << d;
    // The check above admits one digit from 1 to 6, so subtracting '0' gives its value.
    total += d[0] - '0';
  }
  EXPECT_EQ(sum, std::to_string(total));
  // This rule's template is "rolled" without "{dice}", so the throws are added at its end instead
  // of being lost.
  std::string rolled = Ann("roll 2");
  EXPECT_EQ(rolled.rfind("rolled ", 0), 0u) << "appended after a blank";
  EXPECT_NE(rolled.find(" = "), std::string::npos);
}

}  // namespace
}  // namespace chat_actions_test
}  // namespace qv
