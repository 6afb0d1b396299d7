// The terminal's side: the transcript line forms and the code-page
// conversions that happen only there.
#include <gmock/gmock.h>

#include "core/dates.h"
#include "platform/aw/sim_terminal_text.h"

namespace sim_terminal_text_test {
namespace {

// Checks the text shown on a terminal for transcript entries, and the conversion between code page
// 1252 and UTF-8 in both directions. Tables of inputs drive the first tests, and the last test
// chains both conversions to show that no assigned character is lost. The helper fixes the time at
// 09:05:07.999, so the expected lines also prove that milliseconds are cut off and not rounded up
// to 09:05:08.
sim::TranscriptEntry Entry(sim::TranscriptKind kind, const std::string& actor,
                           const std::string& target, const std::string& text) {
  sim::TranscriptEntry e;
  e.kind = kind;
  e.time = qv::EncodeDateTime(2024, 3, 1, 9, 5, 7, 999);
  e.actor = actor;
  e.target = target;
  e.text = text;
  return e;
}

TEST(TerminalTextTest, EachKindOfHappeningHasItsLineForm) {
  using K = sim::TranscriptKind;
  struct Case {
    K kind;
    const char* target;
    const char* text;
    const char* line;
  };
  // The quotes around Tom are part of the actor passed in, while [Guide] and Ann print bare. A
  // broadcast prints as SAY, and an empty console target prints as *.
  const Case cases[] = {
      {K::Enter, "", "", "[09:05:07] Park ENTER \"Tom\""},
      {K::Leave, "", "", "[09:05:07] Park LEAVE \"Tom\""},
      {K::Say, "", "hi there", "[09:05:07] Park SAY \"Tom\": hi there"},
      {K::Broadcast, "", "hear ye", "[09:05:07] Park SAY \"Tom\": hear ye"},
      {K::Whisper, "[Guide]", "psst", "[09:05:07] Park WHISPER \"Tom\" -> [Guide]: psst"},
      {K::Console, "Ann", "note", "[09:05:07] Park CONSOLE \"Tom\" -> Ann: note"},
      {K::Console, "", "to all", "[09:05:07] Park CONSOLE \"Tom\" -> *: to all"},
      {K::Url, "Ann", "http://x.example/", "[09:05:07] Park URL \"Tom\" -> Ann: http://x.example/"},
      {K::Eject, "Ann", "", "[09:05:07] Park EJECT \"Tom\" -> Ann"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sim::TranscriptLine("Park", Entry(c.kind, "\"Tom\"", c.target, c.text)), c.line);
  }
}

TEST(TerminalTextTest, Cp1252BecomesUtf8AndControlsCannotReachTheTerminal) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Without its escape byte, [31m is harmless plain text. A tab becomes a space, other controls
  // and the five unassigned bytes become ?.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xE9 \xA0\xFF", "caf\xC3\xA9 \xC2\xA0\xC3\xBF"},
      {"\x80 \x93quoted\x94 \x85", "\xE2\x82\xAC \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\xA6"},
      {"\x8A\x9F", "\xC5\xA0\xC5\xB8"},
      {"\x81\x8D\x8F\x90\x9D", "?????"},
      {"a\tb", "a b"},
      {"red\x1B[31m\r\nline\x7F", "red?[31m??line?"},
  };
  for (const Case& c : cases) EXPECT_EQ(sim::Cp1252ToUtf8(c.in), c.out) << c.in;
}

TEST(TerminalTextTest, TypedUtf8BecomesCp1252) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A well-formed character with no cp1252 byte gives one ?, whereas malformed input gives one per
  // bad byte. Controls are dropped here, not replaced.
  const Case cases[] = {
      {"hello", "hello"},
      {"caf\xC3\xA9 \xE2\x82\xAC" "5 \xE2\x80\x9Cok\xE2\x80\x9D", "caf\xE9 \x80" "5 \x93ok\x94"},
      {"arrow \xE2\x86\x92 emoji \xF0\x9F\x98\x80", "arrow ? emoji ?"},
      {"cut \xC3", "cut ?"},
      {"bad \xC3(", "bad ?("},
      {"overlong \xC0\xAF", "overlong ??"},
      {"stray \x80\xBF", "stray ??"},
      {"bell\x07 and\r", "bell and"},
  };
  for (const Case& c : cases) EXPECT_EQ(sim::Utf8ToCp1252(c.in), c.out) << c.in;
}

TEST(TerminalTextTest, EveryAssignedByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0x20; b <= 0xFF; ++b) {
    // DEL and the unassigned bytes turn into ? on the way out, so they could not come back
    // unchanged.
    if (b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
    all += static_cast<char>(b);
  }
  EXPECT_EQ(sim::Utf8ToCp1252(sim::Cp1252ToUtf8(all)), all);
}

}  // namespace
}  // namespace sim_terminal_text_test
