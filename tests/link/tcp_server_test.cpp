#include "link/tcp_server.h"

#include <gtest/gtest.h>

#include "core/cipher.h"
#include "core/exceptions.h"
#include "core/numbers.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

std::string Encipher(const std::string& text) {
  return EncipherText(text, TqvServer::kAccountKey, TqvServer::kAccountMultiplier, TqvServer::kAccountIncrement);
}

TEST(TqvServerAccountsTest, PlainFileLinesAreNormalised) {
  qvtest::TempDir dir;
  // Mixed line ends, blanks everywhere, a third ";" part, lines without "=" or ",".
  const std::string path = dir.Write("Server.txt",
                                     " alice = secret , Bot, Master ; * \r\n"
                                     "bob=*,User ,  Admin;carol,dave;extra;more\n"
                                     "carol\r"
                                     "dave=pw\r\n"
                                     "eve=p;w,User\r\n");
  TqvServer server;
  server.LoadAccounts(path);
  EXPECT_EQ(server.GetAccountFile(), path);
  EXPECT_EQ(Lines(server.Accounts()), (std::vector<std::string>{
                                          "alice=secret,Bot,Master;*",
                                          "bob=*,User,Admin;carol,dave",
                                          "carol=,;",
                                          "dave=pw,;",
                                          "eve=p;w,User;",
                                      }));
  // Normalised lines are not written back by loading.
  EXPECT_EQ(dir.Read("Server.txt").substr(0, 6), " alice");
}

TEST(TqvServerAccountsTest, EncipheredFileReadsWithOneRunningKeyAcrossBlocks) {
  qvtest::TempDir dir;
  std::string text;
  std::vector<std::string> expected;
  // Well over 1,024 bytes, so lines cross the block size.
  for (int i = 0; i < 60; ++i) {
    std::string line = "login" + IntToStr(i) + "=pass\xE9" + IntToStr(i) + ",User,Bot;*";
    text += line + "\r\n";
    expected.push_back(line);
  }
  ASSERT_GT(text.size(), 1024u);
  const std::string path = dir.Write("Server.ENC", Encipher(text));
  TqvServer server;
  server.LoadAccounts(path);
  EXPECT_EQ(Lines(server.Accounts()), expected);
}

TEST(TqvServerAccountsTest, WrittenFilesReadBackAndEncipherOnlyEncNames) {
  qvtest::TempDir dir;
  TStringList lines;
  lines.Add("alice=secret,Bot;*");
  lines.Add("bob=*,User;alice");
  const std::string text = "alice=secret,Bot;*\r\nbob=*,User;alice\r\n";
  const TqvCipherParams p;

  WriteAccountFile(lines, dir.File("a.enc"), p.StartKey, p.Multiplier, p.Increment);
  WriteAccountFile(lines, dir.File("a.txt"), p.StartKey, p.Multiplier, p.Increment);
  EXPECT_EQ(dir.Read("a.enc"), Encipher(text));
  EXPECT_EQ(dir.Read("a.txt"), text);

  TStringList back;
  ASSERT_TRUE(ReadAccountFile(back, dir.File("a.enc"), p.StartKey, p.Multiplier, p.Increment));
  EXPECT_EQ(Lines(back), Lines(lines));
}

TEST(TqvServerAccountsTest, SavingWhereNoFileCanBeMadeThrows) {
  qvtest::TempDir dir;
  dir.Write("taken/x", "");  // a folder where the file should be
  TStringList lines;
  lines.Add("a=b,;");
  EXPECT_THROW(WriteAccountFile(lines, dir.File("taken"), 1, 2, 3), EFCreateError);
}

TEST(TqvServerAccountsTest, MissingFileKeepsTheListButRemembersThePath) {
  qvtest::TempDir dir;
  const std::string path = dir.Write("Server.txt", "alice=secret,Bot;*\r\n");
  TqvServer server;
  server.LoadAccounts(path);
  server.LoadAccounts(dir.File("gone.enc"));
  EXPECT_EQ(server.GetAccountFile(), dir.File("gone.enc"));
  EXPECT_EQ(Lines(server.Accounts()), (std::vector<std::string>{"alice=secret,Bot;*"}));
}

TEST(TqvServerTest, ReconnectSettingsComeBackAsApplied) {
  TqvServer server;
  EXPECT_EQ(server.GetReconnectDelay(), 10);
  server.SetReconnectOn(true);
  server.SetReconnectDelay(-4);
  server.SetReconnectPause(90);
  server.SetReconnectAttempts(3);
  server.SetReconnectCycles(-1);
  EXPECT_TRUE(server.GetReconnectOn());
  EXPECT_EQ(server.GetReconnectDelay(), 0);
  EXPECT_EQ(server.GetReconnectPause(), 90);
  EXPECT_EQ(server.GetReconnectAttempts(), 3);
  EXPECT_EQ(server.GetReconnectCycles(), -1);
}

TEST(TqvServerTest, PortKeepsTheLastPositiveValueAndDisabledOpenStoresNothing) {
  TqvServer server;
  EXPECT_FALSE(server.SetPort(7000));
  server.SetPort(0);
  EXPECT_EQ(server.GetPort(), 7000);
  server.SetDisabled(true);
  EXPECT_FALSE(server.Open(7100));
  EXPECT_EQ(server.GetPort(), 7000);
  EXPECT_FALSE(server.IsActive());
}

}  // namespace
}  // namespace qv
