// TqvAwPerson: the four fields beyond the avatar record under Clear, Assign
// and CopyFrom.
#include "people/aw_person.h"

#include <gtest/gtest.h>

#include "core/dates.h"

namespace qv {
namespace aw_person_test {
namespace {

class AwPersonTest : public ::testing::Test {
 protected:
  // Must stay above scoped_, which is built from it: members are constructed in declaration order
  // and destroyed in reverse.
  ManualClock clock_{EncodeDateTime(2024, 5, 6, 12, 0, 0, 0)};
  ScopedClock scoped_{clock_};

  // Gives the four fields values unlike those Clear leaves, so a test can tell a kept field from a
  // reset one.
  static void Mark(TqvAwPerson& p, const std::string& note) {
    p.SetLookAway(true);
    p.SetValidUntil(45000.5);
    p.SetMinutesAbsent(12);
    p.SetNote(note);
  }
};

TEST_F(AwPersonTest, APlainAvatarLeavesTheFourFieldsUnlessCopiedFrom) {
  TqvAvatar visitor;
  visitor.SetName("Visitor");
  visitor.SetSession(77);

  TqvAwPerson person;
  Mark(person, "armed by cit12");
  // Assign from a plain avatar takes over the record, such as name and session, and leaves the
  // four fields as Mark set them.
  person.Assign(&visitor);
  EXPECT_EQ(person.GetName(), "Visitor");
  EXPECT_EQ(person.GetSession(), 77);
  EXPECT_TRUE(person.GetLookAway());
  EXPECT_EQ(person.GetValidUntil(), 45000.5);
  EXPECT_EQ(person.GetMinutesAbsent(), 12);
  EXPECT_EQ(person.GetNote(), "armed by cit12");

  // From the same source CopyFrom also resets the four fields, since a plain avatar has none to
  // give.
  person.CopyFrom(&visitor);
  EXPECT_EQ(person.GetName(), "Visitor");
  EXPECT_FALSE(person.GetLookAway());
  EXPECT_EQ(person.GetValidUntil(), 0);
  EXPECT_EQ(person.GetMinutesAbsent(), 0);
  EXPECT_EQ(person.GetNote(), "");
}

TEST_F(AwPersonTest, AnotherPersonBringsItsFourFields) {
  TqvAwPerson source;
  source.SetName("Guide");
  Mark(source, "note");
  TqvAwPerson person;
  person.CopyFrom(&source);
  EXPECT_EQ(person.GetName(), "Guide");
  EXPECT_TRUE(person.GetLookAway());
  EXPECT_EQ(person.GetMinutesAbsent(), 12);
  EXPECT_EQ(person.GetNote(), "note");

  person.Clear();
  EXPECT_EQ(person.GetName(), "");
  EXPECT_FALSE(person.GetLookAway());
  EXPECT_EQ(person.GetNote(), "");
}

TEST_F(AwPersonTest, CopyingOntoItselfKeepsTheRecord) {
  TqvAwPerson person;
  person.SetName("Guide");
  Mark(person, "note");
  // Clearing the target before copying would lose the data here, because source and target are one
  // object.
  person.CopyFrom(&person);
  EXPECT_EQ(person.GetName(), "Guide");
  EXPECT_EQ(person.GetNote(), "note");
}

}  // namespace
}  // namespace aw_person_test
}  // namespace qv
