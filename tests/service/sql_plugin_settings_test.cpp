// The settings reader and our SQL plug-in in the program's plug-ins folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/clock.h"
#include "core/dates.h"
#include "core/ini_file.h"
#include "link/sql_loader.h"
#include "service/service_module.h"
#include "support/temp_dir.h"

namespace qv {
namespace sql_plugin_settings_test {
namespace {

namespace fs = std::filesystem;

// Gives both tests their own program folder with the plug-in in it; the second test opens the
// folder to other writers before the settings are read.
class SqlPluginSettingsTest : public ::testing::Test {
 protected:
  // The clock is pinned before a service module exists, so the result does not depend on the real
  // date.
  SqlPluginSettingsTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    qvtest::CopySourceFolder("examples/demo/Chat", dir_.File("Chat"));
    fs::create_directories(dir_.File("Plugins"));
    ::chmod(dir_.File("Plugins").c_str(), 0755);
    fs::copy_file(QV_SQL_PLUGIN, dir_.File("Plugins/qvDLLSQL.dll"));
    ::chmod(dir_.File("Plugins/qvDLLSQL.dll").c_str(), 0755);
  }
  // The loaded plug-in is state outside the fixture; left loaded, it could make the other test's
  // SqlDllLoaded check see it.
  ~SqlPluginSettingsTest() override { UnloadSqlDll(); }

  std::string FoundVersion() {
    // The settings start out empty, so the version read back must come from this ReadSettings
    // call, and the default shows that nothing was written.
    dir_.Write("qvbot.ini", "");
    TdtmSrvcQvlBot2 m(dir_.Path());
    m.OnEventLog = [this](const std::string& line) { log_.push_back(line); };
    m.ReadSettings();
    TIniFile ini(dir_.File("qvbot.ini"));
    return ini.ReadString("SQL", "qvDLLSQLFoundVersion", "<missing>");
  }

  ManualClock clock_;
  ScopedClock scope_;
  qvtest::TempDir dir_;
  std::vector<std::string> log_;
};

TEST_F(SqlPluginSettingsTest, OurPluginIsFoundInTheRequiredVersionAndLoaded) {
  EXPECT_EQ(FoundVersion(), "1.0 is OK");
  EXPECT_TRUE(SqlDllLoaded());
}

TEST_F(SqlPluginSettingsTest, APluginOthersMayReplaceIsNeverOpened) {
  ::chmod(dir_.File("Plugins").c_str(), 0777);
  // The refusal has to show in the settings, in the load state and in the event log.
  EXPECT_EQ(FoundVersion(), "not found");
  EXPECT_FALSE(SqlDllLoaded());
  bool reported = false;
  for (const std::string& line : log_)
    reported = reported || line.find("others may write the plug-ins folder") != std::string::npos;
  EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace sql_plugin_settings_test
}  // namespace qv
