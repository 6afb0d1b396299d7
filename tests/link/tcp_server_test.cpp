/*
 * Checks a TqvServer through its public calls, with the peers played by the tests. The account
 * tests load a small file from a temporary folder, change it through the account calls and compare
 * the list in memory with the bytes on disk. The connection tests take a connection from
 * AcceptDetached, feed it bytes with ReceiveText as if a peer had sent them, and watch what comes
 * out of OnReport and OnTrace. A limit is reported within the call that hits it, while traces are
 * handed on by Tick, so checks on traces must tick first. The tests share no state; each builds
 * what it needs.
 */
#include "link/tcp_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/cipher.h"
#include "core/clock.h"
#include "core/exceptions.h"
#include "core/numbers.h"
#include "core/report.h"
#include "core/string_list.h"
#include "link/link_lines.h"
#include "support/temp_dir.h"

namespace qv {
namespace tcp_server_test {
namespace {

// Copies the list into a vector so that one EXPECT_EQ compares count, order and text together and
// prints both sides when they differ.
std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

// Uses the server's own account constants, so a file made here is one that LoadAccounts must be
// able to read.
std::string Encipher(const std::string& text) {
  return EncipherText(text, TqvServer::kAccountKey, TqvServer::kAccountMultiplier, TqvServer::kAccountIncrement);
}

// One OnReport call, kept so that severity and text can be checked after the server call has
// returned.
struct ReportedLine {
  Severity severity;
  std::string text;
};

TEST(TqvServerAccountsTest, PlainFileLinesAreNormalised) {
  qvtest::TempDir dir;
  // Mixed line ends, blanks everywhere, a third ";" part, lines without "=" or ",".
  const std::string path = dir.Write("Server.txt",
                                     " alice = secret , Bot, Master ; * \r\n"
                                     "bob=*,User ,  Admin;carol,dave;extra;more\n"
                                     "carol\r"
                                     "dave=pw\r\n"
                                     "eve=p;w,User\r\n");
  // What loading does to the lines above: CRLF, a lone LF and a lone CR each end a line. Blanks
  // around names and values go, so " alice = secret , Bot, Master ; * " becomes
  // "alice=secret,Bot,Master;*". Bob's line loses "extra" and "more", the parts after the second
  // ";". A bare "carol" gains its separators as "carol=,;". In eve's line the ";" stands before
  // the first comma and so stays part of the password "p;w".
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
    // The byte E9 lies outside ASCII and must come through the cipher and the line splitting
    // unchanged.
    std::string line = "login" + IntToStr(i) + "=pass\xE9" + IntToStr(i) + ",User,Bot;*";
    text += line + "\r\n";
    expected.push_back(line);
  }
  // Ten lines of 26 bytes and fifty of 28 make 1,660 bytes. The line of login37 starts at byte
  // 1,016 and runs across byte 1,024, so a key started afresh at that block would garble it and
  // what follows.
  ASSERT_GT(text.size(), 1024u);
  // The upper-case ending checks that an enciphered file is recognised by its name in any letter
  // case.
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
  // The default parameters have to give the same bytes as the server's account constants, because
  // the result is compared with Encipher further down.
  const TqvCipherParams p;

  // Both calls pass the same cipher parameters; the file name alone decides whether they are
  // applied.
  WriteAccountFile(lines, dir.File("a.enc"), p.StartKey, p.Multiplier, p.Increment);
  WriteAccountFile(lines, dir.File("a.txt"), p.StartKey, p.Multiplier, p.Increment);
  EXPECT_EQ(dir.Read("a.enc"), Encipher(text));
  EXPECT_EQ(dir.Read("a.txt"), text);

