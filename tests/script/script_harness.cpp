/*
 * Turns lists of script lines into a file on disk and loads it through the script's own loader,
 * with the clock and random seed set before the script is made.
 */
#include "script_harness.h"

#include <gtest/gtest.h>

#include "core/random.h"

namespace qvtest {

FakeBot::FakeBot() : clock_(kFakeBotStartUtc), scopedClock_(clock_) {
  qv::SetRandomSeed(kFakeBotSeed);
  script_ = std::make_unique<qv::TqvActionScript>();
  // The callback keeps this object's address; script_ is declared last, so it is destroyed before
  // Errors, the folder and the clock.
  script_->SetErrorCallback([this](const std::string& line) { Errors.push_back(line); });
}

FakeBot::~FakeBot() = default;

std::string FakeBot::ScriptFile(std::initializer_list<std::string> lines,
                                std::initializer_list<std::string> settings) {
  std::string text = "[Head]\r\nType=Script\r\nVersion=2.0\r\n\r\n[Settings]\r\n";
  for (const std::string& s : settings) text += s + "\r\n";
  text += "\r\n[Script]\r\n";
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

bool FakeBot::Load(const std::string& fileName, const std::string& fileText) {
  Errors.clear();
  return script_->LoadFromFile(folder_.Write(fileName, fileText));
}

bool FakeBot::LoadLines(std::initializer_list<std::string> lines) { return Load("test.txt", ScriptFile(lines)); }

double FakeBot::Num(const std::string& name) const {
  // EXPECT_TRUE records a failure but does not stop the test, so a value is still returned; this
  // one is unlikely to match an expected number.
  double value = -12345;
  EXPECT_TRUE(script_->GetNumValue(name, value)) << name;
  return value;
}

std::string FakeBot::Text(const std::string& name) const {
  std::string value = "<missing>";
  EXPECT_TRUE(script_->GetAlphaValue(name, value)) << name;
  return value;
}

}  // namespace qvtest
