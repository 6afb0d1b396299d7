/*
 * Checks the record that a heard line is worked on in: a reset makes it equal to a new one without
 * giving up its string storage, and leases lend one record for each depth of nesting. Both tests
 * dirty a record with FillLine first, so that a field left behind shows up in the comparison with
 * a default record. Leases end with their scope, which frees the depth for the next round.
 */
#include "dialogue/chat_line.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace chat_line_test {
namespace {

// The tag goes into the texts, so the speaker, target and bot of one line hold different values.
void FillPerson(TqvChatPerson& p, const std::string& tag) {
  p.Name = tag + " name";
  p.Session = 3;
  p.Citizen = 4;
  p.Privilege = 5;
  for (std::string* text : {&p.Key, &p.World, &p.Universe, &p.NS, &p.WE, &p.Altitude, &p.NSLong, &p.WELong,
                            &p.AltitudeLong, &p.Rotation, &p.Compass, &p.TheCompass, &p.ToTheCompass, &p.AvatarText,
                            &p.GestureText})
    *text = tag + " a text longer than a short string keeps";
}

// Every field a line can leave behind, set away from a fresh line's value.
void FillLine(TqvChatLine& line) {
  line.Now = 2.5;
  line.Session = 7;
  line.ChatType = kChatWhisper;
  line.Broadcast = true;
  line.Line = "a line long enough to be kept outside the record";
  line.SpeakerName = "Visitor";
  line.SpeakerPresent = true;
  FillPerson(line.Speaker, "speaker");
  FillPerson(line.Target, "target");
  FillPerson(line.Bot, "bot");
  line.StateText = "state";
  line.Pending = {true, true, 1, 2, 3, 4, 5, 6};
  line.SpeakerLastLimitedReply = 1.5;
  line.Addressed = line.OwnerStanding = line.TempBoss = line.BossStanding = line.PublicSpeaker =
      line.FollowedSpeaker = line.ProtectedSpeaker = line.UnnumberedCitizen = line.GreetedBefore = true;
  line.Verdict = 2;
  line.Answered = true;
  line.CurrentTags = " |a| |b|";
  line.AnswerLogPrefix = "db ";
  line.Units.push_back({"framed", "{do}", "hear", 4, "arg", "|a|", "say"});
  line.Entry = {"framed entry", "{act}", "hear it", 9, "argument", "|t|", "the say"};
  line.Parts.assign(kAnswerParts, "part");
  for (std::string* text : {&line.Answer, &line.Argument, &line.DegreeText, &line.DistanceText, &line.MinutesText,
                            &line.LabelText})
    *text = "set";
  line.CurrentScriptLine = 12;
}

TEST(ChatLineTest, ResetGivesAFreshLineAndKeepsTheRoom) {
  TqvChatLine line;
  FillLine(line);
  // Taken after the fill, so it is the room of the long text. Equality of strings ignores
  // capacity, hence the separate check after the reset.
  const size_t room = line.Line.capacity();
  // Without this, a FillLine that changed nothing would let the reset pass unproved.
  ASSERT_FALSE(line == TqvChatLine());
  line.Reset();
  EXPECT_TRUE(line == TqvChatLine());
  EXPECT_EQ(line.CurrentTags, " ");
  EXPECT_EQ(line.CurrentScriptLine, -1);
  EXPECT_TRUE(line.Parts.empty()) << "a line that runs no entry has no answer parts";
  EXPECT_EQ(line.Line.capacity(), room);
}

// Lines processed inside one another each get their own record; a record
// lent again after its line ended comes back fresh.
TEST(ChatLineTest, LeasesByDepth) {
  TqvChatLine* outerRecord = nullptr;
  TqvChatLine* innerRecord = nullptr;
  for (int round = 0; round < 3; ++round) {
    TqvChatLineLease outer;
    EXPECT_TRUE(outer.Line() == TqvChatLine()) << round;
    FillLine(outer.Line());
    {
      TqvChatLineLease inner;
      EXPECT_NE(&inner.Line(), &outer.Line());
      EXPECT_TRUE(inner.Line() == TqvChatLine()) << round;
      // Left filled when the lease ends, so the next round shows whether the record comes back
      // fresh.
      FillLine(inner.Line());
      // Round 0 notes the address; rounds 1 and 2 compare with it.
      if (round == 0) innerRecord = &inner.Line();
      EXPECT_EQ(&inner.Line(), innerRecord) << "the record of its depth is reused";
    }
    EXPECT_EQ(outer.Line().Line, "a line long enough to be kept outside the record") << "untouched by the inner line";
    if (round == 0) outerRecord = &outer.Line();
    EXPECT_EQ(&outer.Line(), outerRecord);
  }
}

}  // namespace
}  // namespace chat_line_test
}  // namespace qv
