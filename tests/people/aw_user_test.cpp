// The universe user list as scripts see it.
#include <gtest/gtest.h>

#include "core/text.h"
#include "people/aw_user.h"

namespace qv {
namespace aw_user_test {
namespace {

TqvAWUser User(const std::string& name, int citizen, int privilege) {
  TqvAWUser u;
  u.Name = name;
  u.Citizen = citizen;
  u.Privilege = privilege;
  return u;
}

// The name's first character decides: a quotation mark means a tourist, a bracket a bot, and
// anything else, even an empty name, counts as a citizen. For a bot the citizen number is ignored,
// so "[Robo]" with citizen 5 and privilege 0 gives 0 twice.
TEST(AWUserTest, PrivilegeAndOwnerFollowTheKindOfTheName) {
  struct Case {
    const char* name;
    int citizen, privilege;
    int expectedPrivilege, expectedCitizenOrOwner;
  } cases[] = {
      {"\"Tina\"", 0, 0, 0, 0},     // a tourist has no privilege
      {"Ann", 1002, 0, 1002, 1002}, // a citizen without one uses its own number
      {"Ann", 1002, 77, 77, 1002},  // wearing someone's privileges
      {"[Robo]", 0, 4242, 4242, 4242},
      {"[Robo]", 5, 0, 0, 0},       // a bot's owner is its privilege number
      {"", 9, 0, 9, 9},
  };
  for (const Case& c : cases) {
    TqvAWUser u = User(c.name, c.citizen, c.privilege);
    EXPECT_EQ(u.GetPrivilege(), c.expectedPrivilege) << c.name;
    EXPECT_EQ(u.GetCitizenOrOwner(), c.expectedCitizenOrOwner) << c.name;
  }
}

TEST(AWUserTest, AssignCopiesEveryFieldAndTheAddressReadsAsDottedQuad) {
  TqvAWUser a = User("Ann", 1002, 3);
  a.Id = 7;
  a.State = 2;
  a.Address = DottedQuadToAddr("192.168.1.9");
  a.SecondText = "world";
  a.ThirdText = "x";
  TqvAWUser b;
  b.Assign(&a);
  // Assigning null changes nothing; the checks below still find Ann's values.
  b.Assign(nullptr);
  EXPECT_EQ(b.Name, "Ann");
  EXPECT_EQ(b.Id, 7);
  EXPECT_EQ(b.State, 2);
  EXPECT_EQ(b.Privilege, 3);
  EXPECT_EQ(b.SecondText, "world");
  EXPECT_EQ(b.ThirdText, "x");
  EXPECT_EQ(b.GetAddressText(), "192.168.1.9");
  EXPECT_EQ(TqvAWUser().GetAddressText(), "");
}

TEST(AWUserListTest, UsersOutsideTheListAreNobodyAndClearEmptiesCountsAndTime) {
  TqvAWUserList list;
  // The entry's text stays empty; GetUser goes by position and returns the attached object.
  list.Entries.AddObject("", new TqvAWUser(User("Ann", 1002, 0)));
  list.Citizens = 1;
  list.SetCompletedAt(45000.5);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetUser(-1), nullptr);
  EXPECT_EQ(list.GetUser(1), nullptr);
  ASSERT_NE(list.GetUser(0), nullptr);
  EXPECT_EQ(list.GetUser(0)->Name, "Ann");
  // Clear has to reset the citizen count and the completion time too, as neither follows from the
  // entries.
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Citizens, 0);
  EXPECT_EQ(list.CompletedAt, 0);
}

}  // namespace
}  // namespace aw_user_test
}  // namespace qv
