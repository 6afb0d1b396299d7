/*
 * Checks how avatar definition text turns into numbered avatars and gestures, and how these are
 * found again by number or by name. The fixture writes the text into a temporary folder, loads it
 * into one TqvAvatarsDat and gathers the reported lines in log_, so a test reads the return value,
 * the two lists and the log together. Ordinary avatars take the numbers from 0 to 250 and special
 * ones 251 to 255. A load returns the count of ordinary avatars kept, -1 for a missing file and -2
 * for one that cannot be read or is too large.
 */
#include "people/avatars_dat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/numbers.h"
#include "support/temp_dir.h"

namespace qv {
namespace avatars_dat_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The order of the blocks fixes the numbers the tests expect: Tourist is 0, Guide 1 and Tour Guide
// 2, because the nameless block between them takes no number. Late follows the special block and
// is dropped, which leaves a count of 3. Mixed letter case and spaces around "=" are there on
// purpose.
const char* const kAvatarsDat =
    "# avatars of the test world\r\n"
    "version 3\r\n"
    "avatar\r\n"
    "name=Tourist\r\n"
    "geometry = tourist.rwx\r\n"
    "beginimp\r\n"
    "walk=walk1\r\n"
    "run=run1\r\n"
    "endimp\r\n"
    "beginexp\r\n"
    "wave=3\r\n"
    "# a comment inside\r\n"
    "ab\r\n"
    "dance=\r\n"
    "=5\r\n"
    "bow = 11\r\n"
    "endexp\r\n"
    "endavatar\r\n"
    "\r\n"
    "Avatar\r\n"
    "NAME = Guide\r\n"
    "beginexp\r\n"
    "wave=1\r\n"
    "endexp\r\n"
    "endavatar\r\n"
    "avatar\r\n"
    "geometry=nameless.rwx\r\n"
    "endavatar\r\n"
    "avatar\r\n"
    "name=Tour Guide\r\n"
    "endavatar\r\n"
    "special\r\n"
    "name=Ghost\r\n"
    "beginexp\r\n"
    "float=2\r\n"
    "endexp\r\n"
    "endavatar\r\n"
    "avatar\r\n"
    "name=Late\r\n"
    "endavatar\r\n";

class AvatarsDatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lines pile up over the loads of one test, so a test that counts them after a second load has
    // to clear log_ first or look at the last line.
    dat_.OnLog = [this](const std::string& line) { log_.push_back(line); };
  }

  // The file name is the same for each call, so a second Load in a test replaces the text of the
  // first.
  int Load(const std::string& text) { return dat_.LoadFromFile(dir_.Write("avatars.dat", text)); }

  qvtest::TempDir dir_;
  TqvAvatarsDat dat_;
  std::vector<std::string> log_;
};

TEST_F(AvatarsDatTest, BlocksGesturesAndNames) {
  ASSERT_EQ(Load(kAvatarsDat), 3);
  EXPECT_TRUE(dat_.IsLoaded());
  TStringList names;
  // An entry put in beforehand shows that GetAvatarNames replaces the list's contents instead of
  // adding to them.
  names.Add("stale");
  dat_.GetAvatarNames(names);
  EXPECT_EQ(names.CommaText(), "Tourist,Guide,\"Tour Guide\"");

  auto* tourist = dat_.Avatars.ObjectAs<TqvAvatarUnit>(0);
  EXPECT_EQ(tourist->Geometry, "tourist.rwx");
  EXPECT_EQ(tourist->AvatarNumber, 0);
  EXPECT_EQ(tourist->Implicit.Count(), 2);
  // "wave=3" right after "beginexp" is explicit gesture 1, value 3; the
  // comment, the two-character line and the lines missing a side are ignored.
  ASSERT_EQ(tourist->Explicit.Count(), 2);
  auto* wave = tourist->Explicit.ObjectAs<TqvAnimationUnit>(0);
  EXPECT_EQ(wave->Name, "wave");
  EXPECT_EQ(wave->Value, "3");
  // Kind tells the sections apart: 2 for a gesture from "beginexp", 1 for one from "beginimp".
  EXPECT_EQ(wave->Kind, 2);
  EXPECT_EQ(wave->Number, 1);
  // "bow" is number 2 although four unusable lines stand between it and "wave": a skipped line
  // uses up no gesture number.
  EXPECT_EQ(tourist->Explicit.ObjectAs<TqvAnimationUnit>(1)->Number, 2);
  EXPECT_EQ(tourist->Implicit.ObjectAs<TqvAnimationUnit>(1)->Kind, 1);

  // One special block was read, yet the list has five entries: Ghost takes the first place and
  // placeholders such as "Special2" fill the rest.
  EXPECT_EQ(dat_.Specials.Count(), 5);
  EXPECT_EQ(dat_.Specials.ObjectAs<TqvAvatarUnit>(0)->AvatarNumber, 251);
  EXPECT_EQ(dat_.Specials[1], "Special2");

  // The nameless block and the block after the special one are reported.
  EXPECT_EQ(log_.size(), 2u);
}

