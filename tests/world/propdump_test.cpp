#include "world/propdump.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/string_list.h"
#include "core/text.h"
#include "core/text_file.h"
#include "world/rwx_collection.h"

#include "support/temp_dir.h"

namespace qv {
namespace propdump_test {
namespace {

void Fill(TStringList& list, const std::vector<std::string>& lines) {
  list.Clear();
  for (const std::string& line : lines) list.Add(line);
}

// As a dump comes back from a file: one list line per line of text.
void Reread(TStringList& list) {
  const std::string text = list.Text();
  list.SetText(text);
}

// Owner 104, timestamp 1000, WE -2000, altitude 50, NS 1500, yaw 900,
// model wall01.rwx, no description, action create sol.
std::unique_ptr<TqvRWX> Sample() {
  auto object = std::make_unique<TqvRWX>();
  object->SetOwner(104);
  object->SetTimestamp(1000);
  object->SetWE(-2000);
  object->SetAltitude(50);
  object->SetNS(1500);
  object->SetYaw(900);
  object->SetModel("wall01.rwx");
  object->SetAction("create sol");
  return object;
}

TEST(PropdumpTest, RecordOfTheSampleInForm3) {
  EXPECT_EQ(FormatPropdumpRecord(Sample().get(), 3, 0), "104 1000 -2000 50 1500 900 0 0 10 0 10 wall01.rwxcreate sol");
  EXPECT_EQ(FormatPropdumpRecord(nullptr, 3, 0), "");
}

TEST(PropdumpTest, EveryFormLaysOutItsOwnFields) {
  TqvRWX object;
  object.SetOwner(104);
  object.SetTimestamp(1000);
  object.SetWE(-2000);
  object.SetAltitude(50);
  object.SetNS(1500);
  object.SetYaw(900);
  object.SetTilt(10);
  object.SetRoll(20);
  object.StoreRawTexts("m", "", "a");
  object.SetNumber(55);
  const char* rows[] = {
      "104 1000 -2000 50 1500 900 1 0 1 ma",          // 0
      "104 1000 -2000 50 1500 900 1 0 1 ma",          // 1
      "9 104 1000 -2000 50 1500 900 1 0 1 ma",        // 2: the dump's number
      "104 1000 -2000 50 1500 900 10 20 1 0 1 ma",    // 3
      "9 104 1000 -2000 50 1500 900 10 20 1 0 1 ma",  // 4
      "55 104 1000 -2000 50 1500 900 1 0 1 ma",       // 5: the object's number
      "55 104 1000 -2000 50 1500 900 10 20 1 0 1 ma", // 6
      "104 1000 -2000 50 1500 900 1 0 1 ma",          // 7
      "104 1000 -2000 50 1500 900 1 0 1 ma",          // 12
  };
  const TqvPropdumpFormat forms[] = {0, 1, 2, 3, 4, 5, 6, 7, 12};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(FormatPropdumpRecord(&object, forms[i], 9), rows[i]) << int(forms[i]);
}

TEST(PropdumpTest, EscapesTurnEveryLineBreakIntoTwoBytes) {
  const struct {
    const char *raw, *crDel, *v3;
  } rows[] = {
      {"a\r\nb", "a\r\x7F" "b", "a\x80\x7F" "b"},
      {"a\n\rb", "a\r\x7F" "b", "a\x80\x7F" "b"},
      {"a\rb", "a\r\x7F" "b", "a\r\x7F" "b"},
      {"a\nb", "a\r\x7F" "b", "a\r\x7F" "b"},
      {"a\r\r\nb", "a\r\x7F\r\x7F" "b", "a\r\x7F\x80\x7F" "b"},
      {"\n\r\n", "\r\x7F\r\x7F", "\x80\x7F\r\x7F"},
      {"\r\n\r\n\n", "\r\x7F\r\x7F\r\x7F", "\x80\x7F\x80\x7F\r\x7F"},
      // DEL bytes are no line breaks: they stay as they are.
      {"a\x7F\x7F" "b", "a\x7F\x7F" "b", "a\x7F\x7F" "b"},
      {"a\x7F" "b\x80", "a\x7F" "b\x80", "a\x7F" "b\x80"},
      {"\r\x7F", "\r\x7F\x7F", "\r\x7F\x7F"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(EscapePropdumpLineBreaks(row.raw), row.crDel) << row.raw;
    EXPECT_EQ(EscapePropdumpLineBreaksV3(row.raw), row.v3) << row.raw;
  }
  // Lengths count the escaped bytes.
  TqvRWX object;
  object.StoreRawTexts("", "x\r\ny", "");
  EXPECT_EQ(FormatPropdumpRecord(&object, 1, 0), "0 0 0 0 0 0 0 4 0 x\r\x7Fy");
  EXPECT_EQ(FormatPropdumpRecord(&object, 3, 0), "0 0 0 0 0 0 0 0 0 4 0 x\x80\x7Fy");
}

// The bytes other programs read, and what this reader makes of them: every
// line break comes back as CR LF, the one form the format has for it.
TEST(PropdumpTest, LineBreaksAreWrittenInThePlatformsBytesAndReadBackAsCrLf) {
  const struct {
    int form;
    const char* description;
    const char* record;
    const char* readBack;
  } rows[] = {
      {3, "a\nb\rc", "0 0 0 0 0 0 0 0 0 7 0 a\r\x7F" "b\r\x7F" "c", "a\r\nb\r\nc"},
      {1, "a\n\rb", "0 0 0 0 0 0 0 4 0 a\r\x7F" "b", "a\r\nb"},
      {1, "a\r\r\nb", "0 0 0 0 0 0 0 6 0 a\r\x7F\r\x7F" "b", "a\r\n\r\nb"},
      {3, "a\r\r\nb", "0 0 0 0 0 0 0 0 0 6 0 a\r\x7F\x80\x7F" "b", "a\r\n\r\nb"},
      {0, "\n\n\r\r", "0 0 0 0 0 0 0 6 0 \r\x7F\r\x7F\r\x7F", "\r\n\r\n\r\n"},
      {7, "x\r\x7F" "y\n", "0 0 0 0 0 0 0 7 0 x\r\x7F\x7F" "y\r\x7F", "x\r\n\x7F" "y\r\n"},
      {5, "\x7F\x7F" "a\n", "0 0 0 0 0 0 0 0 5 0 \x7F\x7F" "a\r\x7F", "\x7F\x7F" "a\r\n"},
  };
  for (const auto& row : rows) {
    const auto form = static_cast<TqvPropdumpFormat>(row.form);
    TqvRWX object;
    object.StoreRawTexts("", row.description, "");
    const std::string record = FormatPropdumpRecord(&object, form, 0);
    EXPECT_EQ(record, row.record) << "form " << row.form;
    // Through a file's lines: the CR of an escape breaks the line there.
    TStringList lines;
    lines.SetText(record + "\r\n");
    int index = 0;
    TqvRWX back;
    ASSERT_TRUE(ParsePropdumpRecord(back, ReadPropdumpRecord(lines, index, form), form)) << "form " << row.form;
    EXPECT_EQ(back.GetDescription(), row.readBack) << "form " << row.form;
    EXPECT_EQ(index, lines.Count());
  }
}

// Byte 128 then DEL is a break only in a description or an action: a model's
// breaks are written as CR DEL in every form, so they read back as breaks.
TEST(PropdumpTest, AModelsLineBreaksAreWrittenAsCrDelInEveryForm) {
  TqvRWX object;
  object.StoreRawTexts("a\r\nb", "c\r\nd", "");
  for (TqvPropdumpFormat form : {1, 3, 7}) {
    const std::string record = FormatPropdumpRecord(&object, form, 0);
    EXPECT_NE(record.find("a\r\x7F" "b"), std::string::npos) << "form " << form;
    TStringList lines;
    lines.SetText(record + "\r\n");
    int index = 0;
    TqvRWX back;
    ASSERT_TRUE(ParsePropdumpRecord(back, ReadPropdumpRecord(lines, index, form), form)) << "form " << form;
    EXPECT_EQ(back.GetModel(), "a\r\nb") << "form " << form;
    EXPECT_EQ(back.GetDescription(), "c\r\nd") << "form " << form;
  }
  EXPECT_NE(FormatPropdumpRecord(&object, 3, 0).find("c\x80\x7F" "d"), std::string::npos);
}

// Texts earlier versions wrote in their DEL-letter form still read; a text
// that only looks like it in part is taken as it stands.
TEST(PropdumpTest, TextsInTheEarlierDelLetterFormStillRead) {
  const struct {
    const char* stored;
    const char* readBack;
  } rows[] = {
      {"\x7F\x7F" "a\x7Fr\x7Fnb\x7F" "d", "a\r\nb\x7F"},
      {"\x7F\x7F\x7Fr\x7Fr", "\r\r"},
      {"\x7F\x7F" "ab", "\x7F\x7F" "ab"},                // no escaped byte
      {"\x7F\x7F" "a\x7Fx", "\x7F\x7F" "a\x7Fx"},        // DEL before another letter
      {"\x7F\x7F" "a\x7F", "\x7F\x7F" "a\x7F"},          // DEL at the end
      {"\x7F\x7F" "a\r\x7Fr", "\x7F\x7F" "a\r\nr"},     // holds an escaped line break
      {"x\x7F\x7F\x7Fr", "x\x7F\x7F\x7Fr"},              // no mark in front
      {"\x7F\x7F" "a\x80\x7F" "d\x7Fn", "\x7F\x7F" "a\r\nd\x7Fn"},  // holds a line break as byte 128 and DEL
  };
  for (const auto& row : rows) {
    const std::string text = row.stored;
    const std::string record = Format("0 0 0 0 0 0 0 %d %d ", static_cast<int>(text.size()), static_cast<int>(text.size())) + text + text;
    TqvRWX object;
    ASSERT_TRUE(ParsePropdumpRecord(object, record, 1));
    EXPECT_EQ(object.GetDescription(), row.readBack);
    EXPECT_EQ(object.GetAction(), row.readBack);
  }
  // Such a text with a line break, written in a form that writes breaks in a
  // description as byte 128 and DEL, reads back as it was.
  TqvRWX object;
  object.StoreRawTexts("m", "\x7F\x7F" "a\r\nd\x7Fn", "\x7F\x7F\r\nr");
  for (TqvPropdumpFormat form : {1, 3, 7}) {
    TStringList lines;
    lines.SetText(FormatPropdumpRecord(&object, form, 0) + "\r\n");
    int index = 0;
    TqvRWX back;
    ASSERT_TRUE(ParsePropdumpRecord(back, ReadPropdumpRecord(lines, index, form), form)) << "form " << form;
    EXPECT_EQ(back.GetDescription(), object.GetDescription()) << "form " << form;
    EXPECT_EQ(back.GetAction(), object.GetAction()) << "form " << form;
  }
}

TEST(PropdumpTest, ReaderJoinsContinuationLinesAndNormalises) {
  TStringList list;
  // A form-1 record whose description broke the file line, then a next record.
  Fill(list, {"007 +2 3 4 5 6 1 4 0 mx", "\x7Fy", "1 2 3 4 5 6 0 0 0 "});
  int index = 0;
  EXPECT_EQ(ReadPropdumpRecord(list, index, 1), "7 2 3 4 5 6 1 4 0 mx\r\x7Fy");
  EXPECT_EQ(index, 2);
  EXPECT_EQ(ReadPropdumpRecord(list, index, 1), "1 2 3 4 5 6 0 0 0 ");
  EXPECT_EQ(index, 3);

  // An empty line stands for CR DEL; data beyond the lengths is dropped.
  Fill(list, {"1 2 3 4 5 6 0 4 0 a", "", "bcdef", "next"});
  index = 0;
  EXPECT_EQ(ReadPropdumpRecord(list, index, 0), "1 2 3 4 5 6 0 4 0 a\r\x7F\r");
  EXPECT_EQ(index, 3);
}

// A text that runs on over a line of the file without DEL (a dump written by
// hand) broke there: the break reads as CR LF, as every other break of a dump
// does, so the text reads the same after it is written into a dump again.
TEST(PropdumpTest, AnUnescapedBreakInsideATextReadsAsCrLfAndSurvivesARewrite) {
  TStringList list;
  Fill(list, {"1 2 3 4 5 6 0 4 2 ab", "cdxy"});
  for (TqvPropdumpFormat form : {0, 1, 7}) {
    int index = 0;
    TqvRWX object;
    ASSERT_TRUE(ParsePropdumpRecord(object, ReadPropdumpRecord(list, index, form), form)) << "form " << form;
    EXPECT_EQ(object.GetDescription(), "ab\r\nc") << "form " << form;
    EXPECT_EQ(object.GetAction(), "dx") << "form " << form;
    TStringList again;
    again.SetText(FormatPropdumpRecord(&object, form, 0) + "\r\n");
    index = 0;
    TqvRWX back;
    ASSERT_TRUE(ParsePropdumpRecord(back, ReadPropdumpRecord(again, index, form), form)) << "form " << form;
    EXPECT_EQ(back.GetDescription(), object.GetDescription()) << "form " << form;
    EXPECT_EQ(back.GetAction(), object.GetAction()) << "form " << form;
  }
}

TEST(PropdumpTest, ReaderRefusesBadRecordsAndStillMovesOn) {
  const struct {
    const char* line;
    int form;
  } rows[] = {
      {"1 2 3  4 5 6 0 0 0 ", 0},            // two blanks: an empty field
      {"1 2 3 4 5 x 0 0 0 ", 0},             // not a number
      {"1 2 3 4 5 6 0 0 2147483648 ", 0},    // beyond 32 bits
      {"1 2 3 4 5 6 -1 2 0 abc", 0},         // negative length
      {"1 2 3 4 5 6 0 0 0", 2},              // too few fields for a leading number
  };
  for (const auto& row : rows) {
    TStringList list;
    Fill(list, {row.line, "1 2 3 4 5 6 0 0 0 "});
    int index = 0;
    EXPECT_EQ(ReadPropdumpRecord(list, index, static_cast<TqvPropdumpFormat>(row.form)), "") << row.line;
    EXPECT_EQ(index, 1) << row.line;
  }
  // Lengths that add up past 32 bits run off the end: bad, and reading ends.
  TStringList list;
  Fill(list, {"1 2 3 4 5 6 2000000000 2000000000 2000000000 abc", "more", "lines"});
  int index = 0;
  EXPECT_EQ(ReadPropdumpRecord(list, index, 0), "");
  EXPECT_EQ(index, 3);
  index = 7;
  EXPECT_EQ(ReadPropdumpRecord(list, index, 0), "");
  EXPECT_EQ(index, 8);
}

TEST(PropdumpTest, ParserFillsTheFieldsOfItsForm) {
  TqvRWX object;
  object.SetNumber(3);
  ASSERT_TRUE(ParsePropdumpRecord(object, "  42 104 1000 -2000 50 1500 3700 -10 20 3 5 5 m\x80\x7F"
                                          "ab\x80\x7F" "cde\r\x7F" "f",
                                  6));
  EXPECT_EQ(object.Tag, 42);
  EXPECT_EQ(object.GetNumber(), 42);
  EXPECT_EQ(object.GetOwner(), 104);
  EXPECT_EQ(object.GetTimestamp(), 1000);
  EXPECT_EQ(object.WE, -2000);
  EXPECT_EQ(object.Altitude, 50);
  EXPECT_EQ(object.NS, 1500);
  EXPECT_EQ(object.Yaw, 3700) << "stored unwrapped";
  EXPECT_EQ(object.Tilt, -10);
  EXPECT_EQ(object.Roll, 20);
  EXPECT_EQ(object.GetModel(), "m\x80\x7F") << "the model keeps the version-3 break";
  EXPECT_EQ(object.GetDescription(), "ab\r\nc");
  EXPECT_EQ(object.GetAction(), "de\r\nf");

  ASSERT_TRUE(ParsePropdumpRecord(object, "42 104 1000 -2000 50 1500 900 0 0 0 0 0 ", 4));
  EXPECT_EQ(object.Tag, 42);
  EXPECT_EQ(object.GetNumber(), 0) << "only forms 5 and 6 carry the number";
}

TEST(PropdumpTest, ParserCapsLengthsToTheDataItHas) {
  TqvRWX object;
  // As a command line may hand it over: lengths far beyond the data.
  ASSERT_TRUE(ParsePropdumpRecord(object, "1 2 3 4 5 6 3 2147483647 2147483647 abcdef", 0));
  EXPECT_EQ(object.GetModel(), "abc");
  EXPECT_EQ(object.GetDescription(), "def");
  EXPECT_EQ(object.GetAction(), "");
  EXPECT_FALSE(ParsePropdumpRecord(object, "1 2 3 4 5 6 -3 0 0 abc", 0));
  EXPECT_FALSE(ParsePropdumpRecord(object, "1 2 3 4 5", 0));
  EXPECT_EQ(object.GetOwner(), 1) << "fields read before the break stay";
  EXPECT_EQ(object.NS, 5);
}

TEST(PropdumpTest, DetectorTriesHeadersThenForm2BeforeForm4) {
  auto zeroTilt = Sample();
  auto tilted = Sample();
  tilted->SetTilt(10);
  tilted->SetRoll(20);
  const std::string v1 = FormatPropdumpRecord(zeroTilt.get(), 1, 0);
  const std::string v3 = FormatPropdumpRecord(tilted.get(), 3, 0);
  const std::string f4Zero = FormatPropdumpRecord(zeroTilt.get(), 4, 9);
  const std::string f4Tilted = FormatPropdumpRecord(tilted.get(), 4, 9);
  const std::string f5 = FormatPropdumpRecord(zeroTilt.get(), 5, 0);
  const std::string f6 = FormatPropdumpRecord(tilted.get(), 6, 0);
  const struct {
    std::vector<std::string> lines;
    int form;
    bool found;
  } rows[] = {
      {{"propdump version 1", v1}, 1, true},
      {{"PROPDUMP VERSION 3", v3}, 3, true},
      {{"propdump version 3"}, 3, false},
      {{kPropdumpHeaderExt1999, "Linebreak=~~", "Comment=x y", f5}, 5, true},
      {{kPropdumpHeaderExt1999, "Linebreak=~~"}, 5, false},
      {{kPropdumpHeaderExt2002, f6}, 6, true},
      {{"extended quorvel propdump (c) 1999 venmarch", f5}, 0, false},
      {{f4Zero}, 2, true},  // tilt and roll 0 read as the first two lengths
      {{f4Tilted}, 4, true},
      {{v1}, 0, true},
      {{"#Title= objects", "*"}, 0, false},
      {{}, 0, false},
  };
  for (const auto& row : rows) {
    TStringList list;
    Fill(list, row.lines);
    TqvPropdumpFormat form = 99;
    EXPECT_EQ(DetectPropdumpFormat(&list, form), row.found) << (row.lines.empty() ? "" : row.lines[0]);
    EXPECT_EQ(form, row.form) << (row.lines.empty() ? "" : row.lines[0]);
  }
  TqvPropdumpFormat form = 99;
  EXPECT_FALSE(DetectPropdumpFormat(nullptr, form));
  EXPECT_EQ(form, 0);
}

TEST(PropdumpTest, ListWriterWritesHeadersRecordsAndTheToken) {
  TqvOList source;
  TqvRWX* first = Sample().release();
  first->SetDescription("line one{newline}line two");
  first->SetNumber(31);
  source.AddObject("a", first);
  source.AddObject("not an object", new TqvLocation());
  source.AddObject("b", Sample().release());

  TStringList target;
  target.Add("old");
  ASSERT_TRUE(WritePropdumpList(&source, &target, 5, 0, "~~x"));
  ASSERT_EQ(target.Count(), 4);
  EXPECT_EQ(target[0], kPropdumpHeaderExt1999);
  EXPECT_EQ(target[1], "Linebreak=~~");
  EXPECT_EQ(target[2], "31 104 1000 -2000 50 1500 900 10 18 10 wall01.rwxline one~~line twocreate sol");

  // The token comes back as CR LF, and the objects keep their numbers.
  std::vector<std::unique_ptr<TqvRWX>> read;
  Reread(target);
  ReadPropdumpObjects(target, 5, [&read](std::unique_ptr<TqvRWX> o) { read.push_back(std::move(o)); });
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0]->GetDescription(), "line one\r\nline two");
  EXPECT_EQ(read[0]->GetNumber(), 31);

