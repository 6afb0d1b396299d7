// The token filler: steps in call order, each seeing what the earlier ones
// put in, values worked out only for tokens that occur, and the length limit.
#include "dialogue/token_filler.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace qv {
namespace token_filler_test {
namespace {

TEST(TokenFillerTest, StepsSeeWhatEarlierStepsPutIn) {
  struct Case {
    const char* text;
    const char* filled;
    int asked;  // values worked out
  } cases[] = {
      {"plain words", "plain words", 0},
      {"", "", 0},
      {"{a}", "AB", 2},  // {b} came in with {a}, before its own step
      {"x{b}y", "xBy", 1},
      {"{a}{c}", "ABC", 3},
      {"{c}{a}", "CAB", 3},
      {"{{a}}", "{AB}", 2},
      {"{", "{", 0},
      {"}{a", "}{a", 0},
      {"{A}", "{A}", 0},
      {"{zz}{yy}", "ZY{zz}", 2},  // {zz} came in after its step
      {"{\xC3\xA9}.", "e.", 1},
  };
  for (const Case& c : cases) {
    int asked = 0;
    auto value = [&asked](const char* v) {
      return [&asked, v] {
        ++asked;
        return std::string(v);
      };
    };
    TqvTokenFiller f(c.text, false, 100);
    f.Raw("{zz}", value("Z"));
    f.Raw("{a}", value("A{b}"));
    f.Raw("{b}", value("B"));
    f.Raw("{c}", value("C"));
    f.Raw("{yy}", value("Y{zz}"));
    f.Raw("{\xC3\xA9}", value("e"));
    EXPECT_EQ(f.Text(), c.filled) << c.text;
    EXPECT_EQ(asked, c.asked) << c.text;
    EXPECT_FALSE(f.WasCut());
  }
}

TEST(TokenFillerTest, AChangeThroughTheTextCountsFromTheNextStep) {
  TqvTokenFiller f("start", false, 100);
  f.Raw("{q}", [] { return std::string("Q"); });
  f.Text() = "now {q} and {r}";
  f.Raw("{q}", [] { return std::string("Q"); });
  f.Raw("{r}", [] { return std::string("R"); });
  EXPECT_EQ(std::as_const(f).Text(), "now Q and R");
}

TEST(TokenFillerTest, TheLimitCutsAndEscapingKeepsVisitorsTokensOut) {
  TqvTokenFiller f("{n}{m}", true, 8);
  f.Visitor("{n}", [] { return std::string("{m}abc"); });
  f.Plain("{m}", [] { return std::string("XYZ"); });
  // The visitor's "{m}" is escaped; the text's own "{m}" was cut to "{".
  EXPECT_EQ(std::as_const(f).Text(), "\x7F(m}abc{");
  EXPECT_TRUE(f.WasCut());
  EXPECT_EQ(UnescapeAnswerText(std::as_const(f).Text()), "{m}abc{");
  TqvTokenFiller g("{m}{m}", true, 100);
  g.Plain("{m}", [] { return std::string("XYZ"); });
  EXPECT_EQ(std::as_const(g).Text(), "XYZXYZ");
  EXPECT_FALSE(g.WasCut());
}

}  // namespace
}  // namespace token_filler_test
}  // namespace qv