  TStringList back;
  // The cipher parameters must be those the file was written with, as nothing else is handed to
  // the reader.
  ASSERT_TRUE(ReadAccountFile(back, dir.File("a.enc"), p.StartKey, p.Multiplier, p.Increment));
  EXPECT_EQ(Lines(back), Lines(lines));
}

TEST(TqvServerAccountsTest, SavingWhereNoFileCanBeMadeThrows) {
  qvtest::TempDir dir;
  dir.Write("taken/x", "");  // a folder where the file should be
  TStringList lines;
  lines.Add("a=b,;");
  // The failure comes as an exception and not as a return value. AddAccount and DeleteAccount let
  // the same type reach their callers, as later tests expect.
  EXPECT_THROW(WriteAccountFile(lines, dir.File("taken"), 1, 2, 3), EFCreateError);
}

TEST(TqvServerAccountsTest, MissingFileKeepsTheListButRemembersThePath) {
  qvtest::TempDir dir;
  const std::string path = dir.Write("Server.txt", "alice=secret,Bot;*\r\n");
  TqvServer server;
  server.LoadAccounts(path);
  // Path and list part ways here: the list still holds the lines of Server.txt, while the path
  // already names the missing file, which is where a later save would go.
  server.LoadAccounts(dir.File("gone.enc"));
  EXPECT_EQ(server.GetAccountFile(), dir.File("gone.enc"));
  EXPECT_EQ(Lines(server.Accounts()), (std::vector<std::string>{"alice=secret,Bot;*"}));
}

TEST(TqvServerTest, ReconnectSettingsComeBackAsApplied) {
  TqvServer server;
  // Ten is the delay of a new server, before any setter has run.
  EXPECT_EQ(server.GetReconnectDelay(), 10);
  server.SetReconnectOn(true);
  // A negative delay is raised to 0, whereas the -1 given for the cycles below is kept as it is.
  // The two setters do not share one rule for negative values.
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
  // The false answer does not mean that 7000 was refused, since GetPort gives it back two lines
  // down. Callers cannot use this result to learn whether the port was stored.
  EXPECT_FALSE(server.SetPort(7000));
  server.SetPort(0);
  EXPECT_EQ(server.GetPort(), 7000);
  server.SetDisabled(true);
  // While the server is disabled, Open returns before it stores its port, so 7100 leaves no mark
  // on GetPort.
  EXPECT_FALSE(server.Open(7100));
  EXPECT_EQ(server.GetPort(), 7000);
  EXPECT_FALSE(server.IsActive());
}

// An administrator's restart with a mistyped port must not leave the
// listener on a port it can never open, out of everyone's reach.
TEST(TqvServerTest, APortPastTheLastOneIsNoPortAndKeepsTheStoredOne) {
  TqvServer server;
  EXPECT_FALSE(server.SetPort(7000));
  // TCP ports end at 65535. A larger number is treated like the 0 in the test before: ignored,
  // with the stored port left alone.
  server.SetPort(70000);
  EXPECT_EQ(server.GetPort(), 7000);
  // 65536 is the first value past the range, so this catches a limit that is off by one.
  server.RestartLater(0, 65536);
  EXPECT_EQ(server.GetPort(), 7000);
  // A usable port is stored by the call itself; GetPort shows it with no Tick in between.
  server.RestartLater(0, 7001);
  EXPECT_EQ(server.GetPort(), 7001);
}

TEST(TqvServerAccountsTest, AccountOperationsSaveAndReadBack) {
  qvtest::TempDir dir;
  TqvServer server;
  // The file does not exist yet. Loading only sets the path and leaves the list empty, and the
  // first successful AddAccount creates the file.
  server.LoadAccounts(dir.File("Server.txt"));
  // The empty password is written as "*", and the blanks around login and roles are dropped before
  // the line is stored.
  EXPECT_TRUE(server.AddAccount(" alice ", "", "Bot, Master", "*"));
  EXPECT_TRUE(server.AddAccount("bob", " pw ", "User", "alice"));
  // Logins are compared without regard to letter case, so ALICE collides with alice.
  EXPECT_FALSE(server.AddAccount("ALICE", "x", "", ""));  // present
  EXPECT_FALSE(server.AddAccount(" ", "x", "", ""));
  // Values an account line cannot hold are refused, not stored broken.
  EXPECT_FALSE(server.AddAccount("a=b", "x", "", ""));
  // A comma ends the password in an account line: "carl=p,w" would read back as password "p" with
  // the role "w".
  EXPECT_FALSE(server.AddAccount("carl", "p,w", "", ""));
  // A line break inside a value would turn one account into two lines, the second one granting
  // "evil" the Master role without a password.
  EXPECT_FALSE(server.AddAccount("carl", "pw\r\nevil=*,Master;*", "", ""));
  EXPECT_EQ(dir.Read("Server.txt"), "alice=*,Bot,Master;*\r\nbob=pw,User;alice\r\n");

  // The login goes in and out: it is searched for in any letter case and comes back as spelled in
  // the list, so "Bob" returns as "bob".
  std::string login = "Bob", password, roles, watch;
  ASSERT_TRUE(server.FindAccount(login, password, roles, watch));
  EXPECT_EQ(login, "bob");
  EXPECT_EQ(password, "pw");
  EXPECT_EQ(roles, "User");
  EXPECT_EQ(watch, "alice");
  login = "alice";
  ASSERT_TRUE(server.FindAccount(login, password, roles, watch));
  EXPECT_EQ(password, "");  // "*" is given as empty

  // Editing rewrites the whole line. The spelling given here replaces the stored one, the empty
  // password becomes "*", and the empty last value clears the old "alice".
  EXPECT_TRUE(server.EditAccount("BOB", "", " Admin ", ""));
  EXPECT_FALSE(server.EditAccount("nobody", "x", "", ""));
  EXPECT_TRUE(server.DeleteAccount(" alice"));
  EXPECT_FALSE(server.DeleteAccount("alice"));
  EXPECT_EQ(dir.Read("Server.txt"), "BOB=*,Admin;\r\n");

  TStringList list;
  server.ListAccounts(list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"BOB:,,BOB=*,Admin;"}));
}

// A file edited by hand may name a login twice: the first line counts, and
// deleting the login must not leave the second one to log in in its place.
TEST(TqvServerAccountsTest, DeletingALoginNamedTwiceInTheFileRemovesBothLines) {
  qvtest::TempDir dir;
  TqvServer server;
  server.LoadAccounts(dir.Write("Server.txt", "guide=gpw,Bot;\r\nbob=pw,User;\r\nGUIDE=other,Administrator;*\r\n"));
  std::string password, roles, watch;
  // Answer 0 means the login is accepted, and the values come from its first line, hence Bot and
  // not Administrator.
  ASSERT_EQ(server.CheckLogin("guide", password, roles, watch), 0);
  EXPECT_EQ(roles, "Bot");
  // If only the first match were removed, GUIDE=other would become the line that counts, and the
  // deleted login would come back as an Administrator.
  EXPECT_TRUE(server.DeleteAccount("Guide"));
  EXPECT_EQ(server.CheckLogin("guide", password, roles, watch), 1);
  EXPECT_EQ(dir.Read("Server.txt"), "bob=pw,User;\r\n");
}