TEST_F(AvatarsDatTest, Lookups) {
  ASSERT_EQ(Load(kAvatarsDat), 3);
  struct NameCase {
    int number;
    const char* name;
  };
  // A number from 251 to 255 gives "Special" plus its position, so 251 is "Special1" although the
  // block there is named Ghost. Number 250 is in the ordinary range but has no avatar here, hence
  // the empty name.
  for (NameCase c : {NameCase{0, "Tourist"}, NameCase{2, "Tour Guide"}, NameCase{3, ""}, NameCase{-1, ""},
                     NameCase{250, ""}, NameCase{251, "Special1"}, NameCase{252, "Special2"},
                     NameCase{255, "Special5"}, NameCase{256, ""}})
    EXPECT_EQ(dat_.GetAvatarName(c.number), c.name) << c.number;

  // Gestures count from 1 by their place in the section, so "bow = 11" is found under 2, not under
  // its value 11.
  EXPECT_EQ(dat_.GetGestureName(0, 1), "wave");
  EXPECT_EQ(dat_.GetGestureName(0, 2), "bow");
  EXPECT_EQ(dat_.GetGestureName(0, 3), "");
  EXPECT_EQ(dat_.GetGestureName(0, 0), "");
  EXPECT_EQ(dat_.GetGestureName(251, 1), "float");
  EXPECT_EQ(dat_.GetGestureName(252, 1), "");
  EXPECT_EQ(dat_.GetGestureName(256, 1), "");
  EXPECT_EQ(dat_.GetGestureName(-5, 1), "");

  struct FindCase {
    const char* name;
    int number;
  };
  // The search trims the name, ignores letter case and accepts the beginning of a stored name.
  // "Tour" fits both Tourist and Tour Guide, and the lower number 0 is returned. Unlike
  // GetAvatarName, it knows a special avatar by the name in its block.
  for (FindCase c : {FindCase{"Tour", 0}, FindCase{" guide ", 1}, FindCase{"TOUR GUIDE", 2},
                     FindCase{"ghost", 251}, FindCase{"gh", 251}, FindCase{"special3", 253},
                     FindCase{"zzz", -1}})
    EXPECT_EQ(dat_.FindAvatarNumber(c.name), c.number) << c.name;

  EXPECT_EQ(dat_.FindGestureNumber(0, "BOW"), 2);
  EXPECT_EQ(dat_.FindGestureNumber(0, " wa"), 1);
  // 0 can mean "not found" because gesture numbers start at 1.
  EXPECT_EQ(dat_.FindGestureNumber(0, "zz"), 0);
  // Avatar 251 does have "float" as gesture 1, as GetGestureName shows above, but the search by
  // name does not find gestures of a special avatar.
  EXPECT_EQ(dat_.FindGestureNumber(251, "float"), 0);
  EXPECT_EQ(dat_.FindGestureNumber(9, "wave"), 0);
}

TEST_F(AvatarsDatTest, AtMost251OrdinaryAvatars) {
  std::string text;
  // 300 blocks against 251 places: A0 to A250 stay, and the other 49 are reported in one line
  // instead of 49.
  for (int i = 0; i < 300; ++i) text += Format("avatar\nname=A%d\nendavatar\n", i);
  ASSERT_EQ(Load(text), 251);
  EXPECT_EQ(dat_.GetAvatarName(250), "A250");
  EXPECT_EQ(dat_.Avatars.ObjectAs<TqvAvatarUnit>(250)->AvatarNumber, 250);
  EXPECT_EQ(dat_.GetAvatarName(251), "Special1");
  EXPECT_EQ(dat_.FindAvatarNumber("a299"), -1);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("49 avatar blocks beyond the first 251"), std::string::npos) << log_[0];
}

