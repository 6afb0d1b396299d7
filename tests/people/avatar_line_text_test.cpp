#include "people/avatar_line_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qv {
namespace avatar_line_text_test {
namespace {

// Texts of every kind a line can hold: empty, within a string's own room,
// beyond it, at the chat limit, with NUL and high bytes.
std::vector<std::string> Texts() {
  return {"",
          "hi",
          "fifteen chars!!",
          "sixteen chars!!!",
          "a line long enough to live outside the string's own room",
          std::string(255, 'x'),
          std::string("\0Quorvel 3E9 [Bot] hello [Other]\0", 33),
          "25\xB0 and \xE9t\xE9"};
}

TEST(LineTextTest, HoldsTheTextItWasMadeOfAndCopiesIt) {
  for (const std::string& text : Texts()) {
    SCOPED_TRACE(text);
    TqvLineText made(text);
    EXPECT_EQ(made.Text(), text);

    TqvLineText copied(made);
    EXPECT_EQ(copied.Text(), text);
    TqvLineText assigned(std::string("other"));
    assigned = made;
    EXPECT_EQ(assigned.Text(), text);
    TqvLineText moved(std::move(copied));
    EXPECT_EQ(moved.Text(), text);
    EXPECT_EQ(copied.Text(), "");
    TqvLineText moveAssigned;
    moveAssigned = std::move(moved);
    EXPECT_EQ(moveAssigned.Text(), text);

    made.Clear();
    EXPECT_EQ(made.Text(), "");
    // The others keep the text once the first lets it go.
    EXPECT_EQ(assigned.Text(), text);
    EXPECT_EQ(moveAssigned.Text(), text);
  }
}

TEST(LineTextTest, EqualTextsMadeInARowShareOneBlock) {
  std::vector<TqvLineText> hearers;
  for (int i = 0; i < 10; ++i) hearers.emplace_back(std::string("Is anybody here at all?"));
  for (const TqvLineText& h : hearers) EXPECT_TRUE(h.SharesWith(hearers[0]));

  // Another line in between: the next equal text is a block of its own, and
  // neither changes what the first hearers hold.
  TqvLineText other(std::string("what time is it?"));
  TqvLineText again(std::string("Is anybody here at all?"));
  EXPECT_FALSE(again.SharesWith(hearers[0]));
  EXPECT_FALSE(other.SharesWith(hearers[0]));
  EXPECT_EQ(again.Text(), hearers[0].Text());
  EXPECT_EQ(other.Text(), "what time is it?");

  // Empty texts share nothing and hold nothing.
  TqvLineText a{std::string()}, b{std::string()};
  EXPECT_FALSE(a.SharesWith(b));
}

TEST(LineTextTest, ATextMadeFromTheBlockItReplacesStaysWhole) {
  TqvLineText held(std::string("the only holder of this line"));
  TqvLineText evict(std::string("a later line"));  // the last block made is another now
  evict.Clear();
  held = TqvLineText(held.Text());
  EXPECT_EQ(held.Text(), "the only holder of this line");

  // Self-assignment keeps the text.
  const TqvLineText& self = held;
  held = self;
  EXPECT_EQ(held.Text(), "the only holder of this line");
}

// A replaced block is let go a few replacements later, so the blocks alive
// stay bounded, and every one is let go by the end of its thread, including
// those replaced while the thread ends.
TEST(LineTextTest, ReplacedBlocksAreLetGoSoonAndAllByTheThreadsEnd) {
  const long before = TqvLineText::LiveBlocks();
  long most = 0;
  std::string sharedText, sharedSeen;
  std::thread speaker([&] {
    // Made before the thread's last block, so ended after it: it replaces
    // and clears its text once the waiting releases are done.
    struct AtTheEnd {
      TqvLineText text;
      ~AtTheEnd() {
        text = TqvLineText(std::string("a line made as the thread ends"));
        text = TqvLineText(std::string("and another"));
        text.Clear();
      }
    };
    thread_local AtTheEnd atTheEnd;
    atTheEnd.text = TqvLineText(std::string("held to the end"));

    TqvLineText holder;
    for (int i = 0; i < 100; ++i) {
      holder = TqvLineText("line number " + std::to_string(i) + " of a long talk");
      most = std::max(most, TqvLineText::LiveBlocks() - before);
    }
    // A block one holder lets go keeps its text for the other.
    TqvLineText first(std::string("a line two records hold"));
    TqvLineText second(first);
    first = TqvLineText(std::string("the next line"));
    first.Clear();
    sharedSeen = second.Text();
    sharedText = "a line two records hold";
  });
  speaker.join();
  EXPECT_EQ(sharedSeen, sharedText);
  EXPECT_GT(most, 1);
  EXPECT_LE(most, 11) << "the held block, the last made, the end's, and eight waiting";
  EXPECT_EQ(TqvLineText::LiveBlocks(), before);
}

}  // namespace
}  // namespace avatar_line_text_test
}  // namespace qv
