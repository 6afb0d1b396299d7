#include "link/cl_data.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/string_list.h"
#include "core/text.h"

namespace qv {
namespace cl_data_test {
namespace {

TEST(CLDataCollectionTest, PeersAreKeptOncePerLoginInArrivalOrder) {
  TqvCLDataCollection peers;
  EXPECT_TRUE(peers.Add("Bot1", "10.0.0.1", "Bot, Master", "one.example"));
  EXPECT_TRUE(peers.Add("alice", "10.0.0.2", "", ""));
  EXPECT_TRUE(peers.Exists("bot1"));
  EXPECT_TRUE(peers.HasRole("bot1", "master"));
  EXPECT_FALSE(peers.HasRole("bot1", "User"));
  EXPECT_FALSE(peers.HasRole("nobody", "Bot"));
  TStringList list;
  list.Add("stale");
  peers.List(list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], "Bot1,Bot,Master:10.0.0.1,one.example");
  EXPECT_EQ(list[1], "alice,:10.0.0.2,");
  // A reader splitting at the first "," and the first ":" gets the login and the address part.
  std::string rest, head;
  SplitAtFirst(list[0], ":", rest, head, 0);
  EXPECT_EQ(rest, "10.0.0.1,one.example");
  EXPECT_EQ(head.substr(0, head.find(',')), "Bot1");

  // A later announcement is the peer as it is now: it replaces the kept one,
  // as a leave and a new arrival would.
  EXPECT_TRUE(peers.Add("BOT1", "10.9.9.9", "User", "other.example"));
  EXPECT_FALSE(peers.HasRole("bot1", "master"));
  peers.List(list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], "alice,:10.0.0.2,");
  EXPECT_EQ(list[1], "BOT1,User:10.9.9.9,other.example");

  EXPECT_TRUE(peers.Remove("nobody"));
  EXPECT_EQ(peers.Count(), 2);
  EXPECT_TRUE(peers.Remove("ALICE"));
  EXPECT_FALSE(peers.Exists("alice"));
  peers.Clear();
  EXPECT_EQ(peers.Count(), 0);
}

// Past kMaxPeers records or kMaxBytes of text nothing more is kept; a record
// removed makes room again, and look-ups fold A-Z only.
TEST(CLDataCollectionTest, TheCollectionIsBoundedInRecordsAndBytes) {
  struct Case {
    std::size_t hostBytes;
    int kept;
  };
  const std::size_t big = 64 * 1024;
  for (const Case& c : {Case{0, TqvCLDataCollection::kMaxPeers},
                        Case{big, static_cast<int>(TqvCLDataCollection::kMaxBytes / (big + 6 + 8))}}) {
    SCOPED_TRACE(c.hostBytes);
    TqvCLDataCollection peers;
    const std::string host(c.hostBytes, 'h');
    int added = 0;
    for (int i = 0; i < TqvCLDataCollection::kMaxPeers + 10; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "p%05d", i);
      if (peers.Add(name, "10.0.0.1", "", host)) ++added;
    }
    EXPECT_EQ(added, c.kept);
    EXPECT_EQ(peers.Count(), c.kept);
    EXPECT_TRUE(peers.Full());
    EXPECT_TRUE(peers.TakeFullNotice());
    EXPECT_FALSE(peers.TakeFullNotice());
    EXPECT_TRUE(peers.Remove("P00000"));
    EXPECT_FALSE(peers.Full());
    EXPECT_TRUE(peers.Add("late", "10.0.0.2", "Bot", host));
    EXPECT_FALSE(peers.Add("later", "10.0.0.2", "Bot", host));
    EXPECT_EQ(peers.Count(), c.kept);
    EXPECT_TRUE(peers.HasRole("LATE", "bot"));
    // A known peer announced again fits in its own room, full or not; one
    // that no longer fits is dropped rather than kept with its old roles.
    EXPECT_TRUE(peers.Add("late", "10.0.0.2", "Master", host));
    EXPECT_TRUE(peers.HasRole("LATE", "master"));
    EXPECT_FALSE(peers.Add("late", "10.0.0.2", "Bot", std::string(TqvCLDataCollection::kMaxBytes, 'h')));
    EXPECT_FALSE(peers.Exists("late"));
    EXPECT_TRUE(peers.Add("late", "10.0.0.2", "Bot", host));
    peers.Clear();
    EXPECT_EQ(peers.Count(), 0);
    EXPECT_TRUE(peers.Add("again", "10.0.0.3", "", host));
  }
  // Case folding is A-Z only: byte 0xE9 and 0xC9 are different logins.
  TqvCLDataCollection peers;
  EXPECT_TRUE(peers.Add("Ren\xE9", "10.0.0.1", "", ""));
  EXPECT_TRUE(peers.Add("REN\xC9", "10.0.0.1", "", ""));
  // The same login as the first: it replaces that record.
  EXPECT_TRUE(peers.Add("ren\xE9", "10.0.0.1", "", ""));
  EXPECT_EQ(peers.Count(), 2);
  EXPECT_TRUE(peers.Exists("REN\xC9"));
}

}  // namespace
}  // namespace cl_data_test
}  // namespace qv
