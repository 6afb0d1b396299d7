// The link's account file as a user's editor saves it: a UTF-8 byte-order
// mark is no part of the first login, and a file in another encoding is
// refused whole with the reason, never half read or replaced.
#include <gtest/gtest.h>

#include <string>

#include "core/cipher.h"
#include "core/exceptions.h"
#include "link/tcp_server.h"
#include "support/temp_dir.h"

namespace qv {
namespace account_file_text_test {
namespace {

using namespace std::string_literals;

std::string Encipher(const std::string& text) {
  return EncipherText(text, TqvServer::kAccountKey, TqvServer::kAccountMultiplier, TqvServer::kAccountIncrement);
}

TEST(AccountFileTextTest, TheFirstLoginBehindAUtf8MarkLogsIn) {
  const std::string text = "\xEF\xBB\xBF" "admin=secret,Administrator\r\nbob=pw2,User\r\n";
  qvtest::TempDir dir;
  for (const std::string& path : {dir.Write("Server.txt", text), dir.Write("Server.enc", Encipher(text))}) {
    TqvServer server;
    server.LoadAccounts(path);
    EXPECT_EQ(server.AccountProblem(), "") << path;
    ASSERT_EQ(server.Accounts().Count(), 2) << path;
    for (const char* login : {"admin", "bob"}) {
      std::string name = login, password, roles, watch;
      EXPECT_TRUE(server.FindAccount(name, password, roles, watch)) << path << " " << login;
    }
    std::string password, roles, watch;
    EXPECT_EQ(server.CheckLogin("admin", password, roles, watch), 0) << path;
    EXPECT_EQ(password, "secret");
    EXPECT_EQ(roles, "Administrator");
  }
}

TEST(AccountFileTextTest, AFileThatIsNoTextIsRefusedWithItsReasonAndKept) {
  struct Case {
    std::string name, bytes, problem;
  };
  const Case cases[] = {
      {"Server.txt", "\xFF\xFE" "a\0d\0m\0i\0n\0=\0x\0"s,
       "holds UTF-16 text (byte-order mark FF FE), not single-byte text"},
      {"Server.enc", Encipher("admin=secret,Administrator\r\nbo\0b=pw\r\n"s),
       "holds a NUL byte in line 2, so it is no text"},
      {"Server.txt", "admin\0=x"s, "holds a NUL byte in line 1, so it is no text"},
  };
  for (const Case& c : cases) {
    qvtest::TempDir dir;
    const std::string path = dir.Write(c.name, c.bytes);
    TqvServer server;
    server.LoadAccounts(path);
    EXPECT_EQ(server.AccountProblem(), c.problem) << c.name;
    EXPECT_EQ(server.Accounts().Count(), 0);
    EXPECT_THROW(server.AddAccount("carol", "pw", "User", ""), EFCreateError);
    EXPECT_EQ(dir.Read(c.name), c.bytes);
  }
}

// A first login that itself begins with the bytes of a mark (here behind a
// control character the account's normal form trims) is no mark: the accounts
// written back, plain or enciphered, read again unchanged.
TEST(AccountFileTextTest, AFirstLoginThatBeginsLikeAMarkIsSavedAndReadBackWhole) {
  for (const std::string& first : {"\x1B\xEF\xBB\xBF"s, "\x1B\xFE\xFF" "bob=pw,User"s}) {
    qvtest::TempDir dir;
    TqvServer loaded;
    loaded.LoadAccounts(dir.Write("Server.txt", first + "\r\nann=pw2,User\r\n"));
    ASSERT_EQ(loaded.AccountProblem(), "");
    ASSERT_EQ(loaded.Accounts().Count(), 2);
    for (const char* name : {"Saved.txt", "Saved.enc"}) {
      WriteAccountFile(loaded.Accounts(), dir.File(name), TqvServer::kAccountKey, TqvServer::kAccountMultiplier,
                       TqvServer::kAccountIncrement);
      TqvServer again;
      again.LoadAccounts(dir.File(name));
      EXPECT_EQ(again.AccountProblem(), "") << name;
      ASSERT_EQ(again.Accounts().Count(), 2) << name;
      EXPECT_EQ(again.Accounts()[0], loaded.Accounts()[0]) << name;
      EXPECT_EQ(again.Accounts()[1], "ann=pw2,User;");
    }
  }
}

}  // namespace
}  // namespace account_file_text_test
}  // namespace qv
