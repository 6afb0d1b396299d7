// Chat and messages: saying, whispering, broadcasting, console messages,
// botgrams, and the transcript that records them.
#include <gmock/gmock.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "aw_fixture.h"

namespace awtest {
namespace aw_chat_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Flattens the transcript so a test can compare it with plain strings. The target and the text are
// left out when empty: an entry is "ENTER [Guide]", while a whisper is "WHISPER Vic -> [Guide]:
// psst".
std::vector<std::string> Lines(const std::vector<sim::TranscriptEntry>& transcript) {
  // The numeric value of the entry's kind is used directly as the index, so the order here has to
  // follow the enum's, and a new kind needs its name at the matching place.
  static const char* const kKinds[] = {"ENTER",   "LEAVE",   "SAY", "BROADCAST",
                                       "WHISPER", "CONSOLE", "URL", "EJECT"};
  std::vector<std::string> lines;
  for (const sim::TranscriptEntry& e : transcript) {
    std::string line = std::string(kKinds[static_cast<int>(e.kind)]) + " " + e.actor;
    if (!e.target.empty()) line += " -> " + e.target;
    if (!e.text.empty()) line += ": " + e.text;
    lines.push_back(line);
  }
  return lines;
}

TEST_F(AwTest, TwoBotsInAWorldHearEachOthersChatButNotTheirOwn) {
  Start();
  int guide = Bot(5, "Guide", "Park", true);
  // Host never sends a state change, so it stays invisible. It still hears and is heard, but the
  // transcript expected below has no ENTER line for it.
  int host = Bot(6, "Host", "Park", false);
  int away = Bot(6, "Away", "Lake", true);
  ClearHeard();

  ASSERT_EQ(aw_instance_set(guide), 0);
  ASSERT_EQ(aw_say("Hello there"), 0);
  ASSERT_EQ(aw_instance_set(host), 0);
  // The hex escape ends at the t, which is no hex digit, so the text holds two single E9 bytes
  // around a t. They have to come through unaltered.
  ASSERT_EQ(aw_say("Hi \xE9t\xE9"), 0);
  EXPECT_THAT(Trace(guide), IsEmpty()) << "nothing arrives outside aw_wait";
  Wait();

  // One event each: the other bot's line. A bot that heard its own line as well would show two.
  ASSERT_THAT(Trace(guide), ElementsAre("event 6"));
  ASSERT_THAT(Trace(host), ElementsAre("event 6"));
  EXPECT_THAT(Trace(away), IsEmpty());
  Heard toGuide = HeardBy(guide)[0];
  EXPECT_EQ(toGuide.Text(AW_AVATAR_NAME), "[Host]");
  EXPECT_EQ(toGuide.Int(AW_CHAT_SESSION), SessionOf(host));
  EXPECT_EQ(toGuide.Text(AW_CHAT_MESSAGE), "Hi \xE9t\xE9");
  EXPECT_EQ(toGuide.Int(AW_CHAT_TYPE), 0);
  Heard toHost = HeardBy(host)[0];
  EXPECT_EQ(toHost.Text(AW_AVATAR_NAME), "[Guide]");
  EXPECT_EQ(toHost.Int(AW_CHAT_SESSION), SessionOf(guide));
  EXPECT_EQ(toHost.Text(AW_CHAT_MESSAGE), "Hello there");

  std::vector<sim::TranscriptEntry> transcript = driver.Transcript("Home", "Park");
  EXPECT_THAT(Lines(transcript),
              ElementsAre("ENTER [Guide]", "SAY [Guide]: Hello there", "SAY [Host]: Hi \xE9t\xE9"));
  // Entry 0 is Guide's ENTER, so entries 1 and 2 are the two lines in the order they were said.
  EXPECT_EQ(transcript[1].actorSession, SessionOf(guide));
  EXPECT_LT(transcript[1].seq, transcript[2].seq);
  // Nothing in this test advances the clock, so the stamp can be compared for equality.
  EXPECT_EQ(transcript[1].time, clock_.UtcNow());
}

TEST_F(AwTest, AVisitorsChatReachesTheBotsByKindAndAWhisperOnlyItsTarget) {
  Start();
  int guide = Bot(5, "Guide", "Park", true);
  int host = Bot(6, "Host", "Park", true);
  // Visit returns a session number, while Bot returns an instance id. That is why vic is compared
  // with AW_CHAT_SESSION as it stands and the bots go through SessionOf.
  int vic = Visit("Park", "Vic");
  // Whatever Vic's entry queued for the bots is delivered here, so that ClearHeard can drop it.
  // Without this Wait it would turn up among the chat events.
  Wait();
  ClearHeard();

  driver.Say(vic, "hello all");
  driver.Broadcast(vic, "attention please");
  driver.Whisper(vic, SessionOf(guide), "psst");
  Wait();

  ASSERT_THAT(Trace(guide), ElementsAre("event 6", "event 6", "event 6"));
  ASSERT_THAT(Trace(host), ElementsAre("event 6", "event 6"));
  // The chat type tells the three ways of speaking apart: 0 for say, 1 for broadcast and 2 for
  // whisper, in the order they were sent above.
  const int types[] = {0, 1, 2};
  const char* texts[] = {"hello all", "attention please", "psst"};
  for (int i = 0; i < 3; ++i) {
    Heard h = HeardBy(guide)[i];
    EXPECT_EQ(h.Int(AW_CHAT_TYPE), types[i]);
    EXPECT_EQ(h.Text(AW_CHAT_MESSAGE), texts[i]);
    EXPECT_EQ(h.Text(AW_AVATAR_NAME), "Vic");
    EXPECT_EQ(h.Int(AW_CHAT_SESSION), vic);
  }
  // Host's second and last event is the broadcast; the whisper to Guide accounts for the one it
  // lacks.
  EXPECT_EQ(HeardBy(host)[1].Int(AW_CHAT_TYPE), 1);
  EXPECT_THAT(Lines(driver.Transcript("Home", "Park")),
              ElementsAre("ENTER [Guide]", "ENTER [Host]", "ENTER Vic", "SAY Vic: hello all",
                          "BROADCAST Vic: attention please", "WHISPER Vic -> [Guide]: psst"));
}

TEST_F(AwTest, ABotsWhisperReachesOnlyItsTarget) {
  Start();
  int guide = Bot(5, "Guide", "Park", true);
  int host = Bot(6, "Host", "Park", true);
  int bystander = Bot(6, "Third", "Park", true);
  int vic = Visit("Park", "Vic");
  Wait();
  // SessionOf also selects the instance it is asked about. Calling it after the aw_instance_set
  // below would make Host the sender of the whispers.
  const int hostSession = SessionOf(host);
  ClearHeard();

  ASSERT_EQ(aw_instance_set(guide), 0);
  ASSERT_EQ(aw_whisper(vic, "for you"), 0);
  ASSERT_EQ(aw_whisper(hostSession, "for the host"), 0);
  Wait();

  // The sender gets no copy of its own whisper.
  EXPECT_THAT(Trace(guide), IsEmpty());
  EXPECT_THAT(Trace(bystander), IsEmpty());
  ASSERT_THAT(Trace(host), ElementsAre("event 6"));
  EXPECT_EQ(HeardBy(host)[0].Int(AW_CHAT_TYPE), 2);
  EXPECT_EQ(HeardBy(host)[0].Text(AW_CHAT_MESSAGE), "for the host");
  // A visitor has no handlers to record its deliveries, so what reached it is read from the
  // driver's inbox.
  std::vector<sim::InboxEntry> inbox = driver.Inbox(vic);
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].kind, sim::InboxKind::Whisper);
  EXPECT_EQ(inbox[0].from, "[Guide]");
  EXPECT_EQ(inbox[0].fromSession, SessionOf(guide));
  EXPECT_EQ(inbox[0].text, "for you");
  // Only the whispers matter here; the transcript also holds the ENTER lines of everybody who came
  // in.
  EXPECT_THAT(Lines(driver.Transcript("Home", "Park")),
              testing::IsSupersetOf(
                  {"WHISPER [Guide] -> Vic: for you", "WHISPER [Guide] -> [Host]: for the host"}));
}

