// Seeded random objects written in every file form and read back, each form
// checked on the fields it carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/string_list.h"
#include "core/text.h"
#include "support/temp_dir.h"
#include "world/propdump.h"
#include "world/rwx_collection.h"

namespace qv {
namespace round_trip_test {
namespace {

// What a form carries and how it treats texts.
struct Carries {
  bool number = false;
  bool tiltRoll = false;
  bool wrappedRotations = false;  // the generator keeps rotations in 0..3599
  bool cutTexts = false;          // descriptions and actions come back cut to 254
  bool cutModel = false;
};

// The text with every line break (CR LF, LF CR, a lone CR or LF, taken from
// the left) made CR LF: what a dump gives back.
std::string Normalised(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      const char other = c == '\r' ? '\n' : '\r';
      if (i + 1 < text.size() && text[i + 1] == other) ++i;
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Cut(const std::string& text, bool cut) { return cut && text.size() > 254 ? text.substr(0, 254) : text; }

// Most bytes of the generated texts are escaped: written by hand, as Format
// per byte was four fifths of this suite's time.
std::string Hex(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b > 32 && b < 127 && c != '\\' && c != '|') {
      out += c;
    } else {
      out += '\\';
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    }
  }
  return out;
}

// One line per object holding the fields a form carries.
std::string Describe(const TqvRWX& o, const Carries& carries, bool expected) {
  const std::int32_t tilt = carries.tiltRoll ? o.Tilt : 0;
  const std::int32_t roll = carries.tiltRoll ? o.Roll : 0;
  std::string model = o.GetModel(), description = o.GetDescription(), action = o.GetAction();
  if (expected) {
    model = Cut(model, carries.cutModel);
    description = Normalised(description);
    action = Normalised(action);
    description = Cut(description, carries.cutTexts);
    action = Cut(action, carries.cutTexts);
  }
  return Format("#%d owner %d time %d at %d %d %d turned %d %d %d |%s|%s|%s",
                carries.number || !expected ? o.GetNumber() : 0, o.GetOwner(), o.GetTimestamp(), o.NS, o.WE,
                o.Altitude, o.Yaw, expected ? tilt : o.Tilt, expected ? roll : o.Roll, Hex(model), Hex(description),
                Hex(action));
}

class ObjectGenerator {
 public:
  explicit ObjectGenerator(std::uint32_t seed) : random_(seed) {}

  std::unique_ptr<TqvRWX> Make(int index, bool wrapped) {
    auto object = std::make_unique<TqvRWX>();
    object->SetNS(Int(-2000000000, 2000000000));
    object->SetWE(Int(-2000000000, 2000000000));
    object->SetAltitude(Int(-2000000000, 2000000000));
    object->SetYawRaw(wrapped ? Int(0, 3599) : Int(-3600, 7200));
    const bool tilted = Int(0, 1) == 1;
    object->SetTiltRaw(tilted ? Int(0, 3599) : 0);
    object->SetRollRaw(tilted ? Int(0, 3599) : 0);
    object->StoreRawTexts(Text(false), Text(true), Text(true));
    object->SetOwner(Int(-2147483647 - 1, 2147483647));
    object->SetTimestamp(Int(-2147483647 - 1, 2147483647));
    object->SetResultCode(Int(0, 3) == 0 ? 445 : 0);
    // Every third object unnumbered; the others unique.
    object->SetNumber(index % 3 == 0 ? 0 : (index + 1) * (Int(0, 1) == 1 ? 1 : -1));
    return object;
  }

 private:
  std::int32_t Int(std::int64_t low, std::int64_t high) {
    return static_cast<std::int32_t>(std::uniform_int_distribution<std::int64_t>(low, high)(random_));
  }

  // Printable and high bytes (byte 128 among them), but none of the bytes a
  // form gives a meaning: no "{" (newline tokens), "~" or "^" (line-break
  // tokens), "," (the model's field separator), and no blank at either end.
  char Ordinary(bool allowBlank) {
    for (;;) {
      const int b = Int(32, 255);
      if (b == 127 || b == '{' || b == '~' || b == '^' || b == ',') continue;
      if (b == ' ' && !allowBlank) continue;
      return static_cast<char>(b);
    }
  }

  char Letter() { return static_cast<char>('a' + Int(0, 25)); }

