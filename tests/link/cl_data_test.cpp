#include "link/cl_data.h"

#include <gtest/gtest.h>

#include "core/string_list.h"
#include "core/text.h"

namespace qv {
namespace cl_data_test {
namespace {

TEST(CLDataCollectionTest, PeersAreKeptOncePerLoginInArrivalOrder) {
  TqvCLDataCollection peers;
  EXPECT_TRUE(peers.Add("Bot1", "10.0.0.1", "Bot, Master", "one.example"));
  EXPECT_TRUE(peers.Add("alice", "10.0.0.2", "", ""));
  // A second announcement changes nothing.
  EXPECT_FALSE(peers.Add("BOT1", "10.9.9.9", "User", "other.example"));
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

  EXPECT_TRUE(peers.Remove("nobody"));
  EXPECT_EQ(peers.Count(), 2);
  EXPECT_TRUE(peers.Remove("ALICE"));
  EXPECT_FALSE(peers.Exists("alice"));
  peers.Clear();
  EXPECT_EQ(peers.Count(), 0);
}

}  // namespace
}  // namespace cl_data_test
}  // namespace qv