// One way of addressing others, made uniform: call takes the sender's own session and another one,
// and returns the result code. The string serves as the test's name and also picks out "say" in
// the test body.
struct SpeechCase {
  const char* what;
  std::function<int(int own, int other)> call;
};

// googletest finds this by argument lookup and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const SpeechCase& c, std::ostream* os) { *os << c.what; }

class SpeechRefusalTest : public AwTest, public ::testing::WithParamInterface<SpeechCase> {};

// Each call is refused in the same situations, and nothing is heard.
TEST_P(SpeechRefusalTest, NeedsAWorldAndSomeoneElseThere) {
  Start();
  int guide = Bot(5, "Guide", "Park", true);
  int host = Bot(6, "Host", "Park", true);
  // Both sessions are read while the bots are still in the world, because Guide is cut off and
  // then leaves it further down.
  const int own = SessionOf(guide);
  const int other = SessionOf(host);
  ClearHeard();

  ASSERT_EQ(aw_instance_set(guide), 0);
  // aw_say takes no target, so these two checks do not apply to it: the call would succeed and
  // Host would hear it.
  if (std::string(GetParam().what) != "say") {
    EXPECT_EQ(GetParam().call(own, own), AW_RC_NO_SUCH_SESSION) << "to itself";
    EXPECT_EQ(GetParam().call(own, 9999), AW_RC_NO_SUCH_SESSION) << "to nobody";
  }
  // The two states come in this order on purpose. After the disconnect Guide has not yet left the
  // world and the lost connection is reported; only after aw_exit does the answer change to
  // AW_RC_WORLD_NOT_SET.
  driver.Disconnect(guide, AW_RC_CONNECTION_LOST);
  ASSERT_EQ(aw_instance_set(guide), 0);
  EXPECT_EQ(GetParam().call(own, other), AW_RC_NO_CONNECTION) << "suspended";
  ASSERT_EQ(aw_exit(), 0);
  EXPECT_EQ(GetParam().call(own, other), AW_RC_WORLD_NOT_SET) << "out of the world";
  Wait();
  // The one event is Guide's avatar going away. A refused call that had still been delivered would
  // add another.
  EXPECT_THAT(Trace(host), ElementsAre("event 2"));
}