  // Up to 300 bytes. Line breaks (CR LF, LF CR, CR, LF) and DEL bytes stand
  // between ordinary characters, never next to each other.
  std::string Text(bool withBreaks) {
    const int length = Int(0, 3) == 0 ? 0 : Int(1, 300);
    std::string text;
    while (static_cast<int>(text.size()) < length) {
      const int choice = Int(0, 99);
      const bool inside = !text.empty();
      if (withBreaks && inside && choice < 6) {
        static const char* const kBreaks[] = {"\r\n", "\n\r", "\r", "\n"};
        text += kBreaks[Int(0, 3)];
        text += Ordinary(false);
      } else if (choice < 10) {
        text += Letter();
        text += '\x7F';
        text += Letter();
      } else {
        text += Ordinary(inside);
      }
    }
    if (!text.empty() && text.back() == ' ') text.back() = 'z';
    return text;
  }

  std::mt19937 random_;
};

class RoundTripTest : public ::testing::Test {
 protected:
  static constexpr int kObjects = 600;

  RoundTripTest() : clock_(EncodeDateTime(2024, 5, 6, 10, 0, 0, 0)), scoped_(clock_) {}

  // A fresh seeded collection (same objects for the same seed).
  void Generate(std::uint32_t seed, bool wrapped) {
    source_.Clear();
    ObjectGenerator generator(seed);
    for (int i = 0; i < kObjects; ++i) {
      ASSERT_TRUE(source_.AddCopy(generator.Make(i, wrapped).get()));
    }
  }

  void ExpectSameObjects(const TqvRWXCollection& loaded, const Carries& carries, const std::string& form) {
    std::vector<std::string> expected, actual;
    for (int i = 0; i < source_.Count(); ++i) expected.push_back(Describe(*source_.ObjectAt(i), carries, true));
    for (int i = 0; i < loaded.Count(); ++i) actual.push_back(Describe(*loaded.ObjectAt(i), carries, false));
    ASSERT_EQ(actual.size(), expected.size()) << form << ": objects lost or gained";
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(actual[i], expected[i]) << form << ", object " << i << " in sorted order";
    }
  }

  ManualClock clock_;
  ScopedClock scoped_;
  qvtest::TempDir dir_;
  TqvRWXCollection source_;
};

TEST_F(RoundTripTest, EveryDumpFormThroughAFile) {
  const struct {
    int form;
    const char* token;
    bool listWriter;  // the build queue's writer (headers of forms 5 and 6)
    bool detect;      // load with LoadFromList rather than telling the form
  } cases[] = {
      {0, "", false, false}, {1, "", false, true},  {2, "", false, false},   {3, "", false, true},
      {4, "", false, false}, {5, "", false, true},  {5, "~~", false, true},  {6, "", false, false},
      {6, "", true, true},   {6, "^^", true, true}, {7, "", false, false},   {12, "", false, false},
  };
  std::uint32_t seed = 20240506;
  for (const auto& c : cases) {
    const auto form = static_cast<TqvPropdumpFormat>(c.form);
    const std::string name = Format("form %d token '%s'%s", c.form, c.token, c.listWriter ? " (list writer)" : "");
    Generate(seed++, false);
    const std::string file = dir_.File(Format("dump%d.txt", static_cast<int>(seed)));
    if (c.listWriter) {
      TqvOList objects;
      for (int i = 0; i < source_.Count(); ++i) objects.AddObject("x", source_.ObjectAt(i)->Clone().release());
      TStringList dump;
      ASSERT_TRUE(WritePropdumpList(&objects, &dump, form, 77, c.token)) << name;
      dump.SaveToFile(file);
    } else {
      ASSERT_TRUE(source_.SavePropdumpFile(file, form, 77, c.token)) << name;
    }
    TStringList lines;
    lines.LoadFromFile(file);
    TqvRWXCollection loaded;
    if (c.detect) {
      TqvPropdumpFormat detected = 99;
      ASSERT_TRUE(DetectPropdumpFormat(&lines, detected)) << name;
      ASSERT_EQ(detected, form) << name;
      ASSERT_TRUE(loaded.LoadFromList(lines, 0, false)) << name;
    } else {
      ASSERT_TRUE(loaded.LoadPropdump(lines, form, 77, false)) << name;
    }
    Carries carries;
    carries.number = c.form == 5 || c.form == 6;
    carries.tiltRoll = PropdumpHasTiltRoll(form);
    carries.cutTexts = c.token[0] != '\0';
    ExpectSameObjects(loaded, carries, name);
  }
}

TEST_F(RoundTripTest, ObjectListThroughAFile) {
  Generate(777, true);
  source_.Title = "Round trip";
  source_.World = "Test World";
  source_.OriginSet = true;
  source_.Origin.SetPositionRotations(123456, -654321, 789, 900, 0, 0);
  TStringList written;
  source_.WriteObjectList(written, "");
  const std::string file = dir_.File("objects.txt");
  written.SaveToFile(file);

  TStringList lines;
  lines.LoadFromFile(file);
  TqvRWXCollection loaded;
  ASSERT_TRUE(loaded.LoadFromList(lines, 0, false));
  EXPECT_EQ(loaded.Title, "Round trip");
  EXPECT_EQ(loaded.World, "Test World");
  ASSERT_TRUE(loaded.OriginSet);
  EXPECT_TRUE(loaded.Origin.SameAs(&source_.Origin));
  Carries carries;
  carries.number = true;
  carries.tiltRoll = true;
  carries.cutTexts = true;
  carries.cutModel = true;
  ExpectSameObjects(loaded, carries, "object list");
}

TEST_F(RoundTripTest, TenLineListThroughAFile) {
  Generate(778, false);
  TStringList written;
  for (const char* line : {"ten-line list", "Ten World", "", "", "", "", "Ten Title", "", "", ""}) written.Add(line);
  for (int i = 0; i < source_.Count(); ++i) {
    const TqvRWX& o = *source_.ObjectAt(i);
    for (const std::string& line :
         {IntToStr(o.GetNumber()), o.GetModel(), IntToStr(o.WE), IntToStr(o.Altitude), IntToStr(o.NS),
          IntToStr(o.Yaw), EncodeNewlineTokens(o.GetDescription()), EncodeNewlineTokens(o.GetAction()),
          IntToStr(o.GetOwner()), IntToStr(o.GetTimestamp())}) {
      written.Add(line);
    }
  }
  const std::string file = dir_.File("tenline.txt");
  written.SaveToFile(file);

  TStringList lines;
  lines.LoadFromFile(file);
  TqvRWXCollection loaded;
  ASSERT_TRUE(loaded.LoadFromList(lines, 0, false));
  EXPECT_EQ(loaded.World, "Ten World");
  EXPECT_EQ(loaded.Title, "Ten Title");
  Carries carries;
  carries.number = true;
  carries.cutTexts = true;
  carries.cutModel = true;
  ExpectSameObjects(loaded, carries, "ten-line list");
}

// Texts made mostly of the bytes the escapes give a meaning (CR, LF, DEL,
// byte 128 and the letters after an escaping DEL of the earlier form), in any
// order and next to each other; models of ordinary bytes (commas and byte 128
// among them). Two byte runs the format itself reserves are left out: byte
// 128 before DEL (the version-3 line break) and two DEL bytes in front (the
// mark of the earlier form, which is still read).
class MixedTextGenerator {
 public:
  explicit MixedTextGenerator(std::uint32_t seed) : random_(seed) {}

