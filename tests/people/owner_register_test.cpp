#include "people/owner_register.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.h"
#include "core/numbers.h"
#include "people/avatar.h"

namespace qv {
namespace owner_register_test {
namespace {

class OwnerRegisterTest : public ::testing::Test {
 protected:
  OwnerRegisterTest() {
    reg_.OnChange = [this](TqvOwnerRegister& r) {
      EXPECT_EQ(&r, &reg_);
      ++changes_;
    };
  }

  // Main owner A 12 in "AW"; owners B 34, C 56 and 9 (still unnamed) there, and 78 elsewhere.
  void FillSmallTable() {
    reg_.SetOwner(12, "privpw", "A", "AW");
    reg_.AddOwnerList("34,56,9", "AW");
    reg_.AddOwnerList("78", "Other");
    reg_.SetOwnerName(34, "B", "AW");
    reg_.SetOwnerName(56, "C", "AW");
    changes_ = 0;
  }

  ManualClock clock_{EncodeDateTime(2024, 5, 6, 12, 0, 0, 0)};
  ScopedClock scoped_{clock_};
  TqvOwnerRegister reg_;
  int changes_ = 0;
};

TEST_F(OwnerRegisterTest, OwnerListSkipsNonNumbersAndRepeats) {
  reg_.AddOwnerList("12, 0, x, 34,,-5", "AW");
  ASSERT_EQ(reg_.Count(), 2);
  EXPECT_EQ(reg_[0], "12 aw");
  EXPECT_EQ(reg_[1], "34 aw");
  EXPECT_EQ(reg_.Owner(0)->GetName(), "12");
  EXPECT_EQ(reg_.Owner(0)->GetUniverse(), "AW");
  EXPECT_EQ(changes_, 2);
  reg_.AddOwner(12, "aw");  // the same entry: nothing, no notice
  EXPECT_EQ(reg_.Count(), 2);
  EXPECT_EQ(changes_, 2);
  reg_.AddOwner(12, "Other");
  EXPECT_EQ(reg_.Count(), 3);
  EXPECT_EQ(changes_, 3);
}

// The entries a list gives, in the register's order, and the items it leaves out.
TEST_F(OwnerRegisterTest, AnOwnerListGivesItsEntriesAndCountsWhatItLeavesOut) {
  struct Row {
    const char* list;
    std::vector<std::string> entries;
    int leftOut;
  };
  const Row rows[] = {
      {"", {}, 0},
      {" ,, , ", {}, 0},
      {"34", {"34 aw"}, 0},
      {" 56 , 34 ,9", {"34 aw", "56 aw", "9 aw"}, 0},
      {"34,34, 34 ,034", {"34 aw"}, 0},
      {"34,", {"34 aw"}, 0},
      {",34", {"34 aw"}, 0},
      {"abc", {}, 1},
      {"12, 0, x, 34,,-5", {"12 aw", "34 aw"}, 3},
      {"1 2,3", {"3 aw"}, 1},
      {"2147483647,2147483648", {"2147483647 aw"}, 1},
      {"\t7\r\n,8", {"7 aw", "8 aw"}, 0},
  };
  for (const Row& r : rows) {
    TqvOwnerRegister reg;
    const TqvOwnerListReading reading = reg.AddOwnerList(r.list, "AW");
    std::vector<std::string> entries;
    for (int i = 0; i < reg.Count(); ++i) entries.push_back(reg[i]);
    EXPECT_EQ(entries, r.entries) << r.list;
    EXPECT_EQ(reading.leftOut, r.leftOut) << r.list;
    EXPECT_EQ(reading.overLimit, 0) << r.list;
  }
}

// A list from outside fills the register up to its bound; the citizens past
// it are counted, repeats of owners already there are not. Every owner added
// is in the facts the bot's hearing reads, as the last one made them.
TEST_F(OwnerRegisterTest, AListFillsTheRegisterOnlyUpToItsBound) {
  const int max = TqvOwnerRegister::kMaxListedOwners;
  reg_.SetOwner(1, "", "Main", "AW");
  std::string list;
  for (int citizen = 1; citizen <= max + 5; ++citizen) list += IntToStr(citizen) + ",";
  list += "1, 2, x";
  const TqvOwnerListReading reading = reg_.AddOwnerList(list, "AW");
  EXPECT_EQ(reg_.Count(), max);
  EXPECT_EQ(reading.overLimit, 5);
  EXPECT_EQ(reading.leftOut, 1);
  EXPECT_EQ(changes_, 2 + max - 1);  // the main owner's two, and one per owner added after it
  const TqvOwnerFacts facts = reg_.Facts();
  reg_.ResetTempBoss();  // a change that makes the facts anew
  EXPECT_EQ(reg_.Facts().ownerKeyBits, facts.ownerKeyBits);
  EXPECT_EQ(OwnerLimitText(reading), "the owners are limited to " + IntToStr(max) + " records, 5 more left out");
}

TEST_F(OwnerRegisterTest, ReservedFreeAndBoss) {
  EXPECT_TRUE(reg_.IsReserved());
  EXPECT_FALSE(reg_.IsFree());
  EXPECT_FALSE(reg_.HasTempBoss());
  EXPECT_FALSE(reg_.IsTempBossKey("---*"));
  EXPECT_EQ(reg_.GetTempBossKey(), "---*");

  reg_.FreeBot();
  EXPECT_TRUE(reg_.IsFree());
  reg_.SetTempBoss(0, 77, false, "AW", "\"Tom\"");
  EXPECT_FALSE(reg_.IsFree());
  EXPECT_TRUE(reg_.HasTempBoss());
  EXPECT_EQ(reg_.GetTempBossKey(), "tur-77:\"Tom\"*aw");
  EXPECT_TRUE(reg_.IsTempBossKey("tur-77:\"Tom\"*aw"));
  EXPECT_TRUE(reg_.IsTempBossInUniverse("AW"));
  EXPECT_FALSE(reg_.IsTempBossInUniverse("aw"));  // exact

  reg_.ResetTempBoss();
  EXPECT_FALSE(reg_.HasTempBoss());
  EXPECT_TRUE(reg_.IsReserved());
  EXPECT_FALSE(reg_.IsFree());
  EXPECT_EQ(changes_, 3);
}

TEST_F(OwnerRegisterTest, AnOwnerWhoClaimsTheBotResetsTheBoss) {
  FillSmallTable();
  reg_.FreeBot();
  reg_.SetTempBoss(34, 5, false, "AW", "B");  // key cit34:*aw is an owner's
  EXPECT_FALSE(reg_.HasTempBoss());
  EXPECT_TRUE(reg_.IsReserved());
  EXPECT_EQ(changes_, 2);  // FreeBot, then the reset
}

TEST_F(OwnerRegisterTest, KeysAndNames) {
  FillSmallTable();
  EXPECT_EQ(reg_.GetOwnerKey(), "cit12:*aw");
  EXPECT_EQ(reg_.GetOwnerName(), "A");
  EXPECT_EQ(reg_.GetOwnerCitizen(), 12);
  EXPECT_TRUE(reg_.IsMainOwnerKey("cit12:*aw"));
  EXPECT_FALSE(reg_.IsMainOwnerKey("cit34:*aw"));
  EXPECT_TRUE(reg_.IsOwnerKey("cit12:*aw"));
  EXPECT_TRUE(reg_.IsOwnerKey("cit34:*aw"));
  EXPECT_TRUE(reg_.IsOwnerKey("cit78:*other"));
  EXPECT_FALSE(reg_.IsOwnerKey("cit78:*aw"));
  EXPECT_FALSE(reg_.IsOwnerKey("CIT34:*aw"));
  EXPECT_TRUE(reg_.IsOwnerOrBossName("b"));
  EXPECT_TRUE(reg_.IsOwnerOrBossName("9"));
  EXPECT_FALSE(reg_.IsOwnerOrBossName("[Helper]"));
  reg_.SetTempBoss(0, 8, false, "AW", "[Helper]");
  EXPECT_TRUE(reg_.IsOwnerOrBossName("[helper]"));
  EXPECT_EQ(reg_.CountOwners("AW"), 4);
  EXPECT_EQ(reg_.CountOwners("aw"), 0);  // exact
  EXPECT_EQ(reg_.CountOwners("Other"), 1);
}

TEST_F(OwnerRegisterTest, OwnersText) {
  std::int32_t count = -1;
  std::string text = "x";
  reg_.OwnersText("and", count, text, "AW");
  EXPECT_EQ(count, 0);  // no main owner
  EXPECT_EQ(text, "");

  FillSmallTable();
  reg_.OwnersText("and", count, text, "AW");
  EXPECT_EQ(count, 4);
  // Entry order; the owner still named by his number is written once.
  EXPECT_EQ(text, "A 12, B 34, C 56 and 9");
  reg_.OwnersText("und", count, text, "Other");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(text, "A 12 und 78");
  reg_.OwnersText("and", count, text, "Nowhere");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(text, "A 12");
}

TEST_F(OwnerRegisterTest, BossTexts) {
  FillSmallTable();
  bool isSet = true;
  std::string text = "x";
  reg_.TempBossText(isSet, "AW", text);
  EXPECT_FALSE(isSet);
  EXPECT_EQ(text, "");

  struct Case {
    int citizen;
    const char* name;
    const char* expected;
  } cases[] = {
      {77, "[Helper]", "[Helper] 77"},  // a bot whose number is known
      {0, "[Helper]", "[Helper]"},      // number not known
      {77, "\"Tom\"", "\"Tom\""},       // tourists carry no number
      {88, "88", "88"},                 // the name is the number
      {88, "Dora", "Dora 88"},
  };
  for (const auto& c : cases) {
    reg_.SetTempBoss(c.citizen, 5, false, "AW", c.name);
    reg_.TempBossText(isSet, "AW", text);
    EXPECT_TRUE(isSet) << c.name;
    EXPECT_EQ(text, c.expected) << c.name;
  }
  reg_.TempBossText(isSet, "Other", text);
  EXPECT_FALSE(isSet);

  std::int32_t count = 0;
  reg_.OwnersAndTempBossText("and", count, text, "AW");
  EXPECT_EQ(count, 5);
  EXPECT_EQ(text, "A 12, B 34, C 56, 9 and Dora 88");
  reg_.OwnersAndTempBossText("and", count, text, "Other");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(text, "A 12 and 78");
}

TEST_F(OwnerRegisterTest, OwnerNumbersTextKeepsEmptyItems) {
  FillSmallTable();
  std::string text;
  // Entries: "12 aw", "34 aw", "56 aw", "78 other", "9 aw".
  reg_.OwnerNumbersText("aw", text);
  EXPECT_EQ(text, "12,34,56,,9");
  reg_.OwnerNumbersText("OTHER", text);
  EXPECT_EQ(text, ",,,78,");
}

TEST_F(OwnerRegisterTest, OwnerNamesArriveLater) {
  reg_.SetOwner(12, "pw", "", "AW");
  EXPECT_EQ(reg_.GetOwnerName(), "12");
  changes_ = 0;
  reg_.SetOwnerName(12, "Ann", "aw");  // universe compared exactly: no match
  EXPECT_EQ(reg_.GetOwnerName(), "12");
  EXPECT_EQ(changes_, 0);
  reg_.SetOwnerName(12, "Ann", "AW");
  EXPECT_EQ(reg_.GetOwnerName(), "Ann");
  EXPECT_EQ(reg_.Owner(0)->GetName(), "Ann");
  EXPECT_EQ(changes_, 1);
  // An empty answer must not unset the owner: he keeps being recognised.
  reg_.SetOwnerName(12, "", "AW");
  EXPECT_EQ(reg_.GetOwnerName(), "12");
  EXPECT_TRUE(reg_.IsMainOwnerKey("cit12:*aw"));
  EXPECT_TRUE(reg_.IsOwnerKey("cit12:*aw"));
}

TEST_F(OwnerRegisterTest, OwnerKeysFollowEveryChange) {
  FillSmallTable();
  // Asked before each change, so a key kept from before would show.
  EXPECT_FALSE(reg_.IsOwnerKey("cit57:*aw"));
  reg_.AddOwner(57, "AW");
  EXPECT_TRUE(reg_.IsOwnerKey("cit57:*aw"));
  reg_.SetOwnerName(57, "Dora", "AW");
  EXPECT_TRUE(reg_.IsOwnerKey("cit57:*aw"));
  reg_.SetOwner(90, "", "Eve", "Other");
  EXPECT_TRUE(reg_.IsOwnerKey("cit90:*other"));
  reg_.Clear();
  for (const char* key : {"cit12:*aw", "cit57:*aw", "cit90:*other"}) EXPECT_FALSE(reg_.IsOwnerKey(key)) << key;
  reg_.AddOwner(12, "AW");
  EXPECT_TRUE(reg_.IsOwnerKey("cit12:*aw"));
}

TEST_F(OwnerRegisterTest, BossIdentification) {
  reg_.FreeBot();
  reg_.SetTempBoss(0, 8, false, "AW", "[Helper]");
  changes_ = 0;
  // Another bot's identification leaves the boss as it was.
  reg_.SetTempBossCitizen(55, "[Other]", true, "AW");
  reg_.SetTempBossCitizen(55, "[Helper]", true, "Other");
  EXPECT_EQ(reg_.TempBoss().GetCitizen(), 0);
  EXPECT_FALSE(reg_.TempBoss().GetCrewFlag());
  EXPECT_EQ(changes_, 0);

  reg_.SetTempBossCitizen(77, "[Helper]", true, "AW");
  EXPECT_EQ(reg_.TempBoss().GetCitizen(), 77);
  EXPECT_TRUE(reg_.TempBoss().GetCrewFlag());
  EXPECT_EQ(reg_.GetTempBossKey(), "qvl77:[Helper]*aw");
  EXPECT_EQ(changes_, 1);
  // Known number and the same crew flag: nothing to learn.
  reg_.SetTempBossCitizen(88, "[Helper]", true, "AW");
  EXPECT_EQ(reg_.TempBoss().GetCitizen(), 77);
  EXPECT_EQ(changes_, 1);
  // A changed crew flag is taken, with the number.
  reg_.SetTempBossCitizen(88, "[Helper]", false, "AW");
  EXPECT_EQ(reg_.TempBoss().GetCitizen(), 88);
  EXPECT_FALSE(reg_.TempBoss().GetCrewFlag());

  // A citizen boss learns his number once; the crew flag is for bots only.
  reg_.SetTempBoss(0, 9, false, "AW", "Dora");
  reg_.SetTempBossCitizen(40, "Dora", true, "AW");
  EXPECT_EQ(reg_.GetTempBossKey(), "cit40:*aw");
  EXPECT_FALSE(reg_.TempBoss().GetCrewFlag());
  reg_.SetTempBossCitizen(41, "Dora", false, "AW");
  EXPECT_EQ(reg_.TempBoss().GetCitizen(), 40);
}

TEST_F(OwnerRegisterTest, ClearReservesAndEmpties) {
  FillSmallTable();
  reg_.FreeBot();
  reg_.SetTempBoss(0, 8, false, "AW", "[Helper]");
  changes_ = 0;
  reg_.Clear();
  EXPECT_EQ(reg_.Count(), 0);
  EXPECT_TRUE(reg_.IsReserved());
  EXPECT_FALSE(reg_.HasTempBoss());
  EXPECT_FALSE(reg_.IsMainOwnerKey("cit12:*aw"));
  EXPECT_EQ(reg_.GetOwnerKey(), "---*");
  EXPECT_EQ(changes_, 1);
}

// The facts a line heard reads instead of the register: the main owner's
// number, and a bit for every owner and boss key (a key whose bit is clear is
// nobody's), written to the bot's copy on every change.
TEST_F(OwnerRegisterTest, FactsFollowEveryChange) {
  TqvOwnerFacts copy;
  copy.citizen = -1;
  reg_.KeepFactsIn(&copy);
  EXPECT_EQ(copy.citizen, 0) << "the copy is filled when given";
  const char* probes[] = {"cit12:*aw", "cit34:*aw", "cit56:*aw", "cit9:*aw", "cit78:*other", "cit57:*aw",
                          "cit90:*other", "qvl77:[Helper]*aw", "bot-8:[Helper]*aw", "cit40:*aw", "cit12:*other",
                          "---*", ""};
  auto check = [&](const std::string& step, std::int32_t mainCitizen) {
    SCOPED_TRACE(step);
    const TqvOwnerFacts& facts = reg_.Facts();
    EXPECT_EQ(facts.citizen, mainCitizen);
    EXPECT_EQ(copy.citizen, facts.citizen);
    EXPECT_EQ(copy.ownerKeyBits, facts.ownerKeyBits);
    EXPECT_EQ(copy.bossKeyBits, facts.bossKeyBits);
    EXPECT_EQ(reg_.GetOwnerCitizen(), reg_.MainOwner().GetCitizen());
    std::uint64_t ownerBits = 0;
    for (int i = 0; i < reg_.Count(); ++i) ownerBits |= TqvOwnerFacts::KeyBit(GetAvatarKey(*reg_.Owner(i)));
    EXPECT_EQ(copy.ownerKeyBits, ownerBits);
    EXPECT_EQ(copy.bossKeyBits, reg_.HasTempBoss() ? TqvOwnerFacts::KeyBit(reg_.GetTempBossKey()) : 0u);
    for (const char* key : probes) {
      const std::uint64_t bit = TqvOwnerFacts::KeyBit(key);
      if (reg_.IsOwnerKey(key)) {
        EXPECT_NE(copy.ownerKeyBits & bit, 0u) << key;
      }
      if (reg_.IsTempBossKey(key)) {
        EXPECT_NE(copy.bossKeyBits & bit, 0u) << key;
      }
    }
  };
  check("empty", 0);
  FillSmallTable();
  check("owners set", 12);
  EXPECT_NE(copy.ownerKeyBits, 0u);
  EXPECT_EQ(copy.bossKeyBits, 0u);
  reg_.AddOwner(57, "AW");
  check("owner added", 12);
  reg_.SetOwner(90, "", "Eve", "Other");
  check("main owner changed", 90);
  reg_.FreeBot();
  reg_.SetTempBoss(0, 8, false, "AW", "[Helper]");
  check("boss set", 90);
  EXPECT_NE(copy.bossKeyBits, 0u);
  reg_.SetTempBossCitizen(77, "[Helper]", true, "AW");
  check("boss identified", 90);
  EXPECT_NE(copy.bossKeyBits & TqvOwnerFacts::KeyBit("qvl77:[Helper]*aw"), 0u);
  reg_.SetTempBoss(12, 3, false, "AW", "A");  // an owner claims the bot: no boss
  check("boss reset by an owner", 90);
  EXPECT_EQ(copy.bossKeyBits, 0u);
  reg_.SetTempBoss(40, 9, false, "AW", "Dora");
  reg_.FreeBot();
  check("freed", 90);
  EXPECT_EQ(copy.bossKeyBits, 0u);
  reg_.Clear();
  check("cleared", 0);
  EXPECT_EQ(copy.ownerKeyBits, 0u);
  reg_.SetOwner(12, "", "A", "AW");
  check("set again", 12);
  // Unset, the copy keeps what it had.
  reg_.KeepFactsIn(nullptr);
  reg_.SetOwner(34, "", "B", "AW");
  EXPECT_EQ(copy.citizen, 12);
  EXPECT_EQ(reg_.GetOwnerCitizen(), 34);
}

}  // namespace
}  // namespace owner_register_test
}  // namespace qv