// The last argument names each test after its case. googletest accepts only unique names made of
// letters, digits and underscores, so a new case needs such a string.
INSTANTIATE_TEST_SUITE_P(
    Calls, SpeechRefusalTest,
    ::testing::Values(
        SpeechCase{"say", [](int, int) { return aw_say("hi"); }},
        SpeechCase{"whisper", [](int, int to) { return aw_whisper(to, "hi"); }},
        SpeechCase{"console", [](int, int to) { return aw_console_message(to); }},
        SpeechCase{"url", [](int, int to) { return aw_url_send(to, "http://x.example", ""); }},
        SpeechCase{"click", [](int, int to) { return aw_avatar_click(to); }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(AwTest, ALineLongerThanTheCallersCutIsAViolation) {
  Start();
  int guide = Bot(5, "Guide", "Park", true);
  int host = Bot(6, "Host", "Park", true);
  const int hostSession = SessionOf(host);
  ClearHeard();
  ASSERT_EQ(aw_instance_set(guide), 0);
  // The limit lies between these two calls: 255 characters pass, 256 are refused and not
  // delivered. Host therefore hears one event in all.
  EXPECT_EQ(aw_say(std::string(255, 'a').c_str()), 0);
  EXPECT_EQ(aw_say(std::string(256, 'a').c_str()), AW_RC_STRING_TOO_LONG);
  EXPECT_EQ(aw_whisper(hostSession, std::string(256, 'b').c_str()), AW_RC_STRING_TOO_LONG);
  Wait();
  EXPECT_THAT(Trace(host), ElementsAre("event 6"));
  // TearDown fails on violations still held by the driver, so a test that provokes some on purpose
  // has to take them out itself.
  EXPECT_THAT(driver.TakeViolations(),
              ElementsAre(HasSubstr("aw_say: text of 256"), HasSubstr("aw_whisper: text of 256")));
}

// Loads the attributes that the next aw_console_message sends. They belong to the selected
// instance, so the caller has to call aw_instance_set first.
void SetConsole(int r, int g, int b, bool bold, bool italic, const char* text) {
  aw_int_set(AW_CONSOLE_RED, r);
  aw_int_set(AW_CONSOLE_GREEN, g);
  aw_int_set(AW_CONSOLE_BLUE, b);
  aw_bool_set(AW_CONSOLE_BOLD, bold);
  aw_bool_set(AW_CONSOLE_ITALICS, italic);
  aw_string_set(AW_CONSOLE_MESSAGE, text);
}

TEST_F(AwTest, ACaretakersConsoleMessageGoesToOneAvatarOrToEveryoneElse) {
  Start();
  int guide = Bot(5, "Guide", "Park", true);  // caretaker of Park
  int host = Bot(6, "Host", "Park", true);
  int vic = Visit("Park", "Vic");
  Wait();
  ClearHeard();

  ASSERT_EQ(aw_instance_set(guide), 0);
  SetConsole(255, 128, 0, true, false, "To Vic");
  // A session number addresses one avatar, while the 0 used further down addresses everyone in the
  // world except the sender.
  ASSERT_EQ(aw_console_message(vic), 0);
  SetConsole(1, 2, 3, false, true, "To all");
  ASSERT_EQ(aw_console_message(0), 0);
  Wait();

  EXPECT_THAT(Trace(guide), IsEmpty());
  // Host hears only "To all", because the first message was for Vic alone.
  ASSERT_THAT(Trace(host), ElementsAre("event 29"));
  Heard h = HeardBy(host)[0];
  EXPECT_EQ(h.Int(AW_CONSOLE_RED), 1);
  EXPECT_EQ(h.Int(AW_CONSOLE_GREEN), 2);
  EXPECT_EQ(h.Int(AW_CONSOLE_BLUE), 3);
  EXPECT_EQ(h.Int(AW_CONSOLE_BOLD), 0);
  EXPECT_EQ(h.Int(AW_CONSOLE_ITALICS), 1);
  EXPECT_EQ(h.Text(AW_CONSOLE_MESSAGE), "To all");

  std::vector<sim::InboxEntry> inbox = driver.Inbox(vic);
  ASSERT_EQ(inbox.size(), 2u);
  EXPECT_EQ(inbox[0].kind, sim::InboxKind::Console);
  EXPECT_EQ(inbox[0].text, "To Vic");
  EXPECT_EQ(inbox[0].from, "[Guide]");
  // The second SetConsole has since overwritten the red value with 1. Finding 255 here shows that
  // each inbox entry keeps the values of its own send.
  EXPECT_EQ(inbox[0].attrs.at(AW_CONSOLE_RED).i, 255);
  EXPECT_EQ(inbox[0].attrs.at(AW_CONSOLE_GREEN).i, 128);
  EXPECT_EQ(inbox[0].attrs.at(AW_CONSOLE_BOLD).i, 1);
  EXPECT_EQ(inbox[1].text, "To all");
  EXPECT_THAT(Lines(driver.Transcript("Home", "Park")),
              testing::IsSupersetOf({"CONSOLE [Guide] -> Vic: To Vic", "CONSOLE [Guide]: To all"}));

  // Host is logged in as citizen 6, and the fixture makes only citizen 5 a caretaker of Park. The
  // refusal must reach nobody, so Vic's inbox stays at two entries.
  ClearHeard();
  ASSERT_EQ(aw_instance_set(host), 0);
  SetConsole(0, 0, 0, false, false, "Not mine to send");
  EXPECT_EQ(aw_console_message(0), AW_RC_NOT_ALLOWED);
  Wait();
  EXPECT_THAT(Trace(guide), IsEmpty());
  EXPECT_EQ(driver.Inbox(vic).size(), 2u);
}

TEST_F(AwTest, AVisitorsConsoleMessageReachesTheBots) {
  Start();
  int guide = Bot(5, "Guide", "Park", true);
  int host = Bot(6, "Host", "Park", true);
  int vic = Visit("Park", "Vic");
  Wait();
  ClearHeard();
  // The braces hold red, green, blue, bold and italics, so the checks below expect blue 30 and
  // italics 1.
  driver.ConsoleMessage(vic, SessionOf(host), "just you", {10, 20, 30, true, true});
  driver.ConsoleMessage(vic, 0, "everyone");
  Wait();
  // Guide hears only the message sent to session 0, while Host hears that one and its own.
  EXPECT_THAT(Trace(guide), ElementsAre("event 29"));
  ASSERT_THAT(Trace(host), ElementsAre("event 29", "event 29"));
  Heard h = HeardBy(host)[0];
  EXPECT_EQ(h.Text(AW_CONSOLE_MESSAGE), "just you");
  EXPECT_EQ(h.Int(AW_CONSOLE_BLUE), 30);
  EXPECT_EQ(h.Int(AW_CONSOLE_ITALICS), 1);
  EXPECT_EQ(HeardBy(guide)[0].Text(AW_CONSOLE_MESSAGE), "everyone");
}

TEST_F(AwTest, BotgramsAreRecordedForKnownCitizens) {
  Start();
  int guide = Bot(5, "Guide", "Park", false);
  ASSERT_EQ(aw_instance_set(guide), 0);
  aw_int_set(AW_BOTGRAM_TO, 6);
  aw_string_set(AW_BOTGRAM_TEXT, "meet at the lake");
  aw_int_set(AW_BOTGRAM_TYPE, 0);
  EXPECT_EQ(aw_botgram_send(), 0);
  aw_int_set(AW_BOTGRAM_TO, 99);
  // The fixture registers citizens 5 and 6 only, so 99 is unknown, and the refused botgram must
  // leave no record.
  EXPECT_EQ(aw_botgram_send(), AW_RC_NO_SUCH_CITIZEN);

  std::vector<sim::Botgram> botgrams = driver.Botgrams("Home");
  ASSERT_EQ(botgrams.size(), 1u);
  EXPECT_EQ(botgrams[0].fromCitizen, 5);
  // The sender appears here under its plain login name, without the brackets that a bot's avatar
  // name has in chat.
  EXPECT_EQ(botgrams[0].fromName, "Guide");
  EXPECT_EQ(botgrams[0].to, 6);
  EXPECT_EQ(botgrams[0].type, 0);
  EXPECT_EQ(botgrams[0].text, "meet at the lake");
  // The attribute has been 99 since the second send, so reading 6 shows that the call log keeps
  // the values as they were at the time of each call.
  EXPECT_EQ(driver.Calls("aw_botgram_send")[0].attrs.at(AW_BOTGRAM_TO).i, 6);
}

// What a probing handler read of the chat and avatar attributes, carried or not.
struct Probed {
  int instance = 0;
  int event = 0;
  std::string name;
  std::string message;
  int x = 0;
  int chatType = 0;
  // Lets EXPECT_EQ compare whole vectors of readings, every field included.
  bool operator==(const Probed&) const = default;
};
// The handlers are plain functions without arguments or context, so they leave their readings
// here. The test empties it before each send.
std::vector<Probed> g_probed;

void PrintTo(const Probed& p, std::ostream* os) {
  *os << "instance " << p.instance << " event " << p.event << " " << p.name << " \"" << p.message << "\" x "
      << p.x << " type " << p.chatType;
}

// Reads the same four attributes whatever the event is. The ones the delivery does not carry come
// back empty or 0, and each such read is noted as a violation. The event is a template argument
// because the handler is not told it.
template <int Event>
void Probe() {
  // A braced list is evaluated from left to right, so the violations arise in a fixed order: name,
  // message, x, type. The expected lists in the test rely on that.
  g_probed.push_back({aw_instance(), Event, aw_string(AW_AVATAR_NAME), aw_string(AW_CHAT_MESSAGE),
                      aw_int(AW_AVATAR_X), aw_int(AW_CHAT_TYPE)});
}

TEST_F(AwTest, EveryDeliveryCarriesOnlyTheAttributesOfItsOwnSend) {
  Start();
  int guide = Bot(5, "Guide", "Park", true);
  int host = Bot(6, "Host", "Park", true);
  int vic = Visit("Park", "Vic");
  int zoe = Visit("Park", "Zoe");
  Wait();
  // These take the place of the fixture's recording handlers for both events, so Trace and HeardBy
  // would show nothing for them from here on.
  ASSERT_EQ(aw_event_set(AW_EVENT_CHAT, Probe<AW_EVENT_CHAT>), 0);
  ASSERT_EQ(aw_event_set(AW_EVENT_AVATAR_CHANGE, Probe<AW_EVENT_AVATAR_CHANGE>), 0);
  // Longer than the inline buffer of the common std::string implementations, so its characters
  // live on the heap, unlike those of the short "ok" sent later.
  const std::string longLine = "a line long enough to be kept apart from its attribute entry";
  const std::string chatLacks = "aw_int(189): not carried by event 6";
  // Same order as the reads in Probe: the message first, then the chat type.
  const std::string moveLacks[] = {"aw_string(202): not carried by event 1", "aw_int(226): not carried by event 1"};

  struct Send {
    const char* what;
    std::function<void()> send;
    // The readings expected, in delivery order; the violations expected are worked out from the
    // same list.
    std::vector<Probed> heard;
  };
  // Each send waits for the previous one's deliveries to be made and let go.
  const Send sends[] = {
      {"a visitor says a long line", [&] { driver.Say(vic, longLine); },
       {{guide, AW_EVENT_CHAT, "Vic", longLine, 0, 0}, {host, AW_EVENT_CHAT, "Vic", longLine, 0, 0}}},
      {"a visitor moves", [&] { driver.Move(zoe, 300, 0, 400, 90); },
       {{guide, AW_EVENT_AVATAR_CHANGE, "Zoe", "", 300, 0}, {host, AW_EVENT_AVATAR_CHANGE, "Zoe", "", 300, 0}}},
      {"a bot says a short line",
       [&] {
         // An ASSERT needs a function returning void and leaves only this lambda when it fails.
         // Host is the speaker, so only Guide is expected to hear the line.
         ASSERT_EQ(aw_instance_set(host), 0);
         ASSERT_EQ(aw_say("ok"), 0);
       },
       {{guide, AW_EVENT_CHAT, "[Host]", "ok", 0, 0}}},
      {"a visitor broadcasts", [&] { driver.Broadcast(zoe, "hear"); },
       {{guide, AW_EVENT_CHAT, "Zoe", "hear", 0, 1}, {host, AW_EVENT_CHAT, "Zoe", "hear", 0, 1}}},
      {"a visitor moves to the origin", [&] { driver.Move(vic, 0, 0, 0, 0); },
       {{guide, AW_EVENT_AVATAR_CHANGE, "Vic", "", 0, 0}, {host, AW_EVENT_AVATAR_CHANGE, "Vic", "", 0, 0}}},
  };
  // The order of the sends matters. The short lines follow a long one, and the move to the origin
  // follows a move to x 300, so a value left over from an earlier delivery would show up in the
  // readings.
  for (const Send& s : sends) {
    g_probed.clear();
    s.send();
    Wait();
    EXPECT_EQ(g_probed, s.heard) << s.what;
    std::vector<std::string> lacking;
    for (const Probed& p : s.heard) {
      // Each chat heard misses one attribute and each move misses two. A visitor's line heard by
      // both bots gives 2 violations, a move seen by both gives 4, and the line Host says gives 1.
      if (p.event == AW_EVENT_CHAT) {
        lacking.push_back(chatLacks);
      } else {
        lacking.insert(lacking.end(), std::begin(moveLacks), std::end(moveLacks));
      }
    }
    // Taken in every round, so that the next round starts from none and TearDown finds none at the
    // end. The size has to match before the loop below may index.
    std::vector<std::string> violations = driver.TakeViolations();
    ASSERT_EQ(violations.size(), lacking.size()) << s.what;
    for (std::size_t i = 0; i < lacking.size(); ++i) EXPECT_THAT(violations[i], HasSubstr(lacking[i])) << s.what;
  }
}

}  // namespace
}  // namespace aw_chat_test
}  // namespace awtest
