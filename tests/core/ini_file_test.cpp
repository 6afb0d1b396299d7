#include "core/ini_file.h"

#include <gtest/gtest.h>

#include "core/string_list.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

const char* kSample =
    "; settings\r\n"
    "[Parameters]\n"
    "Title = \"My Bots\" \n"
    "BotCount=4\r"
    "Flag=yes\r\n"
    "[ Bot1 ]\r\n"
    "Name='Guide'\r\n"
    "Name=Second\r\n"
    "\r\n"
    "[parameters]\r\n"
    "Title=ignored duplicate section\r\n";

TEST(IniFileTest, ProfileStringReadRules) {
  TIniFile ini;
  ini.SetText(kSample);
  EXPECT_EQ(ini.ReadString("PARAMETERS", "title", "x"), "My Bots");
  EXPECT_EQ(ini.ReadInteger("Parameters", "BotCount", 3), 4);
  EXPECT_EQ(ini.ReadInteger("Parameters", "Missing", 3), 3);
  EXPECT_TRUE(ini.ReadBool("Parameters", "Flag", true));  // not an integer: the fallback
  EXPECT_FALSE(ini.ReadBool("Parameters", "Flag", false));
  EXPECT_EQ(ini.ReadString("bot1", "NAME", ""), "Guide");  // first of repeated keys
  EXPECT_FALSE(ini.SectionExists("Bot2"));
  TStringList sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections.CommaText(), "Parameters,Bot1,parameters");
}

TEST(IniFileTest, WritesKeepOrderAndComments) {
  TIniFile ini;
  ini.SetText(kSample);
  ini.WriteString("Parameters", "BotCount", "2");
  ini.WriteString("Bot1", "Owner", "7");
  ini.WriteString("New", "Key", "v");
  ini.DeleteKey("Parameters", "Flag");
  EXPECT_EQ(ini.Text(),
            "; settings\r\n"
            "[Parameters]\r\n"
            "Title = \"My Bots\" \r\n"
            "BotCount=2\r\n"
            "[Bot1]\r\n"
            "Name='Guide'\r\n"
            "Name=Second\r\n"
            "Owner=7\r\n"
            "\r\n"
            "[parameters]\r\n"
            "Title=ignored duplicate section\r\n"
            "[New]\r\n"
            "Key=v\r\n");
}

TEST(IniFileTest, FlushesOnceAndOnlyWhenChanged) {
  qvtest::TempDir dir;
  std::string path = dir.Write("q.ini", "[A]\r\nx=1\r\n");
  TIniFile ini(path);
  EXPECT_FALSE(ini.Modified());
  ini.WriteString("A", "x", "1");
  EXPECT_FALSE(ini.Modified());
  ini.WriteInteger("A", "y", -5);
  ini.WriteBool("A", "z", true);
  EXPECT_EQ(dir.Read("q.ini"), "[A]\r\nx=1\r\n");  // nothing on disk before the flush
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(dir.Read("q.ini"), "[A]\r\nx=1\r\ny=-5\r\nz=1\r\n");
  TIniFile missing(dir.File("none.ini"));
  EXPECT_EQ(missing.ReadString("A", "x", "d"), "d");
  TIniFile bad(dir.File("no/such/dir/x.ini"));
  bad.WriteString("A", "x", "1");
  EXPECT_FALSE(bad.UpdateFile());
}

}  // namespace
}  // namespace qv