// A login named again further down is shadowed by its first line: each read
// says so once per login, naming the file and the line that counts, never a
// password; a file of many such logins says a few and counts the rest.
TEST(TqvServerAccountsTest, ALoginNamedAgainIsSaidOnceAtEachReadNamingTheLineThatCounts) {
  qvtest::TempDir dir;
  const std::string path = dir.Write("Server.txt",
                                     "ann=pw-ann1,User;\r\n"
                                     "bob=pw-bob1,User;\r\n"
                                     " ANN =pw-ann2,Master;*\r\n"
                                     "\r\n"
                                     "ann=pw-ann3,;\r\n"
                                     "bob=pw-bob2,;\r\n"
                                     "carl=pw-carl,;\r\n");
  TqvServer server;
  std::vector<ReportedLine> reports;
  server.OnReport = [&](Severity severity, const std::string& text) { reports.push_back({severity, text}); };
  // The second pass reads the same file into the same server. What was reported in the first read
  // must not silence the second.
  for (int read = 1; read <= 2; ++read) {
    SCOPED_TRACE(read);
    reports.clear();
    server.LoadAccounts(path);
    ASSERT_EQ(reports.size(), 2u);
    const std::vector<std::vector<std::string>> parts = {{"\"ann\"", "line 1 counts", "line 3"},
                                                         {"\"bob\"", "line 2 counts", "line 6"}};
    for (std::size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i].severity, Severity::Warning);
      EXPECT_NE(reports[i].text.find("\"" + path + "\""), std::string::npos) << reports[i].text;
      for (const std::string& part : parts[i]) EXPECT_NE(reports[i].text.find(part), std::string::npos) << part;
      // Each password in the file starts with "pw-", so this one search finds any of them that
      // slips into a report.
      EXPECT_EQ(reports[i].text.find("pw-"), std::string::npos) << reports[i].text;
    }
    std::string password, roles, watch;
    ASSERT_EQ(server.CheckLogin("ann", password, roles, watch), 0);
    EXPECT_EQ(password, "pw-ann1");
  }

  std::string many;
  // Each login is written twice, so there are five more repeated logins than single reports
  // allowed; these five share one closing line, which makes the count below the limit plus one.
  const int logins = TqvServer::kRepeatedLoginReports + 5;
  for (int i = 0; i < logins; ++i) many += "u" + IntToStr(i) + "=a,;\r\nu" + IntToStr(i) + "=b,;\r\n";
  reports.clear();
  server.LoadAccounts(dir.Write("Many.txt", many));
  ASSERT_EQ(reports.size(), static_cast<std::size_t>(TqvServer::kRepeatedLoginReports) + 1);
  EXPECT_NE(reports.back().text.find("5 more logins"), std::string::npos) << reports.back().text;
}

TEST(TqvServerAccountsTest, CheckLoginAnswers) {
  qvtest::TempDir dir;
  TqvServer server;
  // The three passwords are the cases to tell apart: "*" logs in without a password, an empty one
  // does not log in at all, and "pw" has to be given by the peer.
  server.LoadAccounts(dir.Write("Server.txt", "alice=*,Bot;*\r\nbob=,User;\r\ncarol=pw,User, Master;bob\r\n"));
  struct Row {
    const char* line;
    int answer;
    const char* password;
  };
  // Answer 1 covers an empty, blank or unknown login as well as bob with his empty password. ALICE
  // and " carol " show that letter case and surrounding blanks do not matter.
  for (const Row& row : {Row{"", 1, ""}, Row{"  ", 1, ""}, Row{"zed", 1, ""}, Row{"bob", 1, ""},
                         Row{"ALICE", 0, ""}, Row{" carol ", 0, "pw"}}) {
    // The "?" makes it visible when an accepted login leaves the password unset; for refused
    // logins the value is not checked.
    std::string password = "?", roles, watch;
    EXPECT_EQ(server.CheckLogin(row.line, password, roles, watch), row.answer) << row.line;
    if (row.answer == 0) {
      EXPECT_EQ(password, row.password) << row.line;
    }
  }
  std::string password, roles, watch;
  server.CheckLogin("carol", password, roles, watch);
  EXPECT_EQ(roles, "User,Master");
  EXPECT_EQ(watch, "bob");
}

TEST(TqvServerAccountsTest, AnEncipheredFileOverOneKiBIsWrittenForItsOwnerOnlyAndReadsBackIdentical) {
  qvtest::TempDir dir;
  const std::string path = dir.File("Server.enc");
  std::vector<std::string> expected;
  {
    // This server is gone before the checks below, so what they compare can only have come from
    // the file.
    TqvServer server;
    server.LoadAccounts(path);
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(server.AddAccount("login" + IntToStr(i), "pass\xE9" + IntToStr(i), "User,Bot", "*"));
      expected.push_back("login" + IntToStr(i) + "=pass\xE9" + IntToStr(i) + ",User,Bot;*");
    }
  }
  ASSERT_GT(dir.Read("Server.enc").size(), 1024u);
  EXPECT_EQ(dir.Read("Server.enc").find("login1"), std::string::npos);  // not readable as plain text
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask leaves the permission bits alone; 0600 is read and write for the owner and nothing
  // for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  TqvServer again;
  again.LoadAccounts(path);
  EXPECT_EQ(Lines(again.Accounts()), expected);
  // A file that was readable by others loses that when it is saved again.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  // The deletion serves only to cause a save, which has to set the mode again on a file that
  // already exists.
  again.DeleteAccount("login0");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TqvServerAccountsTest, AFileThatCannotBeReadIsNeverReplaced) {
  qvtest::TempDir dir;
  dir.Write("Server.txt/inside", "x");  // something that cannot be read where the file should be
  TqvServer server;
  server.LoadAccounts(dir.File("Server.txt"));
  // Loading the folder does not throw; the refusal comes with the first change that would have to
  // be saved.
  EXPECT_THROW(server.AddAccount("alice", "pw", "", ""), EFCreateError);
  // The refused account must not stay in memory either, or alice could log in until the next load.
  EXPECT_EQ(server.Accounts().Count(), 0);
  EXPECT_EQ(dir.Read("Server.txt/inside"), "x");
}

