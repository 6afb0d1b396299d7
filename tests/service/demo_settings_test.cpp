// The demo's settings file (examples/demo/qvbot.ini): the settings reader
// completes it without changing what it says, and its crew comes online in the
// demo's own simulated universe.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bot/robot.h"
#include "core/cipher.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/ini_file.h"
#include "core/location.h"
#include "core/paths.h"
#include "core/string_list.h"
#include "core/text.h"
#include "people/owner_register.h"
#include "platform/aw/sim_driver.h"
#include "platform/aw/sim_universe_file.h"
#include "service/service_module.h"
#include "support/temp_dir.h"

namespace qv {
namespace demo_settings_test {
namespace {

class DemoSettingsTest : public ::testing::Test {
 protected:
  DemoSettingsTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    qvtest::CopySourceFolder("examples/demo", dir_.Path());
    original_ = dir_.Read("qvbot.ini");
  }
  ~DemoSettingsTest() override { module_.reset(); }

  // A value as the settings reader understands it, so equal settings compare equal.
  static std::string Meaning(const std::string& key, const std::string& value) {
    if (key == "PrivilegePassword" || key == "ClientPassword") return ReadStoredPassword(value);
    if (key == "Location") {
      TqvLocation place;
      std::string text = value;
      place.ParseCoords(text);
      return place.FormatCoords();
    }
    if (key == "ScriptBaseDir") return NormalizeDirPath(value);
    return value;
  }

  ManualClock clock_;
  ScopedClock scope_;
  sim::Driver driver_;
  qvtest::TempDir dir_;
  std::string original_;
  std::unique_ptr<TdtmSrvcQvlBot2> module_;
};

TEST_F(DemoSettingsTest, EverySettingOfTheDemoFileKeepsItsMeaning) {
  ASSERT_FALSE(original_.empty());
  module_ = std::make_unique<TdtmSrvcQvlBot2>(dir_.Path());
  module_->OnEventLog = [](const std::string&) {};
  module_->ReadSettings();
  TIniFile before, after(dir_.File("qvbot.ini"));
  before.SetText(original_);
  TStringList sections;
  before.ReadSections(sections);
  int compared = 0;
  for (int s = 0; s < sections.Count(); ++s) {
    TStringList keys;
    before.ReadSection(sections[s], keys);
    for (int k = 0; k < keys.Count(); ++k, ++compared) {
      const std::string& key = keys[k];
      EXPECT_EQ(Meaning(key, after.ReadString(sections[s], key, "<missing>")),
                Meaning(key, before.ReadString(sections[s], key, "")))
          << "[" << sections[s] << "] " << key;
    }
  }
  EXPECT_GT(compared, 40);
  // The plain demo password is now stored enciphered.
  EXPECT_EQ(after.ReadString("Bot1", "PrivilegePassword", ""), EncipherToHex("demo"));
}

// Each comment of the demo file introduces the line after it: a section or a key.
TEST_F(DemoSettingsTest, EveryCommentStaysInFrontOfWhatItIntroduces) {
  module_ = std::make_unique<TdtmSrvcQvlBot2>(dir_.Path());
  module_->OnEventLog = [](const std::string&) {};
  ASSERT_TRUE(module_->ReadSettings());
  // Comment line -> the first line after it that is neither blank nor a comment,
  // cut before "=" (values are written back in their own form).
  auto introduced = [](const std::string& text) {
    TStringList lines;
    lines.SetText(text);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < lines.Count(); ++i) {
      if (!StartsStr(";", lines[i])) continue;
      int next = i + 1;
      while (next < lines.Count() && (Trim(lines[next]).empty() || StartsStr(";", lines[next]))) ++next;
      pairs.emplace_back(lines[i], next < lines.Count() ? lines[next].substr(0, lines[next].find('=')) : "<end>");
    }
    return pairs;
  };
  const auto before = introduced(original_);
  EXPECT_GE(before.size(), 6u);
  EXPECT_EQ(introduced(dir_.Read("qvbot.ini")), before);
}

TEST_F(DemoSettingsTest, TheDemoCrewComesOnlineInTheDemoUniverse) {
  ASSERT_TRUE(sim::LoadUniverseFile(driver_, dir_.File("sim/universe.ini")).empty());
  module_ = std::make_unique<TdtmSrvcQvlBot2>(dir_.Path());
  module_->OnEventLog = [](const std::string&) {};
  ASSERT_TRUE(module_->Start());
  TqvRoBot* guide = module_->Bot(0);
  TqvRoBot* host = module_->Bot(1);
  ASSERT_TRUE(guide && host);
  EXPECT_EQ(guide->BotName, "Guide");
  EXPECT_EQ(host->BotName, "Host");
  EXPECT_EQ(guide->Owners->CountOwners("Demo"), 1);
  TDateTime start = UtcNow();
  while (!(guide->IsVisible() && host->IsVisible()) && (UtcNow() - start) * 86400 < 30)
    clock_.AdvanceMs(module_->RunRound());
  EXPECT_EQ(driver_.VisibleAvatars("Demo", "Park"), std::vector<std::string>{"[Guide]"});
  EXPECT_EQ(driver_.VisibleAvatars("Demo", "Harbour"), std::vector<std::string>{"[Host]"});
  EXPECT_EQ(guide->Log.FileName(), dir_.File("User/Guide/_Logs/Log01Chat.txt"));
  EXPECT_EQ(host->TecLog.FileName(), dir_.File("User/Host/_Logs/Log02Tech.txt"));
  for (const std::string& v : driver_.Violations()) ADD_FAILURE() << "SDK violation: " << v;
}

}  // namespace
}  // namespace demo_settings_test
}  // namespace qv