TEST_F(AvatarsDatTest, ASpecialBlockFirstVoidsLaterOrdinaryOnes) {
  std::string text = "special\nname=S\nendavatar\navatar\nname=A\nendavatar\navatar\nname=B\nendavatar\n";
  // The special block itself is kept and can be found, but the result counts ordinary avatars, so
  // it is 0 and IsLoaded() is false.
  EXPECT_EQ(Load(text), 0);
  EXPECT_FALSE(dat_.IsLoaded());
  EXPECT_EQ(dat_.FindAvatarNumber("s"), 251);
  // A sixth special block is dropped; the special names never name the numbers.
  text.clear();
  for (int i = 1; i <= 6; ++i) text += Format("special\nname=S%d\nendavatar\n", i);
  EXPECT_EQ(Load(text), 0);
  EXPECT_EQ(dat_.Specials.Count(), 5);
  EXPECT_EQ(dat_.Specials[4], "S5");
  EXPECT_EQ(dat_.GetAvatarName(255), "Special5");
  EXPECT_EQ(dat_.FindAvatarNumber("s6"), -1);
}

TEST_F(AvatarsDatTest, AnUnclosedGestureSectionSwallowsTheRest) {
  // Inside the open section "endavatar" is taken as a gesture line, so the block has no end by the
  // time the text runs out. Neither A nor B is kept.
  EXPECT_EQ(Load("avatar\nname=A\nbeginexp\nwave=1\nendavatar\navatar\nname=B\nendavatar\n"), 0);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("no \"endavatar\""), std::string::npos);
}

TEST_F(AvatarsDatTest, MissingAndUnreadableFiles) {
  ASSERT_EQ(Load(kAvatarsDat), 3);
  // A missing file drops the earlier avatars but puts the five special placeholders back, and
  // FileName() still tells which file was tried.
  EXPECT_EQ(dat_.LoadFromFile(dir_.File("none.dat")), -1);
  EXPECT_FALSE(dat_.IsLoaded());
  EXPECT_EQ(dat_.Specials.Count(), 5);
  EXPECT_EQ(dat_.GetAvatarName(252), "Special2");
  EXPECT_EQ(dat_.FileName(), dir_.File("none.dat"));

  // An existing file whose reading fails: nothing is kept, not even the
  // placeholders, and no look-up reads outside the lists.
  ASSERT_EQ(Load(kAvatarsDat), 3);
  // On Linux this file can be opened, but reading from its start fails, since nothing is mapped at
  // address 0. That separates -2 from the -1 of a missing file.
  EXPECT_EQ(dat_.LoadFromFile("/proc/self/mem"), -2);
  EXPECT_EQ(dat_.Avatars.Count(), 0);
  EXPECT_EQ(dat_.Specials.Count(), 0);
  for (int number = 251; number <= 255; ++number) {
    EXPECT_EQ(dat_.GetGestureName(number, 1), "");
    // The name is worked out from the number, 251 - 250 = 1 giving "Special1", so it is there even
    // with Specials empty. FindAvatarNumber searches the list and therefore finds nothing.
    EXPECT_EQ(dat_.GetAvatarName(number), Format("Special%d", number - 250));
  }
  EXPECT_EQ(dat_.FindAvatarNumber("special1"), -1);
  EXPECT_EQ(log_.back(), "Avatar definitions /proc/self/mem cannot be read");
}