// A file the system cannot even look at is not a missing one: it grants no
// login, not even from the list loaded before, and it is never replaced.
TEST(TqvServerAccountsTest, AFileThatCannotBeLookedAtGrantsNothing) {
  qvtest::TempDir dir;
  // The link points to itself, so resolving any path through it fails with "too many levels" and
  // not with "no such file".
  ASSERT_EQ(::symlink("loop", dir.File("loop").c_str()), 0);
  // The problem text is the server's own "cannot be read: " followed by the system's message for
  // the error. The second path fails because a name of 300 characters is longer than common file
  // systems allow.
  struct Case {
    std::string path;
    std::string problem;
  } const cases[] = {
      {dir.File("loop/Server.txt"), "cannot be read: Too many levels of symbolic links"},
      {dir.File(std::string(300, 'x') + "/Server.txt"), "cannot be read: File name too long"},
      // The sibling already handled: there, but unreadable.
      {dir.File("folder.txt"), "is a folder"},
  };
  dir.Write("folder.txt/inside", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TqvServer server;
    // A good file is loaded first, so that an old grant surviving the failed load would show up.
    server.LoadAccounts(dir.Write("Server.txt", "alice=*,Bot;*\r\n"));
    std::string password, roles, watch;
    ASSERT_EQ(server.CheckLogin("alice", password, roles, watch), 0);
    server.LoadAccounts(c.path);
    EXPECT_EQ(server.GetAccountFile(), c.path);
    EXPECT_EQ(server.AccountProblem(), c.problem);
    // This is the difference from a missing file: there the old list stays, here it is emptied.
    EXPECT_EQ(server.Accounts().Count(), 0);
    EXPECT_EQ(server.CheckLogin("alice", password, roles, watch), 1);
    EXPECT_THROW(server.AddAccount("bob", "pw", "", ""), EFCreateError);
  }
  EXPECT_EQ(dir.Read("folder.txt/inside"), "x");
  // Not there at all: the list stands, as before.
  TqvServer server;
  // Server.txt is still there from the loop above, with alice as its only account.
  server.LoadAccounts(dir.File("Server.txt"));
  // A missing parent folder counts as a missing file and not as a problem, so the list and its
  // logins remain.
  server.LoadAccounts(dir.File("none/Server.txt"));
  EXPECT_EQ(server.AccountProblem(), "");
  EXPECT_EQ(Lines(server.Accounts()), (std::vector<std::string>{"alice=*,Bot;*"}));
}

TEST(TqvServerAccountsTest, AChangeThatCannotBeSavedIsUndone) {
  qvtest::TempDir dir;
  TqvServer server;
  server.LoadAccounts(dir.Write("Server.txt", "alice=*,Bot;*\r\n"));
  // The list now belongs to a file in a folder that does not exist.
  server.LoadAccounts(dir.File("missing/Server.txt"));
  // Both changes are made to the list before the save fails, so both have to be taken back: bob is
  // removed again, and alice is put back.
  EXPECT_THROW(server.AddAccount("bob", "pw", "", ""), EFCreateError);
  EXPECT_THROW(server.DeleteAccount("alice"), EFCreateError);
  EXPECT_EQ(Lines(server.Accounts()), (std::vector<std::string>{"alice=*,Bot;*"}));
}

TEST(TqvServerTest, ConnectionTextsSplitBack) {
  struct Row {
    const char* text;
    int socket;
    const char* address;
    const char* host;
    const char* login;
  };
  // The text is a number, a blank, then address, host and login separated by commas. A number that
  // cannot be read gives 0, missing fields give empty strings, and blanks around a field are
  // dropped. The login takes the rest of the text, so "c,d" stays whole.
  for (const Row& row : {Row{"12 10.0.0.1,host.example,alice", 12, "10.0.0.1", "host.example", "alice"},
                         Row{"7 10.0.0.1,,", 7, "10.0.0.1", "", ""},
                         Row{"x 1.2.3.4", 0, "1.2.3.4", "", ""},
                         Row{"", 0, "", "", ""},
                         Row{"5 a , b , c,d", 5, "a", "b", "c,d"}}) {
    int socket = -1;
    std::string address = "?", login = "?", host = "?";
    // Mind the order: the arguments are address, login, host, while the text has the host before
    // the login. All are strings, so swapping two of them would still compile.
    ParseConnectionText(row.text, socket, address, login, host);
    EXPECT_EQ(socket, row.socket) << row.text;
    EXPECT_EQ(address, row.address) << row.text;
    EXPECT_EQ(host, row.host) << row.text;
    EXPECT_EQ(login, row.login) << row.text;
  }
}