  std::unique_ptr<TqvRWX> Make(int index, bool tiltRoll) {
    auto object = std::make_unique<TqvRWX>();
    object->SetNS(Int(-2000000000, 2000000000));
    object->SetWE(Int(-2000000000, 2000000000));
    object->SetAltitude(Int(-2000000000, 2000000000));
    object->SetYawRaw(Int(-3600, 7200));
    object->SetTiltRaw(tiltRoll ? Int(-3600, 7200) : 0);
    object->SetRollRaw(tiltRoll ? Int(-3600, 7200) : 0);
    std::string model;
    for (int i = Int(0, 20); i > 0; --i) model += "ab,.\x80x9"[Int(0, 6)];
    object->StoreRawTexts(model, Mixed(), Mixed());
    object->SetOwner(Int(-2147483647 - 1, 2147483647));
    object->SetTimestamp(Int(-2147483647 - 1, 2147483647));
    object->SetNumber(index + 1);
    return object;
  }

 private:
  std::int32_t Int(std::int64_t low, std::int64_t high) {
    return static_cast<std::int32_t>(std::uniform_int_distribution<std::int64_t>(low, high)(random_));
  }

  std::string Mixed() {
    static const char kBytes[] = {'\r', '\n', '\x7F', '\x80', 'r', 'n', 'd', 'x', ' ', '\xE9', '\r', '\n', '\x7F'};
    std::string text;
    for (int i = Int(0, 3) == 0 ? 0 : Int(1, 400); i > 0; --i) {
      char c = kBytes[Int(0, sizeof kBytes - 1)];
      const bool reserved = c == '\x7F' && (text == "\x7F" || (!text.empty() && text.back() == '\x80'));
      text += reserved ? 'x' : c;
    }
    return text;
  }

