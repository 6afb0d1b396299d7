/*
 * Sets up chat bots in memory, feeds them lines and turns what they queued into strings a test can
 * compare. A test loads a dialect into the shared pool, makes bots in slots, puts people into
 * their registers and then lets slot 0 hear a line. The line runs through ProcessChatLine, and its
 * answers are read back from the say buffer, the whisper buffer or the console queue. Messages
 * raised by slot 0 collect in events_ instead. The clock is a manual one, so a minute passes when
 * a test advances it, not while it runs.
 */
#include "dialogue/chat_bot_fixture.h"

#include "bot/bot_records.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/chat_output.h"
#include "people/owner_register.h"

namespace qvtest {

const char* const kOpenWorld = "SpeakRight=*\nEnterRight=*\nAllowCitizenWhisper=-1\nBuildNumber=80\n";

// Members are built in the order the class declares them, so the clock stands and is in scope
// before the pool and the central are made.
ChatBotTest::ChatBotTest() : clock_(qv::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(10, 512) {
  central_.SetPreferencesPath(dir_.File("prefs") + "/");
}

ChatBotTest::~ChatBotTest() {
  // The handler from MakeBot captures this fixture, so it is taken off before the bots are
  // destroyed. Slots that were not used are null.
  for (auto& bot : bots_)
    if (bot) bot->SetOnBotMessage(nullptr);
}

void ChatBotTest::UseDialect(const std::string& sections, const std::string& common) {
  std::string file = dir_.Write("Chat/test.txt", "[Head]\r\nType=Chat\r\n[Common]\r\nTITLE=Test\r\nCANTDO=cannot\r\n"
                                                 "Nobody=nobody\r\nNobodyElse=nobody else\r\nOnlyX=only {x}\r\n"
                                                 "And=and\r\n" + common + "\r\n" + sections);
  std::string title;
  // A fatal assertion leaves this function only; the test that called it goes on.
  ASSERT_TRUE(pool_.LoadDialect(file, title));
}

qv::TqvRoBot& ChatBotTest::MakeBot(int slot, const std::string& name, const std::string& attributes) {
  // The slot must be 0 to 2. Filling a used slot destroys the bot in it, and references to that
  // bot end there.
  bots_[slot] = std::make_unique<qv::TqvRoBot>(slot, nullptr, &central_, &pool_);
  qv::TqvRoBot& bot = *bots_[slot];
  bot.SetBotName(name);
  bot.SetUniverseName("Demo");
  bot.Owners->SetOwner(1001, "", "Olivia", "Demo");
  bot.TargetState->SetWorld("Park");
  bot.TargetState->SetLevel(4);
  bot.SdkInstance = 100 + slot;
  bot.SessionNumber = 900 + slot;
  bot.SetLoggedIn(true);
  bot.SetInWorld(true);
  bot.SetVisible(true);
  bot.LoggedInUniverse = "Demo";
  bot.CurrentWorld = "Park";
  bot.WorldAttributes.SetText(attributes);
  if (slot == 0) {
    bot.SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string& speaker,
                               int category, qv::TDateTime) {
      events_.push_back(qv::IntToStr(category) + " " + speaker + "|" + text);
    });
  }
  return bot;
}

qv::TqvAvatar* ChatBotTest::Arrive(qv::TqvRoBot& bot, int session, const std::string& name, int citizen,
                                   int privilege) {
  int previous = 0;
  return bot.Avatars->AddArrival(session, citizen, privilege < 0 ? citizen : privilege, 0, 500, 1000, 2000, 300, 900,
                                 0, 1, 0, name, "Park", "Demo", 0, true, false, previous);
}

void ChatBotTest::Hear(int session, int chatType, const std::string& speaker, const std::string& text) {
  Bot().ProcessChatLine(session, chatType, chatType == 1 ? 1 : 0, text, speaker);
}

std::string ChatBotTest::Said(const qv::TqvRoBot& bot) {
  std::string text = bot.Output->SayBuffer;
  for (char& c : text)
    if (c == '\0') c = '|';
  return text;
}

std::vector<std::string> ChatBotTest::Whispered(const qv::TqvRoBot& bot) {
  std::vector<std::string> lines;
  for (int i = 0; i < bot.Output->WhisperBuffer.Count(); ++i) lines.push_back(bot.Output->WhisperBuffer[i]);
  return lines;
}

std::vector<std::string> ChatBotTest::Consoles(const qv::TqvRoBot& bot) {
  std::vector<std::string> lines;
  for (int i = 0; i < bot.ConsoleQueue.Count(); ++i) {
    auto* m = dynamic_cast<qv::TqvXMessage*>(bot.ConsoleQueue.Objects(i));
    if (!m) continue;
    lines.push_back(qv::IntToStr(m->GetSession()) + " " + m->GetName() + ": " + m->GetText() + " #" +
                    qv::IntToHex(static_cast<std::uint32_t>(m->GetColour()), 6) + (m->GetBold() ? " bold" : "") +
                    (m->GetItalics() ? " italic" : ""));
  }
  return lines;
}

}  // namespace qvtest