TEST(TqvServerTest, WatchListsRolesAndSubscribersOfConnections) {
  qvtest::TempDir dir;
  TqvServer server;
  // The part after ";" is the watch list: ann watches everyone, ben names ann and cid, and cid
  // watches nobody.
  server.LoadAccounts(dir.Write("Server.txt", "ann=*,Bot;*\r\nben=*,Master,User;ann, cid\r\ncid=*,User;\r\n"));
  std::vector<std::string> words;
  // Only detail and word are kept, joined so that a written "hello" appears as
  // "ClientWrite:hello".
  server.OnTrace = [&](const std::string&, const std::string&, const std::string& detail, const std::string& word,
                       TDateTime, const std::string&) { words.push_back(word + ":" + detail); };
  // These accounts have "*" as password, so the login line alone completes the login. The trailing
  // CR is what ends the line.
  for (const char* login : {"ann", "ben", "cid"}) server.ReceiveText(*server.AcceptDetached("10.0.0.9"), std::string(login) + "\r");
  TqvServerClientWinSocket* waiting = server.AcceptDetached("10.0.0.9");
  ASSERT_NE(waiting, nullptr);
  std::string text;
  // The "*" is expanded to the other logins; ann herself is left out.
  server.WatchListOf("ann", text);
  EXPECT_EQ(text, "ben,cid");
  server.WatchListOf("BEN", text);
  EXPECT_EQ(text, "ann,cid");
  // Ann watches cid through her "*", ben by naming him, and both count as watchers.
  server.WatchersOf("cid", text);
  EXPECT_EQ(text, "ann,ben");
  // The waiting connection has no login either, and an empty question must not match it.
  server.WatchersOf("", text);
  EXPECT_EQ(text, "");
  EXPECT_TRUE(server.Watches("ben", "CID"));
  EXPECT_FALSE(server.Watches("cid", "ann"));
  EXPECT_EQ(server.ConnectionRoles("Ben"), "Master,User");
  TStringList list;
  // The role is matched in any letter case. Ben holds User as his second role and cid as his only
  // one, which makes two.
  server.ListConnections("user", list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_NE(list[0].find(",ben"), std::string::npos);
  server.ListConnections("*", list);
  EXPECT_EQ(list.Count(), 3);  // the waiting connection has no login
  // Ben and cid hold the role and ben is left out, so exactly one write, to cid, is expected
  // below.
  EXPECT_TRUE(server.SendToOthersWithRole("User", "ben", "hello"));
  server.Tick();
  EXPECT_EQ(std::count(words.begin(), words.end(), "ClientWrite:hello"), 1);
}

TEST(TqvServerTest, ALimitThatClosesAConnectionIsReportedNamingThePeer) {
  struct Row {
    const char* name;
    std::function<void(TqvServer&)> act;
    std::vector<std::string> parts;  // all in the one report line
  };
  const std::vector<Row> rows = {
      {"a line without end before the login",
       [](TqvServer& s) { s.ReceiveText(*s.AcceptDetached("10.0.0.5"), std::string(70000, 'a')); },
       {"10.0.0.5", "Line longer than 65536 bytes, connection closed"}},
      {"a line without end of a logged-in peer",
       [](TqvServer& s) {
         TqvServerClientWinSocket* c = s.AcceptDetached("10.0.0.7");
         // The login is complete with this line, so the report can name ann besides the address.
         s.ReceiveText(*c, "ann\r");
         s.ReceiveText(*c, std::string(70000, 'a'));
       },
       {"10.0.0.7", "\"ann\"", "Line longer than 65536 bytes"}},
      {"one connection too many waiting for its login",
       [](TqvServer& s) {
         // The loop runs one time more than the limit: with 8 allowed to wait, the ninth
         // connection triggers the report.
         for (int i = 0; i <= TqvServer::kMaxWaitingPerAddress; ++i) s.AcceptDetached("10.0.0.6");
       },
       {"10.0.0.6", "More than 8 connections from 10.0.0.6 wait for their login"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qvtest::TempDir dir;
    TqvServer server;
    server.LoadAccounts(dir.Write("Server.txt", "ann=*,User;\r\n"));
    std::vector<ReportedLine> reports;
    server.OnReport = [&](Severity severity, const std::string& text) { reports.push_back({severity, text}); };
    row.act(server);
    // No Tick has run: the report must come from within the call that hit the limit, and only
    // once.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, Severity::Warning);
    for (const std::string& part : row.parts) EXPECT_NE(reports[0].text.find(part), std::string::npos) << part;
  }
}

TEST(TqvServerTest, ReportsOfLimitsAreHeldBackPastTheBurstAndCountedInTheNext) {
  ManualClock clock(0);
  // Declared before the server, so the manual clock is in place for the server's whole life and is
  // taken away after it.
  ScopedClock scope(clock);
  TqvServer server;
  std::vector<std::string> reports;
  server.OnReport = [&](Severity, const std::string& text) { reports.push_back(text); };
  const int extra = 5;
  for (int i = 0; i < TqvServer::kReportBurst + extra; ++i)
    server.ReceiveText(*server.AcceptDetached("10.0.1." + IntToStr(i)), std::string(70000, 'a'));
  // The peers all have different addresses, so the burst is a limit for the server as a whole and
  // not for each address.
  EXPECT_EQ(reports.size(), static_cast<std::size_t>(TqvServer::kReportBurst));
  // A minute is enough for reports to be let through again; the next one carries the number of
  // those held back, here 5.
  clock.AdvanceSeconds(60);
  server.ReceiveText(*server.AcceptDetached("10.0.2.1"), std::string(70000, 'a'));
  ASSERT_EQ(reports.size(), static_cast<std::size_t>(TqvServer::kReportBurst) + 1);
  EXPECT_NE(reports.back().find("10.0.2.1"), std::string::npos);
  EXPECT_NE(reports.back().find(IntToStr(extra) + " similar lines left out"), std::string::npos) << reports.back();
}

// Peers flooding together: between two ticks all connections read no more
// than the tick's budget, they take turns from the one after the last that
// read, every line arrives once and in order, and the episode is said once.
TEST(TqvServerTest, PeersFloodingTogetherShareTheTicksBudgetInTurnAndLoseNothing) {
  struct Row {
    const char* name;
    int records;
    std::size_t bytes;
    bool answer;                 // the owner answers each line, which takes budget too
    std::vector<int> firstTick;  // the tick that hands on each peer's first line
  };
  constexpr int kPeers = 4;
  constexpr int kLines = 40;  // each line one record (its trace): far over a peer's share of a tick
  // The four peers send 160 lines in all. Twelve records, or 120 bytes at 5 bytes for a line such
  // as "p0-10", cover less than the 40 lines of one peer, so one peer uses up a tick and the next
  // starts in the following one. Answers are records too, so with them a turn takes two ticks and
  // the peers start in ticks 1, 3, 5 and 7.
  const std::vector<Row> rows = {{"records", 12, 1 << 20, false, {1, 2, 3, 4}},
                                 {"bytes", 1 << 20, 120, false, {1, 2, 3, 4}},
                                 {"records, with answers", 12, 1 << 20, true, {1, 3, 5, 7}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ManualClock clock(0);
    ScopedClock scope(clock);
    qvtest::TempDir dir;
    TqvServer server;
    server.LoadAccounts(dir.Write("Server.txt", "p0=*,User;\r\np1=*,User;\r\np2=*,User;\r\np3=*,User;\r\n"));
    std::vector<ReportedLine> reports;
    server.OnReport = [&](Severity severity, const std::string& text) { reports.push_back({severity, text}); };
    std::vector<std::vector<std::string>> read(kPeers);
    int records = 0, answers = 0;
    std::size_t bytes = 0;
    server.OnTrace = [&](const std::string& connection, const std::string&, const std::string& detail,
                         const std::string& word, TDateTime, const std::string& line) {
      // Records and bytes are counted here in the same way as the budget is checked below: one for
      // each call, plus the sizes of detail and line.
      ++records;
      bytes += detail.size() + line.size();
      int handle = 0;
      std::string address, login, host;
      ParseConnectionText(connection, handle, address, login, host);
      if (word == "ClientWrite" && detail == "ok") ++answers;
      // Traces of connections without a login are skipped. The second character of "p0" to "p3" is
      // the index below, so logins must keep this two-character form.
      if (word != "ClientRead" || login.size() != 2) return;
      read[static_cast<std::size_t>(login[1] - '0')].push_back(line);
      // The answer is sent from inside the trace callback, in the middle of a Tick, and has to fit
      // in the same budget.
      if (row.answer) server.SendToLogin(login, "ok");
    };
    std::vector<TqvServerClientWinSocket*> peers;
    for (int p = 0; p < kPeers; ++p) {
      peers.push_back(server.AcceptDetached("10.0.0." + IntToStr(p + 1)));
      server.ReceiveText(*peers.back(), "p" + IntToStr(p) + "\r");
    }
    // These ticks hand on the traces of the logins while the small budget is not yet set, and the
    // loop below drops the lines read, so only the flood is measured.
    server.Tick();
    server.Tick();
    for (auto& lines : read) lines.clear();
    server.SetTickBudget(row.records, row.bytes);
    // Starting at 10 keeps the number at two digits, "p0-10" to "p0-49", so all lines have the
    // same size.
    auto line = [](int p, int n) { return "p" + IntToStr(p) + "-" + IntToStr(10 + n); };
    for (int p = 0; p < kPeers; ++p) {
      std::string flood;
      for (int n = 0; n < kLines; ++n) flood += line(p, n) + "\r";
      server.ReceiveText(*peers[static_cast<std::size_t>(p)], flood);
    }
    // 0 stands for "not started", which works because the ticks below are counted from 1.
    std::vector<int> firstTick(kPeers, 0);
    bool doneBeforeAllStarted = false;
    // The cap only stops a server that never finishes. Even with answers there are 320 records,
    // which at 12 a tick need at least 27 ticks.
    for (int tick = 1; tick <= 100; ++tick) {
      records = 0;
      bytes = 0;
      server.Tick();
      EXPECT_LE(records, row.records) << "tick " << tick;
      EXPECT_LE(bytes, row.bytes) << "tick " << tick;
      for (int p = 0; p < kPeers; ++p)
        if (firstTick[p] == 0 && !read[p].empty()) firstTick[p] = tick;
      const bool allStarted = std::count(firstTick.begin(), firstTick.end(), 0) == 0;
      // Set when one peer has had all its lines read while another has not had its first, which
      // would mean that turns are not taken.
      for (const auto& lines : read) doneBeforeAllStarted |= !allStarted && lines.size() == kLines;
      // A tick without any record means that nothing is left to hand on.
      if (records == 0) break;
    }
    // Each in turn: no peer early in the list holds the others back.
    EXPECT_EQ(firstTick, row.firstTick);
    EXPECT_FALSE(doneBeforeAllStarted);
    for (int p = 0; p < kPeers; ++p) {
      std::vector<std::string> expected;
      for (int n = 0; n < kLines; ++n) expected.push_back(line(p, n));
      // Comparing whole lists catches a lost, doubled or reordered line alike.
      EXPECT_EQ(read[p], expected) << "peer " << p;
    }
    EXPECT_EQ(answers, row.answer ? kPeers * kLines : 0);
    // Many ticks reach the budget, yet the whole flood gives just two reports: a warning when it
    // starts and an info line when it is over.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].severity, Severity::Warning);
    EXPECT_NE(reports[0].text.find("reached one tick's budget"), std::string::npos) << reports[0].text;
    EXPECT_EQ(reports[1].severity, Severity::Info);
    EXPECT_NE(reports[1].text.find("fit in one tick's budget again"), std::string::npos) << reports[1].text;
  }
}

// Ways a logged-in connection ends; each leaves its login offline at once.
struct EndRow {
  const char* name;
  // Ends the given logged-in connection; the checks after it are the same for each way.
  std::function<void(TqvServer&, TqvServerClientWinSocket&)> end;
};

TEST(TqvServerTest, ALoginIsOnlineOnItsOneConnectionInAnyLetterCaseUntilThatConnectionEnds) {
  const std::vector<EndRow> rows = {
      {"closed by login", [](TqvServer& s, TqvServerClientWinSocket&) { EXPECT_TRUE(s.CloseConnection("ANN")); }},
      {"closed by the server", [](TqvServer&, TqvServerClientWinSocket& c) { c.Close(); }},
      {"a line over the limit",
       [](TqvServer& s, TqvServerClientWinSocket& c) { s.ReceiveText(c, std::string(70000, 'a')); }},
      {"a line over its send queue",
       [](TqvServer& s, TqvServerClientWinSocket&) {
         EXPECT_FALSE(s.SendToLogin("ann", std::string(kLinkMaxQueuedBytes, 'q')));
       }},
  };
  for (const EndRow& row : rows) {
    SCOPED_TRACE(row.name);
    qvtest::TempDir dir;
    TqvServer server;
    // Some rows go over a limit and cause reports; they are taken here and ignored, as another
    // test checks their text.
    server.OnReport = [](Severity, const std::string&) {};
    server.LoadAccounts(dir.Write("Server.txt", "ann=*,Bot;\r\nbob=pw,User;\r\n"));
    TqvServerClientWinSocket* ann = server.AcceptDetached("10.0.0.1");
    TqvServerClientWinSocket* bob = server.AcceptDetached("10.0.0.2");
    // An accepted connection is not online until its login is complete.
    EXPECT_EQ(server.OnlineConnection("ann"), nullptr);
    server.ReceiveText(*ann, "ann\r");
    server.ReceiveText(*bob, "BOB\r");  // its password is still to come
    for (const char* name : {"ann", "ANN", "aNn"}) EXPECT_EQ(server.OnlineConnection(name), ann) << name;
    EXPECT_EQ(server.OnlineConnection("ann "), nullptr);  // a name is asked as given
    EXPECT_EQ(server.OnlineConnection("bob"), nullptr);
    server.ReceiveText(*bob, "pw\r");
    EXPECT_EQ(server.OnlineConnection("Bob"), bob);

    // A second connection naming the online login is refused and changes nothing.
    TqvServerClientWinSocket* second = server.AcceptDetached("10.0.0.3");
    server.ReceiveText(*second, "Ann\r");
    // The refused connection is only marked; the object can still be read until a Tick drops it.
    EXPECT_TRUE(second->Disconnected);
    EXPECT_EQ(server.OnlineConnection("ann"), ann);

    row.end(server, *ann);
    // The same holds for ann, so the pointer must not be used after the Tick further down.
    EXPECT_TRUE(ann->Disconnected);
    EXPECT_FALSE(server.IsOnline("ann"));
    // A text for an offline login is refused and not kept for its return.
    EXPECT_FALSE(server.SendToLogin("ann", "late"));
    EXPECT_FALSE(server.CloseConnection("ann"));
    EXPECT_EQ(server.OnlineConnection("bob"), bob);

    // The login comes back on a new connection, before and after the tick drops the old one.
    TqvServerClientWinSocket* back = server.AcceptDetached("10.0.0.1");
    // The old connection has ended but is still in the server's list, and it must not block the
    // same login from coming back.
    server.ReceiveText(*back, "ANN\r");
    EXPECT_EQ(server.OnlineConnection("ann"), back);
    server.Tick();
    EXPECT_EQ(server.OnlineConnection("ann"), back);
    // Bob and the new connection are left; the ended one and the refused second one are gone.
    EXPECT_EQ(server.ConnectionCount(), 2);
  }
}

// A password changed while a peer was asked for it (a leaked one replaced,
// by an administrator or in the file read again) no longer logs in.
TEST(TqvServerTest, APasswordChangedWhileThePeerIsAskedForItIsTheOneThatCounts) {
  struct Row {
    const char* name;
    // Runs after the login line and before the password, the moment at which a password remembered
    // too early would be out of date.
    std::function<void(TqvServer&, qvtest::TempDir&)> change;
    const char* given;
    bool in;
  };
  const Row rows[] = {
      {"edited, old given", [](TqvServer& s, qvtest::TempDir&) { s.EditAccount("ann", "new", "Bot", ""); }, "old",
       false},
      {"edited, new given", [](TqvServer& s, qvtest::TempDir&) { s.EditAccount("ann", "new", "Bot", ""); }, "new",
       true},
      {"read again, old given",
       [](TqvServer& s, qvtest::TempDir& d) { s.LoadAccounts(d.Write("Server.txt", "ann=new,Bot;\r\n")); }, "old",
       false},
      {"unchanged", [](TqvServer&, qvtest::TempDir&) {}, "old", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qvtest::TempDir dir;
    TqvServer server;
    std::vector<std::string> reports;
    // Only failed logins are collected, so an accepted password leaves the list empty.
    server.OnTrace = [&reports](const std::string&, const std::string&, const std::string& detail,
                                const std::string& word, TDateTime, const std::string&) {
      if (word == "LoginFailed") reports.push_back(detail);
    };
    server.LoadAccounts(dir.Write("Server.txt", "ann=old,Bot;\r\n"));
    TqvServerClientWinSocket* ann = server.AcceptDetached("10.0.0.1");
    server.ReceiveText(*ann, "ann\r");
    row.change(server, dir);
    // The password must be compared with the account as it is now, not as it was when the login
    // line arrived.
    server.ReceiveText(*ann, std::string(row.given) + "\r");
    EXPECT_EQ(server.IsOnline("ann"), row.in);
    EXPECT_EQ(ann->Disconnected, false) << "a wrong password is asked for again";
    // The LoginFailed trace is handed on by this Tick; before it the list would be empty in every
    // row.
    server.Tick();
    ASSERT_EQ(reports.size(), row.in ? 0u : 1u);
    if (!row.in) {
      EXPECT_NE(reports[0].find("wrong password"), std::string::npos) << reports[0];
    }
  }
}

// A send to one login writes to that login's connection only, as a send
// picking its connections from all of them would.
struct SendRow {
  const char* name;
  // The sends stand in braces, which C++ evaluates from left to right, so answers and written
  // lines follow the order in the row.
  std::function<std::vector<bool>(TqvServer&)> send;  // each send's answer
  std::vector<bool> answers;
  std::vector<std::string> written;  // login:line, in order
};

TEST(TqvServerTest, ASendToOneLoginReachesItsConnectionOnly) {
  // SendToLoginWithRole takes several roles separated by commas, and one of them is enough: cid
  // holds only Master and is reached by "Bot,Master".
  const std::vector<SendRow> rows = {
      {"the login in other letters, twice",
       [](TqvServer& s) { return std::vector<bool>{s.SendToLogin("ANN", "one"), s.SendToLogin("ann", "two")}; },
       {true, true},
       {"ann:one", "ann:two"}},
      {"an unknown login", [](TqvServer& s) { return std::vector<bool>{s.SendToLogin("zed", "x")}; }, {false}, {}},
      {"a login still giving its password",
       [](TqvServer& s) { return std::vector<bool>{s.SendToLogin("bob", "x")}; },
       {false},
       {}},
      {"a role the login holds",
       [](TqvServer& s) { return std::vector<bool>{s.SendToLoginWithRole("Bot,Master", "cid", "x")}; },
       {true},
       {"cid:x"}},
      {"a role it does not hold",
       [](TqvServer& s) { return std::vector<bool>{s.SendToLoginWithRole("User", "cid", "x")}; },
       {false},
       {}},
      {"an empty login: the connections not logged in",
       [](TqvServer& s) { return std::vector<bool>{s.SendToLogin("", "x")}; },
       {true},
       {":x", ":x"}},
      {"a closed login",
       [](TqvServer& s) {
         // Closed before the sends and without a Tick in between, so the ended connection is still
         // listed and has to be passed over.
         s.CloseConnection("cid");
         return std::vector<bool>{s.SendToLogin("cid", "x"), s.SendToLoginWithRole("Master", "cid", "x")};
       },
       {false, false},
       {}},
  };
  for (const SendRow& row : rows) {
    SCOPED_TRACE(row.name);
    qvtest::TempDir dir;
    TqvServer server;
    server.LoadAccounts(dir.Write("Server.txt", "ann=*,Bot;\r\nbob=pw,User;\r\ncid=*,Master;\r\n"));
    std::vector<std::string> written;
    server.OnTrace = [&](const std::string& connection, const std::string&, const std::string& detail,
                         const std::string& word, TDateTime, const std::string&) {
      if (word != "ClientWrite") return;
      int handle = 0;
      std::string address, login, host;
      ParseConnectionText(connection, handle, address, login, host);
      // The login is empty for a connection that has not finished logging in, which is why the
      // expected lines of the empty-login row begin with ":".
      written.push_back(login + ":" + detail);
    };
    server.ReceiveText(*server.AcceptDetached("10.0.0.1"), "ann\r");
    server.ReceiveText(*server.AcceptDetached("10.0.0.2"), "bob\r");
    server.ReceiveText(*server.AcceptDetached("10.0.0.3"), "cid\r");
    // This peer gives no login. Together with bob, whose password is still missing, it makes the
    // two connections that an empty login reaches.
    server.AcceptDetached("10.0.0.4");
    // Hands on what the server wrote during the logins, so that clearing the list leaves only the
    // writes of the row's own sends.
    server.Tick();
    written.clear();
    EXPECT_EQ(row.send(server), row.answers);
    server.Tick();
    EXPECT_EQ(written, row.written);
  }
}

}  // namespace
}  // namespace tcp_server_test
}  // namespace qv
