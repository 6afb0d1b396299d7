/*
 * Drives TStringList and TqvOList through their public calls and compares what comes back with
 * literal tables. Comma text, line text, name lookups, sorting and files are checked as input and
 * output pairs. Ownership is checked by objects that count their own destruction, and the change
 * counter by running one change at a time on a fresh list. The last test replays scripts of
 * operations on a list and on a plain vector side by side, comparing both after each step.
 */
#include "core/string_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "support/temp_dir.h"

namespace qv {
namespace string_list_test {
namespace {

// Counts destructions in an int that the test owns, so that int must outlive any list holding such
// an object. The destructor is virtual, so deleting through a TObject pointer is counted too.
struct Tracked : TObject {
  explicit Tracked(int* counter) : counter_(counter) {}
  ~Tracked() override { ++*counter_; }
  int* counter_;
};

TEST(CommaTextTest, WriteQuotesWhatNeedsIt) {
  TStringList l;
  EXPECT_EQ(l.CommaText(), "");
  // One empty line has to be told apart from no lines at all, so it is written as a pair of quotes
  // rather than as nothing.
  l.Add("");
  EXPECT_EQ(l.CommaText(), "\"\"");
  l.Clear();
  for (const char* s : {"a", "b c", "say \"hi\"", "x,y", "tab\there", ""}) l.Add(s);
  // Blanks, quotes, commas and the tab force quotes, and an inner quote is doubled. In a longer
  // list an empty item needs no quotes: the last one shows only as the closing comma.
  EXPECT_EQ(l.CommaText(), "a,\"b c\",\"say \"\"hi\"\"\",\"x,y\",\"tab\there\",");
}

TEST(CommaTextTest, ReadRules) {
  struct Row { const char* in; std::vector<std::string> out; };
  for (const Row& r : {
           // A blank separates like a comma, and blanks around a comma add no items. A comma at
           // either end does add an empty one, so "a," reads as two items.
           Row{"", {}},
           Row{"a,b", {"a", "b"}},
           Row{"  a , b", {"a", "b"}},
           Row{"a b", {"a", "b"}},
           Row{"a,", {"a", ""}},
           Row{"\"x \"\"y\"\" z\",w", {"x \"y\" z", "w"}},
           Row{"\"unclosed rest", {"unclosed rest"}},
           Row{",a", {"", "a"}},
           Row{"\"\"", {""}},
       }) {
    TStringList l;
    l.SetCommaText(r.in);
    // Stops the test on a wrong count, as the loop below would otherwise index past the expected
    // items.
    ASSERT_EQ(l.Count(), static_cast<int>(r.out.size())) << r.in;
    for (int i = 0; i < l.Count(); ++i) EXPECT_EQ(l[i], r.out[static_cast<size_t>(i)]) << r.in;
  }
}

TEST(CommaTextTest, RoundTrip) {
  TStringList a, b;
  for (const char* s : {"plain", "with blank", "q\"uote", "c,omma", "\x01", "\xE9t\xE9"}) a.Add(s);
  b.SetCommaText(a.CommaText());
  EXPECT_EQ(b.Text(), a.Text());
}

TEST(StringListTest, NameValueLines) {
  TStringList l;
  l.Add("Alpha=1");
  // Only the first equals sign splits a line, so the value here is "two=2".
  l.Add("beta=two=2");
  l.Add("plain");
  EXPECT_EQ(l.Values("ALPHA"), "1");
  EXPECT_EQ(l.Values("Beta"), "two=2");
  EXPECT_EQ(l.Names(2), "");
  // The whole line is rewritten, so the name takes the caller's spelling: "Alpha=1" becomes
  // "alpha=9".
  l.SetValue("alpha", "9");
  EXPECT_EQ(l[0], "alpha=9");
  l.SetValue("gamma", "3");
  EXPECT_EQ(l[3], "gamma=3");
  // Setting an empty value removes the line, which takes the count from four back to three.
  l.SetValue("beta", "");
  EXPECT_EQ(l.IndexOfName("beta"), -1);
  EXPECT_EQ(l.Count(), 3);
}

// A line's name is the text before its first "=": a name is found whole,
// ignoring case (or not, by the list's rule), never as a prefix.
TEST(StringListTest, NamesAreMatchedWholeUpToTheFirstEquals) {
  TStringList l;
  // Index 0 has no equals sign and therefore no name, so looking up "key" passes it and stops at
  // index 4, the first of two matches.
  for (const char* line : {"Key", "Ke=short", "Keys=long", "=empty", "KEY=first", "key=second", "a=b=c"}) l.Add(line);
  struct Row { const char* name; int index; };
  // The empty name is a real name here and finds "=empty". "a=b" finds nothing, because the name
  // of "a=b=c" ends at its first equals sign.
  for (const Row& r : {Row{"key", 4}, Row{"Ke", 1}, Row{"keys", 2}, Row{"", 3}, Row{"K", -1}, Row{"a", 6},
                       Row{"a=b", -1}, Row{"Key=", -1}}) {
    EXPECT_EQ(l.IndexOfName(r.name), r.index) << r.name;
  }
  EXPECT_EQ(l.Values("KEYS"), "long");
  EXPECT_EQ(l.Values("a"), "b=c");
  l.SetCaseSensitive(true);
  // With case respected, "KEY=first" at 4 no longer matches and the search goes on to 5.
  EXPECT_EQ(l.IndexOfName("key"), 5);
  EXPECT_EQ(l.IndexOfName("kEY"), -1);
  // Whole texts too: equal under the list's rule, never a prefix or an extension.
  EXPECT_EQ(l.IndexOf("KEY=first"), 4);
  EXPECT_EQ(l.IndexOf("key=FIRST"), -1);
  l.SetCaseSensitive(false);
  EXPECT_EQ(l.IndexOf("key=FIRST"), 4);
  EXPECT_EQ(l.IndexOf("Ke"), -1);
  EXPECT_EQ(l.IndexOf("Key=short"), -1);
}

TEST(StringListTest, SortedFindsIgnoringCaseOnlyForAsciiLetters) {
  TStringList l;
  l.SetSorted(true);
  // The two high-byte words differ only in their first byte and both stay, which shows that those
  // bytes are not folded together.
  for (const char* s : {"delta", "Alpha", "charlie", "Bravo", "\xC9t\xE9", "\xE9t\xE9"}) l.Add(s);
  EXPECT_EQ(l[0], "Alpha");
  EXPECT_EQ(l[1], "Bravo");
  EXPECT_EQ(l.IndexOf("CHARLIE"), 2);
  EXPECT_NE(l.IndexOf("\xC9T\xC9"), l.IndexOf("\xE9t\xE9"));
  // Add answers with the index of the line already present.
  EXPECT_EQ(l.Add("ALPHA"), 0);  // ignored duplicate
  EXPECT_EQ(l.Count(), 6);
  // From here a duplicate raises an error instead of being skipped. Insert is refused for another
  // reason: in a sorted list the order decides the place, not the caller.
  l.SetDuplicates(TDuplicates::dupError);
  EXPECT_THROW(l.Add("bravo"), EStringListError);
  EXPECT_THROW(l.Insert(0, "x"), EStringListError);
}

TEST(StringListTest, TextSplitsAnyLineEnd) {
  TStringList l;
  // CR LF counts as one line end, so the doubled pair after "d" makes one empty line. The last
  // line counts although nothing ends it.
  l.SetText("a\r\nb\nc\rd\r\n\r\ne");
  ASSERT_EQ(l.Count(), 6);
  EXPECT_EQ(l[4], "");
  EXPECT_EQ(l.Text(), "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n");
  EXPECT_THROW(l.Strings(6), EStringListError);
}

TEST(StringListTest, FilesAreWrittenWithCrLf) {
  qvtest::TempDir dir;
  TStringList l;
  l.Add("one");
  // The length is given because a plain C string would stop at the NUL.
  l.Add(std::string("t\0o", 3));
  l.SaveToFile(dir.File("x.txt"));
  EXPECT_EQ(dir.Read("x.txt"), std::string("one\r\nt\0o\r\n", 10));
  // A NUL byte is written as it is, but a file holding one is no text: it is
  // refused whole, not read up to it.
  TStringList r;
  EXPECT_THROW(r.LoadFromFile(dir.File("x.txt")), EFOpenError);
  EXPECT_EQ(r.Count(), 0);
  // Replacing the line that holds the NUL makes the saved file loadable again.
  l.Put(1, "two");
  l.SaveToFile(dir.File("x.txt"));
  r.LoadFromFile(dir.File("x.txt"));
  EXPECT_EQ(r.Text(), l.Text());
  EXPECT_THROW(r.LoadFromFile(dir.File("missing.txt")), EFOpenError);
  EXPECT_THROW(l.SaveToFile(dir.File("no/such/folder.txt")), EFCreateError);
}

TEST(OListTest, OwnsAndFreesObjects) {
  int freed = 0;
  {
    // The inner scope ends the list's life before the last count: Delete frees one object, the
    // caller frees the extracted one, and the destructor frees the third.
    TqvOList l;
    l.AddObject("a", new Tracked(&freed));
    l.AddObject("b", new Tracked(&freed));
    l.AddObject("c", new Tracked(&freed));
    l.Delete(1);
    EXPECT_EQ(freed, 1);
    // Indexes just outside either end are ignored, without an exception and without freeing
    // anything.
    l.Delete(-1);
    l.Delete(l.Count());
    EXPECT_EQ(l.Count(), 2);
    // Extract hands the object over, so the list no longer frees it and the caller must.
    TObject* kept = l.Extract(0);
    delete kept;
    EXPECT_EQ(freed, 2);
  }
  EXPECT_EQ(freed, 3);
  TqvOList s;
  s.SetSorted(true);
  s.AddObject("x", new Tracked(&freed));
  s.AddObject("X", new Tracked(&freed));  // duplicate ignored: its object is freed, not leaked
  EXPECT_EQ(freed, 4);
  s.Clear();
  EXPECT_EQ(freed, 5);
}

// Readers keep what they work out from a list until Changes moves: every way
// of changing the lines, their order, their objects or the case rule moves it.
TEST(StringListTest, EveryChangeCountsAndReadingDoesNot) {
  struct Case {
    const char* name;
    std::function<void(TStringList&)> change;
  };
  // The lambdas capture these two by reference, so both must live until the loop over the cases is
  // done.
  TStringList other;
  other.Add("z=9");
  TObject attached;
  const Case cases[] = {
      {"Add", [](TStringList& l) { l.Add("d=4"); }},
      {"AddObject", [](TStringList& l) { l.AddObject("d=4", nullptr); }},
      {"AddStrings", [&](TStringList& l) { l.AddStrings(other); }},
      {"Insert", [](TStringList& l) { l.Insert(0, "d=4"); }},
      {"Put", [](TStringList& l) { l.Put(1, "a=5"); }},
      {"PutObject", [&](TStringList& l) { l.PutObject(1, &attached); }},
      {"Delete", [](TStringList& l) { l.Delete(0); }},
      {"Extract", [](TStringList& l) { l.Extract(0); }},
      {"Clear", [](TStringList& l) { l.Clear(); }},
      {"Exchange", [](TStringList& l) { l.Exchange(0, 2); }},
      {"Move", [](TStringList& l) { l.Move(0, 2); }},
      {"Assign", [&](TStringList& l) { l.Assign(other); }},
      {"Sort", [](TStringList& l) { l.Sort(); }},
      {"SetSorted", [](TStringList& l) { l.SetSorted(true); }},
      {"CustomSort", [](TStringList& l) { l.CustomSort([](const TStringList&, int a, int b) { return b - a; }); }},
      {"SetCaseSensitive", [](TStringList& l) { l.SetCaseSensitive(true); }},
      {"SetValue replacing", [](TStringList& l) { l.SetValue("a", "7"); }},
      {"SetValue adding", [](TStringList& l) { l.SetValue("d", "4"); }},
      {"SetValue removing", [](TStringList& l) { l.SetValue("a", ""); }},
      {"SetCommaText", [](TStringList& l) { l.SetCommaText("a=1"); }},
      {"SetText", [](TStringList& l) { l.SetText("a=1"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStringList l;
    l.SetText("b=2\na=1\nc=3");
    // Read after SetText, since filling the list moves the counter as well.
    const std::uint64_t before = l.Changes();
    c.change(l);
    // Only growth is required: one call may move the counter by more than one.
    EXPECT_GT(l.Changes(), before);
  }

  TStringList l;
  l.SetText("b=2\na=1\nc=3");
  const std::uint64_t before = l.Changes();
  int index = 0;
  EXPECT_EQ(l.Values("a"), "1");
  EXPECT_EQ(l.IndexOf("c=3"), 2);
  // The result is of no interest on this unsorted list; only the counter is watched.
  l.Find("a=1", index);
  EXPECT_EQ(l.Names(0), "b");
  EXPECT_EQ(l.CommaText(), "b=2,a=1,c=3");
  l.SetCaseSensitive(false);  // as it was
  l.SetValue("missing", "");  // nothing to remove
  EXPECT_EQ(l.Changes(), before);
}

// Lines taken from the front, the middle and the back in any mix keep the
// order a plain array gives, with their objects, through every other
// operation; so does a list that drains and fills again.
TEST(StringListTest, RemovalsAnywhereKeepTheOrderOfAPlainArray) {
  // a and b are raw numbers that the runner folds into the valid range, so scripts need not know
  // the current count. For 'a', a is the number of lines to add.
  struct Op {
    char kind;  // d: Delete, x: Extract, i: Insert, a: Add, m: Move, e: Exchange, s: Sort, c: Clear
    int a, b;
  };
  int freed = 0;
  // Applies each operation to the list and to the model, then compares count, texts, objects and
  // lookups. The list dies inside the block, so freed is final once run returns.
  auto run = [&freed](const std::vector<Op>& ops, int start) {
    freed = 0;
    {
      TqvOList list;
      std::vector<std::pair<std::string, int>> model;  // text and object tag (-1: none)
      std::vector<Tracked*> tags;
      // Every third number gets an object. Numbers only grow, so the resize never cuts off an
      // earlier entry.
      auto add = [&](int n) {
        const std::string text = "L" + std::to_string(n);
        auto* object = n % 3 == 0 ? new Tracked(&freed) : nullptr;
        list.AddObject(text, object);
        model.emplace_back(text, object ? n : -1);
        if (object) tags.resize(static_cast<size_t>(n) + 1), tags[static_cast<size_t>(n)] = object;
      };
      for (int n = 0; n < start; ++n) add(n);
      int next = start;
      for (const Op& op : ops) {
        const int count = static_cast<int>(model.size());
        // The double remainder also brings negatives into range: -1 with five lines gives 4.
        const int at = count == 0 ? 0 : ((op.a % count) + count) % count;
        switch (op.kind) {
          case 'd':
            if (count == 0) break;
            list.Delete(at);
            model.erase(model.begin() + at);
            break;
          case 'x': {
            if (count == 0) break;
            // Takes over the object, so it is freed and counted at the end of this case.
            std::unique_ptr<TObject> taken(list.Extract(at));
            const int tag = model[static_cast<size_t>(at)].second;
            EXPECT_EQ(taken.get(), tag < 0 ? nullptr : tags[static_cast<size_t>(tag)]);
            model.erase(model.begin() + at);
            break;
          }
          case 'i': {
            // The remainder is by count + 1, so inserting behind the last line is possible too: 7
            // with three lines gives 3.
            const int where = count == 0 ? 0 : op.a % (count + 1);
            const std::string text = "I" + std::to_string(next++);
            list.Insert(where, text);
            model.insert(model.begin() + where, {text, -1});
            break;
          }
          case 'a':
            for (int k = 0; k < op.a; ++k) add(next++);
            break;
          case 'm': {
            if (count == 0) break;
            const int to = ((op.b % count) + count) % count;
            list.Move(at, to);
            // The target is the index after removal: moving 0 to 2 in p, q, r gives q, r, p.
            auto line = model[static_cast<size_t>(at)];
            model.erase(model.begin() + at);
            model.insert(model.begin() + to, line);
            break;
          }
          case 'e': {
            if (count == 0) break;
            const int other = ((op.b % count) + count) % count;
            list.Exchange(at, other);
            std::swap(model[static_cast<size_t>(at)], model[static_cast<size_t>(other)]);
            break;
          }
          case 's':
            list.Sort();
            // The texts are unique, an upper-case letter and a number, so byte order suffices as
            // the model and "L10" sorts before "L9".
            std::stable_sort(model.begin(), model.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
            break;
          case 'c':
            list.Clear();
            model.clear();
            break;
        }
        ASSERT_EQ(list.Count(), static_cast<int>(model.size()));
        ASSERT_EQ(list.Empty(), model.empty());
        std::string want;
        for (size_t k = 0; k < model.size(); ++k) {
          want += model[k].first + "\r\n";
          const int tag = model[k].second;
          ASSERT_EQ(list.Objects(static_cast<int>(k)), tag < 0 ? nullptr : tags[static_cast<size_t>(tag)]);
        }
        ASSERT_EQ(list.Text(), want);
        if (!model.empty()) {
          // Texts do not repeat within a run, so the last one must be found at the last index.
          ASSERT_EQ(list.IndexOf(model.back().first), static_cast<int>(model.size()) - 1);
          ASSERT_EQ(list[0], model.front().first);
        }
      }
    }
  };
  std::vector<Op> drain, mixed, refill;
  for (int k = 0; k < 150; ++k) drain.push_back({'d', 0, 0});
  // Each group of eight holds five removals and one insertion, so 130 lines shrink to 30 and no
  // removal meets an empty list.
  for (int k = 0; k < 200; ++k) mixed.push_back({"dxdimexd"[k % 8], k * 7 % 11, k * 5});
  for (int k = 0; k < 40; ++k) {
    refill.push_back({'x', 0, 0});
    refill.push_back({'d', k % 4, 0});
    if (k % 5 == 0) refill.push_back({'a', 9, 0});
    if (k == 20) refill.push_back({'s', 0, 0});
  }
  refill.push_back({'c', 0, 0});
  refill.push_back({'a', 3, 0});
  refill.push_back({'d', 0, 0});
  run(drain, 200);
  // Numbers 0 to 199 hold 67 multiples of three: 50 are freed by the 150 deletions and 17 by the
  // destructor.
  EXPECT_EQ(freed, 67) << "each owned object freed once";
  run(mixed, 130);
  run(refill, 100);
  // Goes through the empty state twice: the extraction is skipped there, and the last insertion
  // lands in an emptied list.
  run({{'d', 0, 0}, {'x', 0, 0}, {'a', 1, 0}, {'d', 0, 0}, {'i', 0, 0}}, 1);
}

}  // namespace
}  // namespace string_list_test
}  // namespace qv