  ASSERT_TRUE(WritePropdumpList(&source, &target, 6, 0, ""));
  EXPECT_EQ(target[0], kPropdumpHeaderExt2002);
  EXPECT_EQ(target.Count(), 3);
  ASSERT_TRUE(WritePropdumpList(&source, &target, 5, 0, "~"));
  EXPECT_EQ(target.Count(), 3) << "a one-character token counts as none";
  EXPECT_NE(target[1].find("one\r\x7Fline"), std::string::npos);

  EXPECT_FALSE(WritePropdumpList(nullptr, &target, 1, 0, ""));
  TStringList empty;
  EXPECT_FALSE(WritePropdumpList(&empty, &target, 1, 0, ""));
  EXPECT_EQ(target.Count(), 1) << "only the header";
}

TEST(PropdumpTest, DumpReaderStartsWhereItsFormStarts) {
  auto tilted = Sample();
  tilted->SetTilt(10);
  const std::string f6 = FormatPropdumpRecord(tilted.get(), 6, 0);
  const struct {
    std::vector<std::string> lines;
    int form;
    size_t objects;
  } rows[] = {
      {{"anything", FormatPropdumpRecord(tilted.get(), 1, 0)}, 1, 1},
      {{FormatPropdumpRecord(tilted.get(), 1, 0)}, 1, 0},  // form 1 skips its first line
      {{kPropdumpHeaderExt2002, "Linebreak=##", f6}, 6, 1},
      {{f6, f6}, 6, 2},  // form 6 without its header, as collections write it
      {{"propdump version 3", FormatPropdumpRecord(tilted.get(), 3, 0)}, 3, 1},
  };
  for (const auto& row : rows) {
    TStringList list;
    Fill(list, row.lines);
    size_t count = 0;
    const auto form = static_cast<TqvPropdumpFormat>(row.form);
    ReadPropdumpObjects(list, form, [&count, form](std::unique_ptr<TqvRWX> o) {
      EXPECT_EQ(o->Tilt, PropdumpHasTiltRoll(form) ? 10 : 0);
      ++count;
    });
    EXPECT_EQ(count, row.objects) << row.lines[0];
  }
}

// What a reader gives: every object as its record with its tag and number,
// and every refused line with its reason.
struct ReadOut {
  std::vector<std::string> objects;
  std::vector<std::string> refused;
  bool operator==(const ReadOut&) const = default;
};

ReadOut ReadEach(const std::function<void(const std::function<void(std::unique_ptr<TqvRWX>)>&,
                                          const std::function<void(int, const std::string&)>&)>& read,
                 TqvPropdumpFormat form) {
  ReadOut out;
  read(
      [&out, form](std::unique_ptr<TqvRWX> o) {
        out.objects.push_back(Format("%d %d ", o->Tag, o->GetNumber()) + FormatPropdumpRecord(o.get(), form, 0));
      },
      [&out](int line, const std::string& why) { out.refused.push_back(Format("%d: ", line) + why); });
  return out;
}

ReadOut ReadText(const std::string& text, TqvPropdumpFormat form) {
  return ReadEach([&text, form](const auto& take, const auto& refuse) {
    ReadPropdumpTextObjects(text, form, take, refuse);
  }, form);
}

// A form-1 record of Sample(), and a dump's text named for the table.
const std::string kSampleRecord = "104 1000 -2000 50 1500 900 10 0 10 wall01.rwxcreate sol";
struct NamedDump {
  const char* name;
  std::string text;
};

// Dumps with every kind of line end, continuation lines, headers and bad records.
std::vector<NamedDump> ReaderRows() {
  const std::string& record = kSampleRecord;
  const std::string split = "104 1000 -2000 50 1500 900 1 13 0 mfirst\r\x7Fsecond";
  return {
      {"form 1, CR LF", "propdump version 1\r\n" + record + "\r\n" + record + "\r\n"},
      {"form 1, LF, no last end", "propdump version 1\n" + record + "\n" + record},
      {"form 1, lone CRs", "propdump version 1\r" + record + "\r\r" + record + "\r"},
      {"continuation lines", "propdump version 1\r\n" + split + "\r\n" + record + "\r\n"},
      {"continuation after an empty line",
       "propdump version 1\r\n104 1000 -2000 50 1500 900 1 4 0 a\r\n\r\nbcdef\r\n" + record},
      {"lengths into the next record", "propdump version 1\r\n104 1000 -2000 50 1500 900 1 40 0 a\r\n" + record},
      {"lengths past the end", "propdump version 1\r\n" + record + "\r\n104 1000 -2000 50 1500 900 1 40 0 a\r\nxx"},
      {"bad numbers and blank lines", "propdump version 1\r\n\r\n1 2 x 4\r\n" + record + "\r\n\r\n  \r\n"},
      {"headerless form 0", record + "\n" + record + "\n"},
      {"form 2", "7 " + record + "\r\n8 " + record + "\r\n"},
      {"form 3", "propdump version 3\r\n104 1000 -2000 50 1500 900 -10 20 2 4 0 m\x80\x7F" "ab\x80\x7F\r\n"},
      {"form 4", "7 104 1000 -2000 50 1500 900 10 20 1 0 0 m\r\n"},
      {"form 5 with a line-break token",
       std::string(kPropdumpHeaderExt1999) + "\r\nLinebreak=##\r\nother=1\r\n31 " +
           "104 1000 -2000 50 1500 900 1 12 0 mone##two two\r\n"},
      {"form 6 with and without its header",
       std::string(kPropdumpHeaderExt2002) + "\n5 104 1000 -2000 50 1500 900 0 0 1 0 0 m\n"},
      {"form 6 headerless", "5 104 1000 -2000 50 1500 900 0 0 1 0 0 m\n6 104 1000 -2000 50 1500 900 0 0 1 0 0 n\n"},
      {"form 5 header alone", std::string(kPropdumpHeaderExt1999) + "\r\nLinebreak=##\r\n"},
      {"form 7", record + "\r\n"},
      {"empty", ""},
      {"only line ends", "\r\n\n\r"},
      {"bad numbers with continuation lines",
       "propdump version 1\r\n1x4 1000 -2000 50 1500 900 1 19 0 mfirst\r\x7Fsecond\r\r\x7Fthird\r\n" + record +
           "\r\n\x7F" "excess\r\n"},
  };
}

// A record refused for its numbers is said once, however many lines its
// escaped line breaks take; a DEL line after a good record is still said.
TEST(PropdumpTest, ARefusedRecordIsSaidOnceWithItsContinuationLines) {
  const std::vector<NamedDump> rows = ReaderRows();
  const NamedDump& row = rows.back();
  ASSERT_EQ(std::string(row.name), "bad numbers with continuation lines");
  const ReadOut out = ReadText(row.text, 1);
  EXPECT_EQ(out.objects.size(), 1u);
  EXPECT_EQ(out.refused, (std::vector<std::string>{"2: its numbers do not read as a record of form 1",
                                                   "7: its numbers do not read as a record of form 1"}));
}

// The bytes of a file read where they lie give what its lines give.
TEST(PropdumpTest, TextReaderGivesWhatTheLineReaderGives) {
  const std::vector<NamedDump> rows = ReaderRows();
  for (const auto& row : rows) {
    TStringList list;
    list.SetText(row.text);
    TqvPropdumpFormat listForm = 9, textForm = 9;
    EXPECT_EQ(DetectPropdumpTextFormat(row.text, textForm), DetectPropdumpFormat(&list, listForm)) << row.name;
    EXPECT_EQ(textForm, listForm) << row.name;
    for (int form = 0; form <= 7; ++form) {
      const auto f = static_cast<TqvPropdumpFormat>(form);
      const ReadOut fromLines = ReadEach([&list, f](const auto& take, const auto& refuse) {
        ReadPropdumpObjects(list, f, take, refuse);
      }, f);
      EXPECT_EQ(ReadText(row.text, f), fromLines) << row.name << ", form " << form;
    }
  }
  // A spot check that the table reads what it means to.
  TStringList list;
  list.SetText(rows[3].text);
  auto readForm1 = [&list](const auto& take, const auto& refuse) { ReadPropdumpObjects(list, 1, take, refuse); };
  ReadOut joined = ReadEach(readForm1, 1);
  ASSERT_EQ(joined.objects.size(), 2u);
  EXPECT_NE(joined.objects[0].find("first\r\x7Fsecond"), std::string::npos);
  list.SetText(rows[5].text);
  joined = ReadEach(readForm1, 1);
  EXPECT_EQ(joined.refused, std::vector<std::string>{"2: its lengths run past the record into line 3"});
}

// A file holding the text, as a descriptor at its start.
int TextFile(const std::string& text) {
  const int fd = ::memfd_create("dump", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  return fd;
}

// A file read a window at a time gives what its whole bytes give, wherever
// the windows end: inside a line, a CR LF or a record's continuation.
TEST(PropdumpTest, WindowReaderGivesWhatTheBytesReaderGives) {
  const size_t recordLine = kSampleRecord.size() + 2;
  const size_t chunks[] = {1, 2, 7, recordLine - 1, recordLine, recordLine + 1, TextFileWindow::kChunkBytes};
  for (const NamedDump& row : ReaderRows()) {
    TqvPropdumpFormat textForm = 9;
    const bool textReads = DetectPropdumpTextFormat(row.text, textForm);
    for (size_t chunk : chunks) {
      const std::string where = std::string(row.name) + ", windows of " + std::to_string(chunk);
      TextFileWindow detecting(TextFile(row.text), -1, chunk);
      TqvPropdumpFormat fileForm = 9;
      EXPECT_EQ(DetectPropdumpFileFormat(detecting, fileForm), textReads) << where;
      EXPECT_EQ(fileForm, textForm) << where;
      for (int form = 0; form <= 7; ++form) {
        const auto f = static_cast<TqvPropdumpFormat>(form);
        TextFileWindow file(TextFile(row.text), -1, chunk);
        const ReadOut fromFile = ReadEach([&file, f](const auto& take, const auto& refuse) {
          ReadPropdumpFileObjects(file, f, take, refuse);
        }, f);
        EXPECT_EQ(fromFile, ReadText(row.text, f)) << where << ", form " << form;
        EXPECT_FALSE(file.Failed()) << where;
      }
    }
  }
}

// A collection loads the same from the bytes as from the lines, dump or not.
TEST(PropdumpTest, CollectionLoadsTheSameFromBytesAsFromLines) {
  const std::string& record = kSampleRecord;
  const std::string numbered = "31 104 1000 -2000 50 1500 900 1 0 0 m";
  const NamedDump rows[] = {
      {"form 1", "propdump version 1\r\n" + record + "\r\nbad line\r\n" + record + "\r\n"},
      {"form 5, a number twice", std::string(kPropdumpHeaderExt1999) + "\r\n" + numbered + "\r\n" + numbered},
      {"form 2 of another tag", "7 " + record + "\r\n0 " + record + "\r\n"},
      {"object list", "#Title= t\r\n*\r\n5, wall.rwx\r\n1n 2w 0a 0, desc\r\n7, 8, act\r\n"},
  };
  for (const auto& row : rows) {
    TStringList list;
    list.SetText(row.text);
    TqvRWXCollection fromLines, fromText;
    EXPECT_EQ(fromText.LoadFromText(row.text, 0, false), fromLines.LoadFromList(list, 0, false)) << row.name;
    EXPECT_EQ(fromText.Problems, fromLines.Problems) << row.name;
    ASSERT_EQ(fromText.Count(), fromLines.Count()) << row.name;
    for (int i = 0; i < fromText.Count(); ++i) {
      EXPECT_EQ(fromText.ObjectAt(i)->GetPropdumpRecord(6, 0), fromLines.ObjectAt(i)->GetPropdumpRecord(6, 0))
          << row.name;
    }
  }
  TqvRWXCollection twice;
  twice.LoadFromText(rows[1].text, 0, false);
  EXPECT_EQ(twice.Problems, std::vector<std::string>{
                                "object +000000000001 -000000000002 : 31 is in the dump twice; the later one is left out"});
}

// The objects of a collection, each as its dump record with its number.
std::vector<std::string> Records(const TqvRWXCollection& collection) {
  std::vector<std::string> out;
  for (int i = 0; i < collection.Count(); ++i) out.push_back(collection.ObjectAt(i)->GetPropdumpRecord(6, 0));
  return out;
}

// A file loads as its bytes do, read a window at a time or whole; a file that
// does not read, even one found wanting after a first window of objects,
// leaves the collection as it was, with the words a text file's failure gets.
TEST(PropdumpTest, CollectionLoadsAFileAsItsBytesAndKeepsItsObjectsWhenTheFileFails) {
  qvtest::TempDir dir;
  std::string big = "propdump version 1\r\n";
  // More than a window of objects before the fault.
  for (int i = 0; big.size() <= TextFileWindow::kChunkBytes + 1000; ++i)
    big += Format("104 1000 %d 50 1500 900 1 0 0 m\r\n", i);
  struct Row {
    const char* name;
    std::string bytes;
    bool append;
    bool reads;
  };
  const Row rows[] = {
      {"dump", "propdump version 1\r\n" + kSampleRecord + "\r\nbad line\r\n" + kSampleRecord + "\r\n", false, true},
      {"dump behind a UTF-8 mark", "\xEF\xBB\xBF" "7 " + kSampleRecord + "\r\n", false, true},
      {"dump appended", "propdump version 1\r\n" + kSampleRecord + "\r\n", true, true},
      {"object list", "#Title= t\r\n*\r\n5, wall.rwx\r\n1n 2w 0a 0, desc\r\n7, 8, act\r\n", false, true},
      {"large dump", big, false, true},
      {"NUL after a window of objects", big + "1 2 3\r\nx" + std::string(1, '\0'), false, false},
      {"UTF-16 dump", std::string("\xFF\xFE", 2) + kSampleRecord, false, false},
  };
  for (const Row& row : rows) {
    const std::string path = dir.Write("dump.txt", row.bytes);
    TqvRWXCollection fromFile, fromText;
    auto before = Sample();
    fromFile.AddCopy(before.get());
    fromText.AddCopy(before.get());
    const std::vector<std::string> kept = Records(fromFile);
    std::string problem;
    int error = -1;
    const bool loaded = fromFile.LoadFromTextFile(path, 7, row.append, &problem, kMaxTextFileBytes, &error);
    if (!row.reads) {
      std::string text, wholeProblem;
      int wholeError = 0;
      ASSERT_FALSE(ReadTextFile(path, text, &wholeProblem, kMaxTextFileBytes, &wholeError)) << row.name;
      EXPECT_FALSE(loaded) << row.name;
      EXPECT_EQ(problem, wholeProblem) << row.name;
      EXPECT_EQ(error, wholeError) << row.name;
      EXPECT_EQ(Records(fromFile), kept) << row.name;
      continue;
    }
    EXPECT_EQ(error, 0) << row.name;
    std::string text = row.bytes;
    StripUtf8Bom(text);
    EXPECT_EQ(loaded, fromText.LoadFromText(text, 7, row.append)) << row.name;
    EXPECT_EQ(fromFile.Problems, fromText.Problems) << row.name;
    EXPECT_EQ(Records(fromFile), Records(fromText)) << row.name;
    EXPECT_GT(fromFile.Count(), 0) << row.name;
  }
  std::string problem;
  TqvRWXCollection collection;
  EXPECT_FALSE(collection.LoadFromTextFile(dir.Path(), 0, false, &problem));
  EXPECT_EQ(problem, "is a folder");
  EXPECT_FALSE(collection.LoadFromTextFile(dir.Write("big.txt", big), 0, false, &problem, 1000));
  EXPECT_EQ(problem, "holds more than the 1000 bytes allowed");
}

}  // namespace
}  // namespace propdump_test
}  // namespace qv
