/*
 * Builds collections of world objects, writes them as object lists, ten-line lists or property
 * dumps, and reads such texts back, comparing whole lines, counts and problem messages. Input goes
 * into a TStringList, a load turns it into objects in a TqvRWXCollection, and what could not be
 * kept is looked up in Problems and ProblemCount. The fixture pins the clock so that written date
 * lines are constant. The last tests save dumps to real files in a temporary folder and check what
 * is on disk after a success and after a failure.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/dates.h"
#include "core/exceptions.h"
#include "core/numbers.h"
#include "core/string_list.h"
#include "support/temp_dir.h"
#include "world/propdump.h"
#include "world/rwx_collection.h"
#include "world/rwx_filter.h"

namespace qv {
namespace object_list_test {
namespace {

void Fill(TStringList& list, const std::vector<std::string>& lines) {
  list.Clear();
  for (const std::string& line : lines) list.Add(line);
}

// Copies the list into a vector so that gtest can compare it as a whole and print both sides when
// they differ.
std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

// The member order matters: scoped_ is built from clock_, so clock_ has to be declared first. It
// is then also destroyed last and outlives the scope that refers to it.
class ObjectListTest : public ::testing::Test {
 protected:
  // 10:00 on this clock is what the expected headers show as 08:00:00 VRT, two hours earlier.
  // Changing the time here means changing those "#Date=" lines too.
  ObjectListTest() : clock_(EncodeDateTime(2024, 5, 6, 10, 0, 0, 0)), scoped_(clock_) {}
  ManualClock clock_;
  ScopedClock scoped_;
};

TEST_F(ObjectListTest, WritesTheHeaderAndOneTextBlockPerObject) {
  TqvRWXCollection collection;
  collection.Title = "Project";
  collection.World = "AW";
  auto object = std::make_unique<TqvRWX>();
  // Coordinates are held in thousandths, with north and west positive: 1500 is written as 1.500n,
  // and the -2000 below as 2.000e.
  object->SetNS(1500);
  object->SetWE(-2000);
  object->SetModel("wall01.rwx");
  object->SetAction("create sol");
  object->SetOwner(104);
  object->SetTimestamp(1000);
  // A result code other than zero adds a fifth line, "Error 445", to the record. The objects of
  // the next test have none and take four lines each.
  object->SetResultCode(445);
  object->SetNumber(12);
  collection.AddCopy(object.get());
  TStringList list;
  // Must be gone afterwards, since writing replaces what the list held.
  list.Add("old line");
  // The title passed in goes into the "#Title=" line in place of the collection's own, which stays
  // "Project".
  collection.WriteObjectList(list, "Given");
  EXPECT_EQ(Lines(list), (std::vector<std::string>{
                             "#qvbot world objects", "#e-mail: qvbot@localhost", "#Title= Given",
                             "#Date= 2024-05-06 08:00:00 VRT", "#World= AW", "#", "*", "12,  wall01.rwx",
                             "1.500n 2.000e 0.00a 0.0\xB0, ", "104,  1000,  create sol", "Error 445"}));
  EXPECT_EQ(collection.Title, "Project");

  // An origin line, after the transform.
  collection.OriginSet = true;
  // The move is applied to the written origin as well: 1000 north stays 1.000n, and west goes from
  // 0 to 500, written as 0.500w.
  collection.Origin.SetNS(1000);
  TqvRWXTransf move;
  move.WEOn = true;
  move.WEOffset = 500;
  TqvObjectListCounts counts;
  collection.WriteObjectListFiltered(&list, nullptr, &move, counts);
  // The origin line follows the five lines from "#qvbot" to "#World=", so it is at index 5. After
  // it come "#" and "*", which puts the first record's number and model at index 8.
  EXPECT_EQ(list[5], "#Origin= 1.000n 0.500w 0.00a 0.0\xB0");
  EXPECT_EQ(list[8], "0,  wall01.rwx") << "a moved object loses its number";
  EXPECT_EQ(collection.ObjectAt(0)->GetNumber(), 12) << "but not the stored one";
}

// Four objects lie at NS 0, 9000, 18000 and 27000 with owners 0, 1, 0, 1. A filter for citizen 1
// therefore passes only those at 9000 and 27000.
TEST_F(ObjectListTest, FilteredWritingCountsAndRebuildsTheSectors) {
  TqvRWXCollection collection;
  for (int i = 0; i < 4; ++i) {
    auto object = std::make_unique<TqvRWX>();
    object->SetNS(i * 9000);
    object->SetOwner(i % 2);
    object->SetNumber(i + 1);
    collection.AddCopy(object.get());
  }
  // A sector with no object in it. It shows which of the two calls below rebuilds the sector
  // table.
  collection.SetSectorSequence(50, 50, 3);
  TqvRWXFilter filter;
  filter.CitizenTest = true;
  filter.AddCitizen(1);
  TqvObjectListCounts counts;
  // A leftover value that the call has to reset, or the zero expected below would not come out.
  counts.WrittenCount = 77;
  // Without a list the call only counts: all four objects are seen, none is written, and the
  // sector table stays as it was.
  collection.WriteObjectListFiltered(nullptr, &filter, nullptr, counts);
  EXPECT_EQ(counts.ObjectCount, 4);
  EXPECT_EQ(counts.WrittenCount, 0) << "nothing more without a list";
  EXPECT_TRUE(collection.HasSector(50, 50));

  TStringList list;
  collection.WriteObjectListFiltered(&list, &filter, nullptr, counts);
  EXPECT_EQ(counts.ObjectCount, 4);
  EXPECT_EQ(counts.WrittenCount, 2);
  EXPECT_EQ(counts.AllBounds.HighNS, 27000);
  EXPECT_EQ(counts.AllBounds.LowNS, 0);
  // The object at 0 fails the filter, so the written bounds start at 9000 while the bounds of all
  // objects start at 0.
  EXPECT_EQ(counts.WrittenBounds.LowNS, 9000);
  // Six header lines, as there is no origin, then two records of four lines: the star, number and
  // model, position, and owner with action.
  EXPECT_EQ(list.Count(), 6 + 2 * 4);
  // One record per sector holding an object (NS sectors 0, 1, 2, 3), sequence 0.
  EXPECT_EQ(collection.Sectors.Count(), 4);
  EXPECT_FALSE(collection.HasSector(50, 50));
  // Starts as true so that the check below proves the call has cleared it.
  bool missing = true;
  EXPECT_EQ(collection.GetSectorSequence(CoordToSector(27000), 0, missing), 0);
  EXPECT_FALSE(missing);
}

// One list with the variations the reader accepts: a star with a trailing space, header lines
// after records, a header name in lower case, and fields holding extra commas.
TEST_F(ObjectListTest, ReadsRecordsAndHeadersInAnyOrder) {
  TStringList list;
  Fill(list, {
                 "* ",
                 "4294967295,  wall01.rwx",
                 "1.5n 2e 0.5a 90 1t 2r, a door, with commas{newline}and a break",
                 "104,  1000,  create sol, name x",
                 "Error 445",
                 "#World= AW Two ",
                 "#title=T",
                 "#Origin= 1n 2w 3a 45",
                 "#Origin= 9n",
                 "*",
                 "first, 12, wall,02.rwx",
                 "7n 8w",
                 "5, 6, 7, action=create color red, name y",
                 "*",
                 "model only",
                 "*",
                 "0,  never.rwx",
                 "1n, d",
                 "1,  2,  x",
                 "*",
             });
  TqvRWXCollection collection;
  // The false asks for a load that replaces the contents; true, used further down, merges into
  // what is there.
  ASSERT_TRUE(collection.LoadObjectList(list, false));
  ASSERT_EQ(collection.Count(), 3);
  EXPECT_EQ(collection.World, "AW Two");
  EXPECT_EQ(collection.Title, "T");
  ASSERT_TRUE(collection.OriginSet);
  EXPECT_EQ(collection.Origin.NS, 1000);
  EXPECT_EQ(collection.Origin.Yaw, 450) << "the first origin line counts";

  // The key is the position in whole units plus the number: NS 1500 gives 1, WE -2000 gives -2,
  // and 4294967295 has the same 32 bits as -1.
  const TqvRWX* first = collection.FindByKey(1, -2, -1);
  ASSERT_NE(first, nullptr) << "4294967295 read as a Cardinal";
  EXPECT_EQ(first->GetModel(), "wall01.rwx");
  // Units differ by field: 0.5a is kept as 50 hundredths, 90 degrees as 900 tenths, and 1t and 2r
  // as 10 and 20.
  EXPECT_EQ(first->Altitude, 50);
  EXPECT_EQ(first->Yaw, 900);
  EXPECT_EQ(first->Tilt, 10);
  EXPECT_EQ(first->Roll, 20);
  // The description is everything after the first comma of the position line, so its own commas
  // stay, and {newline} becomes a real line break.
  EXPECT_EQ(first->GetDescription(), "a door, with commas\r\nand a break");
  EXPECT_EQ(first->GetOwner(), 104);
  EXPECT_EQ(first->GetTimestamp(), 1000);
  EXPECT_EQ(first->GetAction(), "create sol, name x");
  EXPECT_EQ(first->GetResultCode(), 0) << "Error lines are not read";

  const TqvRWX* second = collection.FindByKey(7, 8, 12);
  ASSERT_NE(second, nullptr) << "two commas: the number is the second field";
  // Only the first two commas of "first, 12, wall,02.rwx" separate fields; what follows them is
  // the model, comma included.
  EXPECT_EQ(second->GetModel(), "wall,02.rwx");
  EXPECT_EQ(second->GetDescription(), "") << "no comma in B";
  EXPECT_EQ(second->GetOwner(), 5);
  EXPECT_EQ(second->GetTimestamp(), 6);
  // The "action=" marker says where the action starts, so the extra field 7 before it is passed
  // over.
  EXPECT_EQ(second->GetAction(), "create color red, name y");

  // "model only" starts a record that a "*" cuts short; the last "*" has no lines.
  const TqvRWX* third = collection.ObjectAt(2);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->GetModel(), "never.rwx");
  EXPECT_EQ(third->GetNumber(), 0);
  EXPECT_EQ(third->GetDescription(), "d");
}

// A record needs three lines after its star. Here only two follow, so nothing is loaded and the
// load returns false.
TEST_F(ObjectListTest, AStarInTheLastTwoLinesEndsReading) {
  TStringList list;
  Fill(list, {"*", "1,  a.rwx", "1n, x"});
  TqvRWXCollection collection;
  EXPECT_FALSE(collection.LoadObjectList(list, false));
  EXPECT_EQ(collection.Count(), 0);
}

// A record that breaks off is said where it begins; a bare "*" is no record.
TEST_F(ObjectListTest, ARecordCutShortIsReportedWhereItBegins) {
  struct Case {
    std::vector<std::string> lines;
    int objects;
    std::vector<std::string> problems;
  };
  const std::string a = "1,  a.rwx", b = "1n 1w 0a 0, x", c = "1,  2,  ";
  const Case cases[] = {
      {{"*", a, b, c, "*", "2,  b.rwx", "2n 2w 0a 0, y"}, 1,
       {"line 5: the record that begins here is cut short by the end of the list; the object is left out"}},
      {{"*", a, "*", a, b, c}, 1,
       {"line 1: the record that begins here is cut short by the next \"*\"; the object is left out"}},
      {{"*", a, b, c, "*"}, 1, {}},
      {{"*", "*", a, b, c, "*", " ", ""}, 1, {}},
  };
  for (const Case& k : cases) {
    TStringList list;
    Fill(list, k.lines);
    TqvRWXCollection collection;
    collection.LoadObjectList(list, false);
    // The four cases have 7, 6, 5 and 8 lines, so the size printed on a failure tells which case
    // it was.
    EXPECT_EQ(collection.Count(), k.objects) << k.lines.size();
    EXPECT_EQ(collection.Problems, k.problems) << k.lines.size();
  }
}

// A position that does not read leaves its object out, said by the line it
// is on; the object is never built at 0,0 in its place.
TEST_F(ObjectListTest, AnObjectWhosePositionDoesNotReadIsLeftOut) {
  struct Case {
    std::string position;
    std::string problem;  // empty: the object is kept
  };
  // The position is the text before the first comma. A plain word such as "Park" does no harm
  // there, but a number with an unknown suffix, or a second value for the same axis, rejects the
  // position. With no coordinate at all the message is "holds no position".
  const Case cases[] = {
      {"12.345n 6.789w 1.50a 90.0\xB0, good", ""},
      {"1n, words without numbers", ""},
      {"12.345n 6.789w Park, a world word", ""},
      {"12.345q 6.789w, bad suffix",
       "line 7: the position does not read (\"12.345q\" not read); the object is left out"},
      {"12n 6w 3n, twice", "line 7: the position does not read (\"3n\" not read); the object is left out"},
      {"garbage here, no number", "line 7: the record holds no position; the object is left out"},
      {", empty", "line 7: the record holds no position; the object is left out"},
  };
  for (const Case& k : cases) {
    TStringList list;
    Fill(list, {"*", "1,  a.rwx", "1n 1w 0a 0, first", "1,  2,  ", "*", "2,  b.rwx", k.position, "3,  4,  ",
                "*", "3,  c.rwx", "3n 3w 0a 0, last", "5,  6,  "});
    // Taken before the load to show that reading leaves the caller's list unchanged.
    const std::vector<std::string> before = Lines(list);
    TqvRWXCollection collection;
    ASSERT_TRUE(collection.LoadObjectList(list, false)) << k.position;
    EXPECT_EQ(Lines(list), before);
    if (k.problem.empty()) {
      EXPECT_EQ(collection.Count(), 3) << k.position;
      EXPECT_TRUE(collection.Problems.empty()) << k.position;
      continue;
    }
    ASSERT_EQ(collection.Count(), 2) << k.position;
    // The count alone would not tell which object is missing; this makes sure it is the damaged
    // one.
    for (int i = 0; i < collection.Count(); ++i) EXPECT_NE(collection.ObjectAt(i)->GetModel(), "b.rwx");
    EXPECT_EQ(collection.Problems, std::vector<std::string>{k.problem}) << k.position;
  }
  // One line per record, bounded per file: a list of a thousand damaged
  // positions gives a few lines and a count.
  TStringList list;
  for (int i = 0; i < 1000; ++i) {
    for (const char* line : {"*", "1,  a.rwx", "999x, bad", "1,  2,  "}) list.Add(line);
  }
  TqvRWXCollection collection;
  EXPECT_FALSE(collection.LoadObjectList(list, false));
  std::vector<std::string> notes;
  // Passes on at most kShownProblems lines and then one line with the remainder: of 1000 problems
  // five are shown, which leaves "995 more".
  collection.NoteProblems("f: ", [&notes](const std::string& line) { notes.push_back(line); });
  ASSERT_EQ(notes.size(), TqvRWXCollection::kShownProblems + 1);
  EXPECT_EQ(notes.front(), "f: line 3: the position does not read (\"999x\" not read); the object is left out");
  EXPECT_EQ(notes.back(), "f: 995 more objects not kept");
}

// An origin that does not read is said by its line and leaves the list
// without one, so a move by the origin never shifts it by a wrong one; an
// empty value sets none, as before any origin is read.
TEST_F(ObjectListTest, AnOriginThatDoesNotReadIsSaidAndNotTaken) {
  struct Case {
    std::string value;
    bool set;
    std::string problem;  // empty: nothing said
  };
  const Case cases[] = {
      {"1n 2w 3a 45", true, ""},
      {"2w", true, ""},
      {"", false, ""},
      {"12.345q 6.789w", false, "line 2: #Origin= does not read (\"12.345q\" not read); the list has no origin"},
      {"1n 2w 3n", false, "line 2: #Origin= does not read (\"3n\" not read); the list has no origin"},
      {"garbage here", false, "line 2: #Origin= holds no position; the list has no origin"},
  };
  for (const Case& k : cases) {
    TStringList list;
    // The second origin line is a decoy. The first one decides even when it is empty or does not
    // read, so 7n 7w must not be taken in any case.
    Fill(list, {"#World= Park", "#Origin= " + k.value, "#Origin= 7n 7w", "*", "1,  a.rwx", "5n 5w, d", "1,  2,  "});
    const std::vector<std::string> before = Lines(list);
    TqvRWXCollection collection;
    ASSERT_TRUE(collection.LoadObjectList(list, false)) << k.value;
    EXPECT_EQ(Lines(list), before);
    EXPECT_EQ(collection.Count(), 1) << k.value;
    EXPECT_EQ(collection.OriginSet, k.set) << k.value;
    if (k.set) {
      // Both values that read hold 2w, hence 2000. A result of 7000 would mean the second origin
      // line was used.
      EXPECT_EQ(collection.Origin.WE, 2000) << k.value;
    }
    EXPECT_EQ(collection.Problems, k.problem.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{k.problem})
        << k.value;
    TStringList written;
    collection.WriteObjectList(written, "");
    // An origin that was not taken must not come out as one at zero, which on the next load would
    // count as a real origin.
    EXPECT_EQ(written.IndexOf("#Origin= 0.000n 0.000w 0.00a 0.0\xB0"), -1) << k.value;
  }
}

// An origin that does not read is kept as written when the list is written
// again (a save over its own file), and read then as it was read first; an
// origin that reads, or none, is written as before, and a list cleared
// forgets the text.
TEST_F(ObjectListTest, AnOriginThatDoesNotReadIsWrittenBackAsItStands) {
  struct Case {
    std::string line;     // the list's origin line; empty: none
    std::string written;  // the origin line written; empty: none
  };
  // A text that does not read comes back with its outer spaces trimmed, while one that reads is
  // written in the full form, so "1n 2w" gains its altitude and yaw. An origin line without a
  // value is dropped.
  const Case cases[] = {
      {"#Origin= 12.345q 6.789w", "#Origin= 12.345q 6.789w"},
      {"#Origin=   garbage here  ", "#Origin= garbage here"},
      {"#Origin= 1n 2w", "#Origin= 1.000n 2.000w 0.00a 0.0\xB0"},
      {"#Origin=", ""},
      {"", ""},
  };
  for (const Case& k : cases) {
    TStringList list;
    Fill(list, {"#World= Park", k.line, "*", "1,  a.rwx", "5n 5w, d", "1,  2,  "});
    TqvRWXCollection collection;
    ASSERT_TRUE(collection.LoadObjectList(list, false)) << k.line;
    // Copied before the write, because writing a list can add problems of its own to the
    // collection.
    const std::vector<std::string> problems = collection.Problems;
    TStringList written;
    collection.WriteObjectList(written, "");
    std::vector<std::string> origins;
    for (const std::string& line : Lines(written))
      if (line.rfind("#Origin", 0) == 0) origins.push_back(line);
    EXPECT_EQ(origins, k.written.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.written})
        << k.line;
    TqvRWXCollection again;
    ASSERT_TRUE(again.LoadObjectList(written, false)) << k.line;
    EXPECT_EQ(again.OriginSet, collection.OriginSet) << k.line;
    // Only the number of messages is compared. Their texts name a line, and the written list has
    // more header lines than the loaded one, so the origin is on another line there.
    EXPECT_EQ(again.Problems.size(), problems.size()) << k.line;
    // Gone once the list is emptied (as by a load in its place).
    collection.Clear();
    collection.WriteObjectList(written, "");
    for (const std::string& line : Lines(written)) EXPECT_NE(line.rfind("#Origin", 0), 0u) << k.line;
  }
}

// ParseCardinal wraps to 32 bits: 4294967295 gives -1, and 4294967296, one more, gives 0. It
// throws on text that is no number, whereas a list load puts 0 in that field and keeps the object.
TEST_F(ObjectListTest, UnreadableNumbersBecomeZeroAndCardinalsKeepTheirBits) {
  EXPECT_EQ(ParseCardinal("4294967295"), -1);
  EXPECT_EQ(ParseCardinal(" 4294967296 "), 0);
  EXPECT_EQ(ParseCardinal("-1"), -1);
  try {
    ParseCardinal("12ab");
    // Reached only when nothing was thrown; without it the test would pass if the bad text were
    // accepted.
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'12ab' is not a Cardinal.");
  }
  TStringList list;
  Fill(list, {"*", "12ab,  a.rwx", "1n, x", "owner,  time,  act"});
  TqvRWXCollection collection;
  ASSERT_TRUE(collection.LoadObjectList(list, false));
  EXPECT_EQ(collection.ObjectAt(0)->GetNumber(), 0);
  EXPECT_EQ(collection.ObjectAt(0)->GetOwner(), 0);
  EXPECT_EQ(collection.ObjectAt(0)->GetAction(), "act");
}

// Ten-line blocks: number, model, WE, altitude, NS, yaw, description, action, owner, timestamp.
std::vector<std::string> TenLineBlock(const std::string& number, const std::string& description) {
  // The spaces around the model are there to be trimmed, and a yaw of 3700, or 370 degrees, is
  // there to show that it is not brought below 360.
  return {number, " box.rwx ", "-2000", "50", "1500", "3700", description, "create sol", "104", "1000"};
}

TEST_F(ObjectListTest, TenLineListsReadBlocksAndTheOriginYaw) {
  // The first ten lines are the header block, with the world on its second line and the title on
  // its seventh.
  std::vector<std::string> lines = {"header", "World Nine", "", "", "", "", "Title Nine", "", "", ""};
  for (const auto& block : {TenLineBlock("5", "origin @ 90 degrees{newline}x"), TenLineBlock("x", "bad"),
                            TenLineBlock("6", "@45")}) {
    lines.insert(lines.end(), block.begin(), block.end());
  }
  lines.push_back("trailing partial block");
  TStringList list;
  Fill(list, lines);
  EXPECT_TRUE(IsTenLineList(list));
  // Blocks are counted from 0 with the header as block 0, so block 2 is the one whose number is
  // "x". It gives no object, yet n still moves on, which lets a caller go past a bad block. Block
  // 4 holds just the one trailing line.
  int n = 2;
  EXPECT_EQ(ReadTenLineRecord(list, n), nullptr);
  EXPECT_EQ(n, 3);
  n = 4;
  EXPECT_EQ(ReadTenLineRecord(list, n), nullptr);

  TqvRWXCollection collection;
  ASSERT_TRUE(collection.LoadFromList(list, 0, false));
  EXPECT_EQ(collection.World, "World Nine");
  EXPECT_EQ(collection.Title, "Title Nine");
  ASSERT_EQ(collection.Count(), 2);
  const TqvRWX* first = collection.FindByKey(1, -2, 5);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetModel(), "box.rwx");
  EXPECT_EQ(first->Yaw, 3700) << "unwrapped";
  EXPECT_EQ(first->GetDescription(), "origin @ 90 degrees\r\nx");
  ASSERT_TRUE(collection.OriginSet);
  // The origin comes from the first block: "@ 90" gives a yaw of 900, and its position comes
  // along. The "@45" of the last block does not replace it.
  EXPECT_EQ(collection.Origin.Yaw, 900);
  EXPECT_EQ(collection.Origin.NS, 1500);

  TStringList shortList;
  // Nineteen lines are one short of a header block and one record of ten lines each.
  Fill(shortList, std::vector<std::string>(19, "1"));
  EXPECT_FALSE(IsTenLineList(shortList));
}

TEST_F(ObjectListTest, LoadFromListPrefersADumpThenTenLinesThenObjectLists) {
  TqvRWXCollection source;
  auto object = std::make_unique<TqvRWX>();
  object->SetModel("a.rwx");
  object->SetNumber(3);
  source.AddCopy(object.get());
  TStringList list;
  source.WritePropdump(list, 5, 0, "");
  TqvRWXCollection target;
  // The target starts with an object and a sector of its own, so that the load without merging has
  // something to clear.
  target.AddCopy(object.get());
  target.SetSectorSequence(9, 9, 1);
  ASSERT_TRUE(target.LoadFromList(list, 0, false));
  EXPECT_EQ(target.Count(), 1);
  EXPECT_FALSE(target.HasSector(9, 9)) << "cleared first";
  // The dump carries the sector of its object at 0,0, and loading brings it in.
  EXPECT_TRUE(target.HasSector(0, 0));

  source.WriteObjectList(list, "");
  object->SetModel("b.rwx");
  object->SetNumber(4);
  target.AddCopy(object.get());
  // A merge returns false when it adds nothing. The list's only object, number 3, is already in
  // the target from the dump, so the count stays at two with the b.rwx just added.
  EXPECT_FALSE(target.LoadFromList(list, 0, true)) << "the same numbered object is refused";
  EXPECT_EQ(target.Count(), 2);
}

// What CountTaken counts of a file's records is what a merge of them adds,
// in every format: a key the target holds adds nothing, a key the file
// repeats adds one object, an unnumbered object always adds one.
TEST_F(ObjectListTest, TheRecordsCountedAreTheObjectsAMergeAdds) {
  TqvRWXCollection source;
  for (const auto& [model, number] : std::vector<std::pair<std::string, int>>{{"a.rwx", 1}, {"b.rwx", 2}, {"u.rwx", 0}}) {
    auto object = std::make_unique<TqvRWX>();
    object->SetModel(model);
    object->SetNumber(number);
    ASSERT_TRUE(source.AddCopy(object.get()));
  }
  // Each list holds b.rwx twice.
  TStringList objectList, dump, tenLines;
  source.WriteObjectList(objectList, "");
  for (int i = 0; i < objectList.Count(); ++i)
    if (objectList[i].find("b.rwx") != std::string::npos) {
      // Copies the whole record: i is the line with number and model, so i - 1 is its star and i +
      // 2 its last line.
      for (int k = -1; k < 3; ++k) objectList.Add(objectList[i + k]);
      // Needed because the copy just added also holds "b.rwx" and Count() has grown; without the
      // break the loop would find each new copy and never end.
      break;
    }
  // A record of form 1 carries no number, so the repeated b.rwx is a new object there. Form 5 does
  // carry it, as a later test with a repeated record shows.
  source.WritePropdump(dump, 1, 0, "");
  for (int i = 0; i < dump.Count(); ++i)
    if (dump[i].find("b.rwx") != std::string::npos) {
      dump.Add(dump[i]);
      break;
    }
  // An empty header block; without it the first record would be taken for the header.
  Fill(tenLines, std::vector<std::string>(10, ""));
  for (const auto& [model, number] :
       std::vector<std::pair<std::string, std::string>>{{"a.rwx", "1"}, {"b.rwx", "2"}, {"b.rwx", "2"}, {"u.rwx", "0"}})
    for (const std::string& line : {number, model, std::string("0"), std::string("0"), std::string("0"),
                                    std::string("0"), std::string(""), std::string(""), std::string("1"),
                                    std::string("1000")})
      tenLines.Add(line);
  // A dump holds no numbers: its objects are all unnumbered.
  const struct {
    const TStringList* list;
    std::size_t fresh, merged, refused;
  } cases[] = {{&objectList, 3, 2, 2}, {&tenLines, 3, 2, 2}, {&dump, 4, 4, 0}};
  // For the numbered lists a fresh collection takes a, b and u and leaves out the second b, which
  // makes 3. The target already holds a, so it takes b and u, refuses two records, and ends with
  // three objects.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list->Text());
    const TqvObjectRecords read = ReadObjectRecords(*c.list, 0);
    EXPECT_EQ(read.Records.size(), 4u);
    TqvRWXCollection fresh;
    EXPECT_EQ(fresh.CountTaken(read), c.fresh);
    TqvRWXCollection target;
    ASSERT_TRUE(target.AddCopy(source.FindByKey(0, 0, 1)));
    // Read a second time because LoadRecords takes the records by move, while the first set is
    // const and serves the count alone.
    TqvObjectRecords records = ReadObjectRecords(*c.list, 0);
    EXPECT_EQ(target.CountTaken(records), c.merged);
    target.LoadRecords(std::move(records), true);
    EXPECT_EQ(static_cast<std::size_t>(target.Count()), 1 + c.merged);
    EXPECT_EQ(target.ProblemCount, c.refused);
  }
}

// Loading these two forms takes a tag and passes over records with another: 78 finds nothing and
// returns false, 77 finds both. The two objects are equal but unnumbered, so neither counts as a
// repeat of the other.
TEST_F(ObjectListTest, DumpsOfForms2And4LoadOnlyTheirTag) {
  TqvRWXCollection source;
  auto object = std::make_unique<TqvRWX>();
  object->SetModel("a.rwx");
  source.AddCopy(object.get());
  source.AddCopy(object.get());
  for (TqvPropdumpFormat form : {2, 4}) {
    TStringList list;
    source.WritePropdump(list, form, 77, "");
    TqvRWXCollection target;
    EXPECT_FALSE(target.LoadPropdump(list, form, 78, false)) << int(form);
    EXPECT_TRUE(target.LoadPropdump(list, form, 77, false)) << int(form);
    EXPECT_EQ(target.Count(), 2);
    EXPECT_EQ(target.ObjectAt(0)->Tag, 77);
  }
}

TEST_F(ObjectListTest, CollectionDumpsWriteHeadersOfForms1_3And5Only) {
  // Left empty so that the output is the header alone. For forms 0 and 6 nothing is written, yet
  // the old line must still go.
  TqvRWXCollection collection;
  const struct {
    int form;
    std::vector<std::string> header;
  } rows[] = {
      {0, {}},
      {1, {"propdump version 1"}},
      {3, {"propdump version 3"}},
      {5, {kPropdumpHeaderExt1999, "Linebreak=~~"}},
      {6, {}},
  };
  for (const auto& row : rows) {
    TStringList list;
    list.Add("old");
    collection.WritePropdump(list, static_cast<TqvPropdumpFormat>(row.form), 0, "~~");
    EXPECT_EQ(Lines(list), row.header) << row.form;
  }
}

TEST_F(ObjectListTest, WriteObjectListFromStringsTakesEveryAttachedObject) {
  TqvOList source;
  auto* object = new TqvRWX();
  object->SetModel("a.rwx");
  object->SetNumber(4);
  source.AddObject("x", object);
  // An attached object that is not a TqvRWX. It is passed over, so the output ends with the text
  // of the one TqvRWX.
  source.AddObject("y", new TqvLocation());
  TStringList target;
  target.Add("old");
  // This header is shorter than the one a collection writes: it has no "#qvbot" and "#e-mail"
  // lines. The object's text is added as a single list entry although it spans several lines.
  WriteObjectListFromStrings(source, target, "Done", "AW");
  EXPECT_EQ(Lines(target), (std::vector<std::string>{"#Title= Done", "#Date= 2024-05-06 08:00:00 VRT", "#World= AW",
                                                     "#", object->GetObjectText()}));
}

// A model holding commas and an action holding "action=" come back whole:
// the writer puts the number twice before such a model and the marker before
// such an action. Texts without them keep the plain form.
TEST_F(ObjectListTest, CommasInModelsAndMarkersInActionsComeBackWhole) {
  TqvRWXCollection collection;
  // The second row shows why the number is doubled. Written plainly as "0,  1," it would have two
  // commas, and the reader would take the second field, 1, as the number. With the number twice,
  // the second field is again 0 and the rest is the model.
  const struct {
    std::int32_t number;
    const char* model;
    const char* action;
  } rows[] = {
      {1, "plain.rwx", "create color red"},
      {0, "1,", "x action=y"},  // the unnumbered one of the fuzz finding: once read as number 1
      {2, "a,b,c", "action=create sign"},
      {-5, ",", "create action=,x"},
      {0, "", ""},
  };
  for (const auto& row : rows) {
    TqvRWX object;
    object.SetModel(row.model);
    object.SetAction(row.action);
    object.SetNumber(row.number);
    ASSERT_TRUE(collection.AddCopy(&object)) << row.model;
  }
  TStringList written;
  collection.WriteObjectList(written, "t");
  EXPECT_TRUE(collection.Problems.empty());
  const std::vector<std::string> lines = Lines(written);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "1,  plain.rwx"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "2,  2,  a,b,c"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "0,  0,  create color red"), lines.end());
  TqvRWXCollection loaded;
  ASSERT_TRUE(loaded.LoadFromList(written, 0, false));
  EXPECT_TRUE(loaded.Problems.empty());
  ASSERT_EQ(loaded.Count(), 5);
  // Multisets are used because the order of the loaded objects is not under test, and they keep
  // repeated entries that a set would merge.
  std::multiset<std::string> before, after;
  for (int i = 0; i < 5; ++i) {
    const TqvRWX* a = collection.ObjectAt(i);
    const TqvRWX* b = loaded.ObjectAt(i);
    before.insert(IntToStr(a->GetNumber()) + "|" + a->GetModel() + "|" + a->GetAction());
    after.insert(IntToStr(b->GetNumber()) + "|" + b->GetModel() + "|" + b->GetAction());
  }
  EXPECT_EQ(after, before);
}

// A second object under a key already taken is left out and said so, in
// every file form; a model with a line break is written and reported.
TEST_F(ObjectListTest, WhatALoadOrWriteCannotKeepIsReported) {
  TStringList list;
  Fill(list, {"#World= AW", "*", "7,  a.rwx", "1n 1w 0a 0, one", "1,  2,  ", "*", "7,  b.rwx", "1n 1w 0a 0, two",
              "1,  2,  "});
  TqvRWXCollection collection;
  ASSERT_TRUE(collection.LoadFromList(list, 0, false));
  EXPECT_EQ(collection.Count(), 1);
  EXPECT_EQ(collection.Problems, (std::vector<std::string>{
                                     "line 6: object +000000000001 +000000000001 : 7 is in the list twice; the later "
                                     "one is left out"}));

  TqvRWX object;
  object.SetNS(1000);
  object.SetModel("a.rwx");
  object.SetNumber(7);
  TStringList dump;
  TqvRWXCollection fromDump;
  // The bad record is the fourth line, counting the header as the first. The empty line at the end
  // is passed over without a message.
  Fill(dump, {kPropdumpHeaderExt1999, FormatPropdumpRecord(&object, 5, 0), FormatPropdumpRecord(&object, 5, 0),
              "not a record", ""});
  ASSERT_TRUE(fromDump.LoadFromList(dump, 0, false));
  EXPECT_EQ(fromDump.Count(), 1);
  EXPECT_EQ(fromDump.Problems,
            (std::vector<std::string>{
                "object +000000000001 +000000000000 : 7 is in the dump twice; the later one is left out",
                "line 4: its numbers do not read as a record of form 5; the record is left out"}));

  // Puts a real line break into the model, which would split the record's line if it were written
  // as it stands.
  object.StoreRawTexts("two\r\nlines.rwx", "", "");
  object.SetNumber(7);
  TqvRWXCollection broken;
  broken.AddCopy(&object);
  TStringList written;
  broken.WriteObjectList(written, "");
  ASSERT_EQ(broken.Problems.size(), 1u);
  EXPECT_EQ(broken.Problems[0], "the model of object +000000000001 +000000000000 : 7 holds a line break, which an "
                                "object list cannot hold; it is written as {newline}");
  TqvRWXCollection reloaded;
  ASSERT_TRUE(reloaded.LoadFromList(written, 0, false));
  // In a model {newline} is not turned back into a line break when read, unlike in a description,
  // so the change is lasting. That is why the write reports it.
  EXPECT_EQ(reloaded.ObjectAt(0)->GetModel(), "two{newline}lines.rwx");
}

// A file of many bad records keeps the first lines only and counts the rest,
// in every file form, and its report is a handful of lines however many.
TEST_F(ObjectListTest, ALoadOfManyBadRecordsKeepsAFewLinesAndCountsTheRest) {
  constexpr int kBad = 3000;
  TqvRWX object;
  object.SetNS(1000);
  object.SetModel("a.rwx");
  object.SetNumber(7);
  struct Form {
    const char* name;
    std::vector<std::string> lines;
  };
  std::vector<Form> forms(3);
  forms[0].name = "object list";
  forms[0].lines = {"#World= AW"};
  forms[1].name = "ten-line list";
  // A header block followed by the one good block, with number 7 and NS 1000.
  forms[1].lines = {"0", "AW", "", "", "", "", "title", "", "", "",
                    "7", "a.rwx", "0", "0", "1000", "0", "", "", "1", "2"};
  forms[2].name = "property dump";
  forms[2].lines = {kPropdumpHeaderExt1999};
  // Runs kBad + 1 times: for the object list and the dump the first record is the good one and the
  // other 3000 repeat its key. The ten-line list already has its good block, hence the check on i
  // below.
  for (int i = 0; i <= kBad; ++i) {
    for (const std::string& line : {std::string("*"), std::string("7,  a.rwx"), std::string("1n 1w 0a 0, one"),
                                    std::string("1,  2,  ")})
      forms[0].lines.push_back(line);
    // Ten lines whose number does not read (the list's good block is above).
    if (i < kBad)
      for (int k = 0; k < 10; ++k) forms[1].lines.push_back(k == 0 ? "seven" : "0");
    forms[2].lines.push_back(FormatPropdumpRecord(&object, 5, 0));
  }
  for (const Form& form : forms) {
    TStringList list;
    Fill(list, form.lines);
    TqvRWXCollection collection;
    ASSERT_TRUE(collection.LoadFromList(list, 0, false)) << form.name;
    EXPECT_EQ(collection.Count(), 1) << form.name;
    // Problems stops growing at kMaxProblems while ProblemCount goes on to 3000. The closing line
    // has to use the count, or it would report too few.
    EXPECT_EQ(collection.Problems.size(), TqvRWXCollection::kMaxProblems) << form.name;
    EXPECT_EQ(collection.ProblemCount, static_cast<std::size_t>(kBad)) << form.name;
    std::vector<std::string> noted;
    collection.NoteProblems("dump.txt: ", [&noted](const std::string& line) { noted.push_back(line); });
    ASSERT_EQ(noted.size(), TqvRWXCollection::kShownProblems + 1) << form.name;
    EXPECT_EQ(noted[0], "dump.txt: " + collection.Problems[0]) << form.name;
    EXPECT_EQ(noted.back(), Format("dump.txt: %d more objects not kept",
                                   kBad - static_cast<int>(TqvRWXCollection::kShownProblems)))
        << form.name;
    // The next load starts its count afresh.
    TStringList clean;
    Fill(clean, {"#World= AW", "*", "8,  b.rwx", "1n 1w 0a 0, two", "1,  2,  "});
    ASSERT_TRUE(collection.LoadFromList(clean, 0, false)) << form.name;
    EXPECT_TRUE(collection.Problems.empty()) << form.name;
    EXPECT_EQ(collection.ProblemCount, 0u) << form.name;
  }
}

// Adds a temporary folder and a collection with one object, whose description has a line break, to
// the pinned clock of the base fixture.
class DumpFileTest : public ObjectListTest {
 protected:
  DumpFileTest() {
    auto object = std::make_unique<TqvRWX>();
    object->SetDescription("two{newline}lines");
    object->SetModel("a.rwx");
    collection_.AddCopy(object.get());
  }
  qvtest::TempDir dir_;
  TqvRWXCollection collection_;
};

TEST_F(DumpFileTest, SavesWithCrLfAndReplacesTheOldFile) {
  const std::string file = dir_.Write("dump.txt", "old dump");
  ASSERT_TRUE(collection_.SavePropdumpFile(file, 1, 0, ""));
  // The 5, 10 and 0 are the lengths of model, description and action. The texts follow without
  // separators, so only the lengths tell them apart: "a.rwx" has 5 characters, and "two", the two
  // bytes \r\x7F and "lines" make 10. Those two bytes stand for the line break, which would
  // otherwise cut the record in two.
  EXPECT_EQ(dir_.Read("dump.txt"), "propdump version 1\r\n0 0 0 0 0 0 5 10 0 a.rwxtwo\r\x7Flines\r\n");

  TStringList list;
  list.LoadFromFile(file);
  TqvRWXCollection loaded;
  ASSERT_TRUE(loaded.LoadFromList(list, 0, false));
  EXPECT_EQ(loaded.ObjectAt(0)->GetDescription(), "two\r\nlines");

  TqvRWXCollection empty;
  // With no objects the save returns false, but it has still replaced the file, which now holds
  // just the header. A false result alone does not mean the old file is intact.
  EXPECT_FALSE(empty.SavePropdumpFile(file, 3, 0, ""));
  EXPECT_EQ(dir_.Read("dump.txt"), "propdump version 3\r\n") << "the header is written";
}

TEST_F(DumpFileTest, AFailedSaveKeepsTheOldDump) {
  const std::string file = dir_.Write("dump.txt", "old dump");
  // Let the write fail part way: the file size limit is below the new dump.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  struct rlimit limited = saved;
  limited.rlim_cur = 8;
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with an error that the save can report.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  // The result is kept and checked later, so that the limit and the signal handler are restored
  // before anything else writes a file.
  const bool saved_ok = collection_.SavePropdumpFile(file, 1, 0, "");
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(dir_.Read("dump.txt"), "old dump");

  // A folder in the file's place, or a file its owner may not write, stays.
  const std::string folder = dir_.File("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  EXPECT_FALSE(collection_.SavePropdumpFile(folder, 1, 0, ""));
  const std::string locked = dir_.Write("locked.txt", "kept");
  // Replacing a file by renaming another over it needs write permission on the folder only, so a
  // save has to heed the mode of the file itself for this one to stay.
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  EXPECT_FALSE(collection_.SavePropdumpFile(locked, 1, 0, ""));
  EXPECT_EQ(dir_.Read("locked.txt"), "kept");
  EXPECT_FALSE(collection_.SavePropdumpFile(dir_.File("missing/dump.txt"), 1, 0, ""));
}

}  // namespace
}  // namespace object_list_test
}  // namespace qv