// The file comes from an archive any world publishes: a file beyond the
// bound is not read at all, and an avatar's section keeps its first gestures,
// so a small archive of short gesture lines cannot fill the memory of every
// bot in the world.
TEST_F(AvatarsDatTest, AFileOrASectionBeyondItsBoundIsCut) {
  std::string gestures;
  // Ten lines too many go into both sections. Each section has its own bound, and the log adds the
  // two surpluses up to 20 in a single line.
  for (int i = 1; i <= TqvAvatarsDat::kMaxGestures + 10; ++i) gestures += "g" + IntToStr(i) + "=1\n";
  ASSERT_EQ(Load("avatar\nname=A\nbeginexp\n" + gestures + "endexp\nbeginimp\n" + gestures + "endimp\nendavatar\n"),
            1);
  const auto* unit = dat_.Avatars.ObjectAs<TqvAvatarUnit>(0);
  EXPECT_EQ(unit->Explicit.Count(), TqvAvatarsDat::kMaxGestures);
  EXPECT_EQ(unit->Implicit.Count(), TqvAvatarsDat::kMaxGestures);
  EXPECT_EQ(dat_.GetGestureName(0, TqvAvatarsDat::kMaxGestures), "g" + IntToStr(TqvAvatarsDat::kMaxGestures));
  EXPECT_EQ(dat_.GetGestureName(0, TqvAvatarsDat::kMaxGestures + 1), "");
  EXPECT_THAT(log_, ElementsAre(dir_.File("avatars.dat") + ": 20 gesture lines beyond the first " +
                                IntToStr(TqvAvatarsDat::kMaxGestures) + " of an avatar's section left out"));

  log_.clear();
  std::string big = "avatar\nname=A\nbeginexp\n";
  while (big.size() <= static_cast<std::size_t>(TqvAvatarsDat::kMaxFileBytes)) big += "g=1\n";
  // The text has just passed the bound when the loop ends. An oversized file gives the same -2 as
  // an unreadable one, and the log line names the bound.
  EXPECT_EQ(Load(big + "endexp\nendavatar\n"), -2);
  EXPECT_FALSE(dat_.IsLoaded());
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_THAT(log_[0], HasSubstr(IntToStr(TqvAvatarsDat::kMaxFileBytes)));
}

// The owner's flag equals IsLoaded() after every load, whichever way it ends,
// and falls when the definitions go.
TEST_F(AvatarsDatTest, TheLoadedWatchFollowsEveryLoad) {
  // Starting from true shows that SetLoadedWatch writes the current state at once. The flag is
  // declared before dat, so it outlives the object that writes to it.
  bool loaded = true;
  auto dat = std::make_unique<TqvAvatarsDat>();
  dat->SetLoadedWatch(&loaded);
  EXPECT_FALSE(loaded) << "nothing loaded yet";
  struct Case {
    const char* name;
    std::function<void(TqvAvatarsDat&)> load;
    bool loaded;
  };
  // The "text again" cases raise the flag between failing loads, so that each false after them is
  // a real change and not left over from the case before.
  const Case cases[] = {
      {"text", [](TqvAvatarsDat& d) { d.LoadFromText("a.dat", kAvatarsDat); }, true},
      {"empty text", [](TqvAvatarsDat& d) { d.LoadFromText("a.dat", ""); }, false},
      {"file", [this](TqvAvatarsDat& d) { d.LoadFromFile(dir_.Write("avatars.dat", kAvatarsDat)); }, true},
      {"missing file", [this](TqvAvatarsDat& d) { d.LoadFromFile(dir_.File("none.dat")); }, false},
      {"text again", [](TqvAvatarsDat& d) { d.LoadFromText("a.dat", kAvatarsDat); }, true},
      {"unreadable file", [](TqvAvatarsDat& d) { d.LoadFromFile("/proc/self/mem"); }, false},
      {"text again", [](TqvAvatarsDat& d) { d.LoadFromText("a.dat", kAvatarsDat); }, true},
      {"only a special block", [](TqvAvatarsDat& d) { d.LoadFromText("a.dat", "special\nname=Ghost\nendavatar\n"); },
       false},
      {"text again", [](TqvAvatarsDat& d) { d.LoadFromText("a.dat", kAvatarsDat); }, true},
      {"an unclosed block only", [](TqvAvatarsDat& d) { d.LoadFromText("a.dat", "avatar\nname=A\n"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.load(*dat);
    EXPECT_EQ(dat->IsLoaded(), c.loaded);
    EXPECT_EQ(loaded, c.loaded);
  }
  // The last case left the flag false; without this load the check after reset() would pass even
  // if destruction did not touch it.
  dat->LoadFromText("a.dat", kAvatarsDat);
  ASSERT_TRUE(loaded);
  dat.reset();
  EXPECT_FALSE(loaded) << "the definitions went";
}

TEST_F(AvatarsDatTest, WindowsPathsAndLetterCase) {
  dir_.Write("Cache/Art/world-x/Avatars.DAT", kAvatarsDat);
  // Backslashes and lower case must still lead to the file written as
  // "Cache/Art/world-x/Avatars.DAT", also where the file system tells letter case apart.
  EXPECT_EQ(dat_.LoadFromFile(dir_.Path() + "\\cache\\art\\world-x\\avatars.dat"), 3);
}

}  // namespace
}  // namespace avatars_dat_test
}  // namespace qv
