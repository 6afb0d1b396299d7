/*
 * Builds a bot with its central, dialect pool and temporary folder around a manual clock, and
 * drives the bot's script for tests. Script lines are wrapped into a file, loaded and started, and
 * then run by slices or ticks, while callbacks set at construction collect errors and the index of
 * each line run. Slice leaves the clock where it is, whereas Tick advances it, so a test decides
 * when a wait ends.
 */
#include "script_bot.h"

#include <gtest/gtest.h>

#include "core/random.h"
#include "script/script_host.h"

namespace qvtest {

ScriptBot::ScriptBot() : clock_(kScriptBotStartUtc), scope_(clock_), central_(7, 512) {
  // A fixed seed makes random choices repeat from one test run to the next.
  qv::SetRandomSeed(4242);
  CopySourceFolder("examples/demo/Chat", folder_.File("Chat"));
  std::string title;
  EXPECT_TRUE(pool_.LoadDialect(folder_.File("Chat/dialog0.txt"), title));
  bot_ = std::make_unique<qv::TqvRoBot>(0, nullptr, &central_, &pool_);
  bot_->SetScriptBaseDir(folder_.Path());
  bot_->SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string&,
                               int category, qv::TDateTime) {
    if (category == 20) Errors.push_back(text);
    if (category == 19) CaughtErrors.push_back(text);
  });
  bot_->OnScriptState = [this](int) {
    if (Script().Running) Trace.push_back(Script().LineBeingRun());
  };
  central_.OnTrace = [this](const std::string& text) { CentralTrace.push_back(text); };
}

ScriptBot::~ScriptBot() = default;

bool ScriptBot::Load(const std::string& fileName, std::initializer_list<std::string> lines,
                     std::initializer_list<std::string> settings) {
  return Load(fileName, std::vector<std::string>(lines), std::vector<std::string>(settings));
}

bool ScriptBot::Load(const std::string& fileName, const std::vector<std::string>& lines,
                     const std::vector<std::string>& settings) {
  std::string text = "[Head]\r\nType=Script\r\nVersion=2.0\r\n\r\n[Settings]\r\n";
  for (const std::string& s : settings) text += s + "\r\n";
  text += "\r\n[Script]\r\n";
  for (const std::string& l : lines) text += l + "\r\n";
  // Cleared before loading, so errors reported by the load itself stay visible.
  Errors.clear();
  Trace.clear();
  return bot_->LoadScript(folder_.Write(fileName, text));
}

void ScriptBot::Run(std::initializer_list<std::string> lines) { RunLines(std::vector<std::string>(lines)); }

void ScriptBot::RunLines(const std::vector<std::string>& lines) {
  // A failed ASSERT leaves only this function; the caller still goes on to its slice.
  ASSERT_TRUE(Load("test.txt", lines));
  ASSERT_TRUE(bot_->StartScript());
  Trace.clear();
}

void ScriptBot::Slice() {
  bot_->DoActionScript();
  bot_->DrainScriptEvents();
}

void ScriptBot::Tick() {
  bot_->Tick();
  clock_.AdvanceMs(512);
}

void ScriptBot::Raise(int eventId, const std::string& text) {
  // The handler runs inside PlayScript, so the event fields must be filled first.
  Script().EventResult = 0;
  Script().EventText = text;
  Script().EventType = eventId;
  bot_->PlayScript(eventId);
}

double ScriptBot::Num(const std::string& name) const {
  double value = -12345;
  EXPECT_TRUE(bot_->ActionScript->GetNumValue(name, value)) << name;
  return value;
}

std::string ScriptBot::Text(const std::string& name) const {
  std::string value = "<missing>";
  EXPECT_TRUE(bot_->ActionScript->GetAlphaValue(name, value)) << name;
  return value;
}

std::vector<int> Distinct(const std::vector<int>& trace) {
  std::vector<int> out;
  for (int line : trace)
    if (out.empty() || out.back() != line) out.push_back(line);
  return out;
}

}  // namespace qvtest