  std::mt19937 random_;
};

// Thousands of objects whose descriptions and actions hold every mix of line
// breaks and DEL bytes: saved and loaded in every form, each record comes
// back with the fields its form carries, its texts exactly but for every line
// break made CR LF.
TEST_F(RoundTripTest, AnyMixOfLineBreaksAndDelBytesComesBackWithBreaksAsCrLf) {
  for (int form = 0; form <= 7; ++form) {
    const auto f = static_cast<TqvPropdumpFormat>(form);
    const std::string name = Format("form %d", form);
    MixedTextGenerator generator(static_cast<std::uint32_t>(4711 + form));
    source_.Clear();
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(source_.AddCopy(generator.Make(i, PropdumpHasTiltRoll(f)).get()));
    const std::string file = dir_.File(Format("mixed%d.txt", form));
    ASSERT_TRUE(source_.SavePropdumpFile(file, f, 77, "")) << name;
    TStringList lines;
    lines.LoadFromFile(file);
    TqvRWXCollection loaded;
    ASSERT_TRUE(loaded.LoadPropdump(lines, f, 77, false)) << name;
    EXPECT_TRUE(loaded.Problems.empty()) << name << ": " << loaded.Problems.front();
    Carries carries;
    carries.number = form == 5 || form == 6;
    carries.tiltRoll = PropdumpHasTiltRoll(f);
    ExpectSameObjects(loaded, carries, name);
  }
}

// Texts the escapes leave alone keep their written form, so dumps written
// before read the same and new dumps read the same elsewhere.
TEST(PropdumpEscapeTest, TextsWithoutLineBreaksKeepTheirForm) {
  TqvRWX object;
  object.StoreRawTexts("wall.rwx", "one\r\ntwo", "a\x7F" "b");
  EXPECT_EQ(FormatPropdumpRecord(&object, 1, 0), "0 0 0 0 0 0 8 8 3 wall.rwxone\r\x7Ftwoa\x7F" "b");
  EXPECT_EQ(FormatPropdumpRecord(&object, 3, 0), "0 0 0 0 0 0 0 0 8 8 3 wall.rwxone\x80\x7Ftwoa\x7F" "b");
}

// One record whose length runs past it costs only that record: the reader
// stops at the next line that begins a record, says which line was refused,
// and reads on. A record that runs off the end is refused the same way.
TEST_F(RoundTripTest, OneBadLengthCostsOnlyItsRecord) {
  for (int form : {1, 3, 5}) {
    const auto f = static_cast<TqvPropdumpFormat>(form);
    TStringList dump;
    AppendPropdumpHeader(f, "", true, [&dump](const std::string& line) { dump.Add(line); });
    int badLine = 0;  // from 1
    for (int i = 1; i <= 10000; ++i) {
      TqvRWX object;
      object.SetNS(i * 10);
      object.SetModel(Format("m%d.rwx", i));
      object.SetDescription(i % 7 == 0 ? "two{newline}lines" : "");
      object.SetNumber(i);
      std::string record = FormatPropdumpRecord(&object, f, 0);
      if (i == 10) {
        record = ReplaceAll(record, " 7 0 0 m10.rwx", " 5000 0 0 m10.rwx");
        badLine = dump.Count() + 1;
      }
      // A record with a line break splits into two lines, as a file read back does.
      TStringList split;
      split.SetText(record);
      for (int k = 0; k < split.Count(); ++k) dump.Add(split[k]);
    }
    TStringList last;
    last.SetText("0 0 0 0 0 0 " + std::string(PropdumpHasTiltRoll(f) ? "0 0 " : "") + "900 0 0 short.rwx");
    if (form != 5) dump.Add(last[0]);  // runs off the end
    TqvRWXCollection loaded;
    ASSERT_TRUE(loaded.LoadPropdump(dump, f, 0, false));
    EXPECT_EQ(loaded.Count(), 9999) << "form " << form;
    ASSERT_EQ(loaded.Problems.size(), form == 5 ? 1u : 2u) << "form " << form;
    EXPECT_EQ(loaded.Problems[0], Format("line %d: its lengths run past the record into line %d; the record is "
                                         "left out",
                                         badLine, badLine + 1))
        << "form " << form;
    if (form != 5) {
      EXPECT_EQ(loaded.Problems[1].find(Format("line %d: its lengths run past the end", dump.Count())), 0u);
    }
  }
}

TEST_F(RoundTripTest, ABurstOfUnnumberedObjectsLosesNone) {
  // Identical unnumbered objects under a clock that never moves: only their
  // ids tell them apart.
  TqvRWX object;
  object.SetModel("same.rwx");
  TStringList dump;
  dump.Add(kPropdumpHeaderV1);
  const std::string record = FormatPropdumpRecord(&object, 1, 0);
  for (int i = 0; i < 50000; ++i) dump.Add(record);
  TqvRWXCollection loaded;
  ASSERT_TRUE(loaded.LoadFromList(dump, 0, false));
  EXPECT_EQ(loaded.Count(), 50000);
}

}  // namespace
}  // namespace round_trip_test
}  // namespace qv
