// Attribute access and strict mode.
#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "aw_fixture.h"

namespace awtest {
namespace aw_attributes_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Checks reading and setting attributes through the aw_ calls against a simulated driver, then the
// sim::AttrMap container behind deliveries and requests. The fixture tests call Start, create or
// log in instances and Wait for the deliveries before they compare. A misuse shows twice, in what
// the call returns and in a violation text that TakeViolations hands over. Capabilities depend on
// the selected instance, so a test with several bots calls aw_instance_set before it reads them.
// The AttrMap tests use no driver: they compare look-ups with a second map after each change.
struct Misuse {
  const char* what;
  std::function<int()> call;
  int rc;
  const char* violation;
};

TEST_F(AwTest, StrictModeRecordsWrongNumbersTypesAndReads) {
  Start();
  int bot = Create();
  Login(bot, 5, "Guide");
  Wait();
  // One character over the limit of 255, so the row that uses it must fail; the check after the
  // loop shows that the limit itself still fits.
  const std::string longTitle(256, 'x');
  // A misused read has no code to return: it yields 0 or an empty text, and only the violation
  // tells it from a true zero. A misused set returns a code as well. The row that reads an integer
  // as text turns its result into a number, 0 for the expected empty text and -1 for anything
  // else, to fit the common signature.
  const Misuse cases[] = {
      {"unknown read", [] { return aw_int(1); }, 0, "aw_int(1): unknown attribute"},
      {"unknown set", [] { return aw_int_set(1, 5); }, AW_RC_INVALID_ATTRIBUTE,
       "aw_int_set(1): unknown attribute"},
      {"text read as integer", [] { return aw_int(AW_WORLD_TITLE); }, 0,
       "aw_int(42): the attribute is text, not integer"},
      {"integer read as text", [] { return aw_string(AW_WORLD_BUILD_NUMBER)[0] == '\0' ? 0 : -1; },
       0, "aw_string(60): the attribute is integer, not text"},
      {"real read as flag", [] { return aw_bool(AW_WORLD_GRAVITY); }, 0,
       "the attribute is real, not flag"},
      {"integer set on text", [] { return aw_int_set(AW_LOGIN_NAME, 3); }, AW_RC_TYPE_MISMATCH,
       "aw_int_set(0): the attribute is text, not integer"},
      {"read-only world attribute", [] { return aw_string_set(AW_WORLD_NAME, "x"); },
       AW_RC_READ_ONLY, "aw_string_set(41): no request takes"},
      {"capability", [] { return aw_bool_set(AW_WORLD_CARETAKER_CAPABILITY, 1); },
       AW_RC_READ_ONLY, "aw_bool_set(54)"},
      {"event attribute", [] { return aw_int_set(AW_AVATAR_SESSION, 3); }, AW_RC_READ_ONLY,
       "aw_int_set(187)"},
      {"text too long", [&] { return aw_string_set(AW_WORLD_TITLE, longTitle.c_str()); },
       AW_RC_STRING_TOO_LONG, "text of 256 characters, at most 255"},
      {"event attribute outside its event", [] { return aw_int(AW_AVATAR_SESSION); }, 0,
       "aw_int(187): not carried by any delivery"},
      {"own request attribute", [] { return aw_int(AW_LOGIN_OWNER); }, 0,
       "aw_int(2): not carried"},
  };
  // ElementsAre with one matcher demands exactly one violation for each call. This needs
  // TakeViolations to empty the list, or the second row would find two.
  for (const Misuse& m : cases) {
    EXPECT_EQ(m.call(), m.rc) << m.what;
    EXPECT_THAT(driver.TakeViolations(), ElementsAre(HasSubstr(m.violation))) << m.what;
  }
  EXPECT_EQ(aw_string_set(AW_WORLD_TITLE, std::string(255, 'x').c_str()), 0);
}

// What the read returns is dropped, since the test looks only at the violation it leaves. The
// attribute itself is a known one; reading it is wrong only because this event does not carry it.
void ReadDisconnectReasonInUniverseEvent() { aw_int(AW_DISCONNECT_REASON); }

TEST_F(AwTest, AHandlerReadsOnlyWhatItsDeliveryCarries) {
  Start();
  // Registered before the login, so that the handler is in place when the universe attributes
  // arrive during Wait.
  ASSERT_EQ(aw_event_set(AW_EVENT_UNIVERSE_ATTRIBUTES, ReadDisconnectReasonInUniverseEvent), 0);
  Login(Create(), 5, "Guide");
  Wait();
  EXPECT_THAT(driver.TakeViolations(), ElementsAre(HasSubstr("aw_int(251): not carried by event 9")));
}

TEST_F(AwTest, WorldAndUniverseAttributesAreReadableAtAnyTime) {
  Start();
  driver.SetUniverseString("Home", AW_UNIVERSE_WELCOME_MESSAGE, "Welcome home");
  int bot = Create();
  EXPECT_EQ(aw_int(AW_UNIVERSE_BUILD_NUMBER), 80) << "before the login";
  EXPECT_STREQ(aw_string(AW_UNIVERSE_WELCOME_MESSAGE), "Welcome home");
  EXPECT_STREQ(aw_string(AW_WORLD_NAME), "") << "no world entered yet";

  Login(bot, 5, "Guide");
  Wait();
  // Entered in lower case on purpose: the name read back below is "Park", the world's own spelling
  // and not the one given here.
  Enter(bot, "park");
  Wait();
  ASSERT_EQ(aw_instance_set(bot), 0);
  EXPECT_STREQ(aw_string(AW_WORLD_NAME), "Park");
  EXPECT_EQ(aw_int(AW_WORLD_BUILD_NUMBER), 80);
  EXPECT_STREQ(aw_string(AW_WORLD_SPEAK_RIGHT), "*");
  EXPECT_EQ(aw_bool(AW_WORLD_ALLOW_CITIZEN_WHISPER), 1);
  EXPECT_EQ(aw_bool(AW_WORLD_ENABLE_TERRAIN), 1);
  ASSERT_EQ(aw_exit(), 0);
  EXPECT_STREQ(aw_string(AW_WORLD_NAME), "Park") << "the last world's attributes stay readable";
}

TEST_F(AwTest, UniverseTimeFollowsTheClock) {
  Start();
  Create();
  // 45000.5 days after 1899-12-30 is 19431.5 days after 1970-01-01.
  const int expected = static_cast<int>(std::llround((45000.5 - 25569.0) * 86400.0));
  // The expected value is 19431.5 * 86400 = 1678881600 seconds, which still fits a 32-bit int. It
  // is rounded first because a cast alone would cut a product slightly below the whole second down
  // by one.
  EXPECT_EQ(aw_int(AW_UNIVERSE_TIME), expected);
  clock_.AdvanceSeconds(90);
  EXPECT_EQ(aw_int(AW_UNIVERSE_TIME), expected + 90);
  // The last argument is a shift in seconds on top of the clock: the 90 seconds already passed
  // stay counted and 3600 are taken off. With the flag false, as in the next call, the attribute
  // reads 0 whatever the clock says.
  driver.SetUniverseTime("Home", true, -3600);
  EXPECT_EQ(aw_int(AW_UNIVERSE_TIME), expected + 90 - 3600);
  driver.SetUniverseTime("Home", false);
  EXPECT_EQ(aw_int(AW_UNIVERSE_TIME), 0);
}

TEST_F(AwTest, AReadTextStaysValidOnlyUntilTheNextRead) {
  Start();
  Bot(5, "Guide", "Park", false);
  driver.SetWorldString("Home", "Park", AW_WORLD_TITLE, "The Park");
  // The pointer is kept across the next read on purpose. The last check reads through it again, so
  // the old text's memory must stay readable even though its content has changed. Callers who need
  // two texts at once must copy the first.
  const char* name = aw_string(AW_WORLD_NAME);
  EXPECT_STREQ(name, "Park");
  const char* title = aw_string(AW_WORLD_TITLE);
  EXPECT_STREQ(title, "The Park");
  EXPECT_STRNE(name, "Park") << "the previous text is spoilt";
}

TEST_F(AwTest, CapabilitiesFollowTheInstancesCitizen) {
  driver.AddCitizen("Home", 1, "Admin", "secret");
  Start();
  // The three lists differ in form: a single number, numbers parted by a space, and a comma with a
  // star. Citizen 6 is let in by the first, left out by the second, and let in by the star of the
  // third, as 16 is another citizen.
  driver.SetWorldString("Home", "Park", AW_WORLD_EJECT_RIGHT, "6");
  driver.SetWorldString("Home", "Park", AW_WORLD_SPEAK_RIGHT, "5 7");
  driver.SetWorldString("Home", "Park", AW_WORLD_BUILD_RIGHT, "16,*");
  int ann = Bot(5, "Guide", "Park", false);  // caretaker of Park
  int bob = Bot(6, "Host", "Park", false);
  int admin = Bot(1, "Keeper", "Park", false);

  struct Row {
    int attr;
    bool ann, bob, admin;
  };
  // Guide gets every capability as caretaker, even eject, whose list names only 6. Citizen 1 gets
  // them all too, though no list names him and he is not made a caretaker here. Host shows what
  // the lists alone give.
  const Row rows[] = {
      {AW_WORLD_CARETAKER_CAPABILITY, true, false, true},
      {AW_WORLD_EJECT_CAPABILITY, true, true, true},
      {AW_WORLD_SPEAK_CAPABILITY, true, false, true},
      {AW_WORLD_BUILD_CAPABILITY, true, true, true},
      {AW_WORLD_PUBLIC_SPEAKER_CAPABILITY, true, false, true},
      {AW_WORLD_EMINENT_DOMAIN_CAPABILITY, true, false, true},
  };
  for (const Row& row : rows) {
    // The same attribute has a different answer for each instance, so the instance must be
    // selected right before each read.
    ASSERT_EQ(aw_instance_set(ann), 0);
    EXPECT_EQ(aw_bool(row.attr), row.ann) << row.attr;
    ASSERT_EQ(aw_instance_set(bob), 0);
    EXPECT_EQ(aw_bool(row.attr), row.bob) << row.attr;
    ASSERT_EQ(aw_instance_set(admin), 0);
    EXPECT_EQ(aw_bool(row.attr), row.admin) << row.attr;
  }

  // The number 16 contains the digit 6, so this also shows that list entries are compared as whole
  // numbers: a search for the text "6" would still let citizen 6 eject.
  driver.SetWorldString("Home", "Park", AW_WORLD_EJECT_RIGHT, "16");
  ASSERT_EQ(aw_instance_set(bob), 0);
  EXPECT_EQ(aw_bool(AW_WORLD_EJECT_CAPABILITY), 0) << "a right list change counts at once";
  // The new list replaces the old one: citizen 6 gains the capability and citizen 5, not named any
  // more, loses it, both without entering the world again.
  driver.SetCaretakers("Home", "Park", {6});
  EXPECT_EQ(aw_bool(AW_WORLD_CARETAKER_CAPABILITY), 1);
  ASSERT_EQ(aw_instance_set(ann), 0);
  EXPECT_EQ(aw_bool(AW_WORLD_CARETAKER_CAPABILITY), 0);
}

TEST_F(AwTest, DataNeedsItsBytes) {
  Start();
  Create();
  // A null pointer is refused only when the length promises bytes; with length 0 there is nothing
  // to read and the call succeeds.
  EXPECT_EQ(aw_data_set(AW_TERRAIN_NODE_HEIGHTS, nullptr, 4), AW_RC_NULL_POINTER);
  EXPECT_EQ(aw_data_set(AW_TERRAIN_NODE_HEIGHTS, nullptr, 0), 0);
  // The bytes include zeros, so the length has to be passed: counted as a C string, this data
  // would end after its first byte.
  EXPECT_EQ(aw_data_set(AW_TERRAIN_NODE_HEIGHTS, "\x01\x00\x02\x00", 4), 0);
}

// The attribute table of a delivery or a request behaves as a map by number:
// kept in number order, one value per number, an insert keeps what is there.
TEST(AttrMapTest, KeepsOneValuePerNumberInNumberOrder) {
  // The numbers go in as 30, 10, 20, 5 and 40, so the ascending list expected below cannot come
  // from insertion order.
  sim::AttrMap attrs{{30, sim::Value::Int(3)}, {10, sim::Value::Text("one")}, {30, sim::Value::Int(99)}};
  attrs[20] = sim::Value::Bool(true);
  attrs[5];
  EXPECT_FALSE(attrs.insert({10, sim::Value::Text("again")}).second);
  EXPECT_TRUE(attrs.insert({40, sim::Value::Float(1.5f)}).second);

  std::vector<int> numbers;
  for (const auto& [number, value] : attrs) numbers.push_back(number);
  EXPECT_THAT(numbers, ElementsAre(5, 10, 20, 30, 40));
  EXPECT_EQ(attrs.at(10).s, "one");
  EXPECT_EQ(attrs.at(30).i, 3) << "the first value of a number given twice is kept";
  EXPECT_EQ(attrs.at(5), sim::Value()) << "a number asked for is added empty";
  // at() and find() must leave a missing number missing, unlike the index operator above, which
  // adds it.
  EXPECT_THROW(attrs.at(6), std::out_of_range);
  EXPECT_EQ(attrs.find(6), attrs.end());
  EXPECT_EQ(attrs.count(20), 1u);

  EXPECT_EQ(attrs.erase(20), 1u);
  EXPECT_EQ(attrs.erase(20), 0u);
  attrs.erase(attrs.find(5));
  EXPECT_EQ(attrs.size(), 3u);
  // After the erasures 10, 30 and 40 are left. They are listed here in another order, so equality
  // must depend on the entries and not on how they were put in.
  EXPECT_EQ(attrs, (sim::AttrMap{{40, sim::Value::Float(1.5f)}, {10, sim::Value::Text("one")}, {30, sim::Value::Int(3)}}));
  attrs.clear();
  EXPECT_TRUE(attrs.empty());
}

// A map holding exactly a layout's numbers finds its entries through the
// layout; one holding anything else, or changed since, keeps counting marks.
// Either way a look-up finds what a plain map finds.
TEST(AttrMapTest, ALaidOutMapFindsWhatAPlainOneFinds) {
  // The numbers sit at the edges of 64-bit words: 63 and 64 on either side of the first edge, and
  // 383 as the last below 6 * 64 = 384.
  static constexpr sim::AttrLayout kLayout{1, 63, 64, 200, 383};
  const int numbers[] = {-1, 0, 1, 2, 63, 64, 65, 199, 200, 201, 383, 384, 1000};
  auto values = [](std::initializer_list<int> keys) {
    sim::AttrMap m;
    for (int k : keys) m[k] = sim::Value::Int(k * 10);
    return m;
  };
  // The plain copy is filled entry by entry and never told to follow a layout, so it answers by
  // the ordinary look-up.
  auto findsAsPlain = [&](const sim::AttrMap& m, const char* what) {
    sim::AttrMap plain;
    for (const auto& [k, v] : m) plain[k] = v;
    for (int n : numbers) {
      auto got = m.find(n);
      auto want = plain.find(n);
      // Both sides must agree on presence before either iterator is followed. A failure here
      // leaves only this lambda, so the remaining cases still run.
      ASSERT_EQ(got == m.end(), want == plain.end()) << what << ", number " << n;
      if (got != m.end()) {
        EXPECT_EQ(got->first, n) << what;
        EXPECT_EQ(got->second, want->second) << what << ", number " << n;
      }
    }
  };
  struct Case {
    const char* what;
    sim::AttrMap map;
    bool follows;
  };
  // Two of the failing rows hold five numbers, just as the layout does, so a comparison of sizes
  // alone would wrongly accept them.
  const Case cases[] = {
      {"exactly its numbers", values({383, 1, 200, 64, 63}), true},
      {"one missing", values({1, 63, 64, 383}), false},
      {"one more", values({1, 63, 64, 65, 200, 383}), false},
      {"one other", values({1, 63, 64, 201, 383}), false},
      {"one past the marks", values({1, 63, 64, 200, 1000}), false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    sim::AttrMap m = c.map;
    m.Follow(kLayout);
    EXPECT_EQ(m.Follows(kLayout), c.follows) << c.what;
    findsAsPlain(m, c.what);
  }

  enum Op { Overwrite, Add, EraseOne, Clear };
  // Only a change to the set of numbers ends the following. Overwriting 64 changes a value in
  // place, so the layout still describes where each entry lies.
  const std::pair<Op, bool> changes[] = {{Overwrite, true}, {Add, false}, {EraseOne, false}, {Clear, false}};
  for (const auto& [op, stillFollows] : changes) {
    sim::AttrMap m = values({1, 63, 64, 200, 383});
    m.Follow(kLayout);
    switch (op) {
      case Overwrite: m[64] = sim::Value::Int(-5); break;
      case Add: m[65] = sim::Value::Int(-6); break;
      case EraseOne: m.erase(63); break;
      case Clear: m.clear(); break;
    }
    EXPECT_EQ(m.Follows(kLayout), stillFollows) << "change " << op;
    findsAsPlain(m, "changed");
    // A copy must take over the following state together with the entries: a state that does not
    // match them would send look-ups to the wrong entry.
    const sim::AttrMap copy = m;
    EXPECT_EQ(copy.Follows(kLayout), stillFollows) << "copy after change " << op;
    findsAsPlain(copy, "copied");
  }
}

// Look-ups count their way to an entry through the bitmap for the numbers the
// system uses and search for the others: every change below is followed by a
// look-up of each number against a reference map, at the edges of the
// bitmap's words, below it (negative) and past it.
TEST(AttrMapTest, LookUpsFollowEveryChangeAtTheBitmapEdges) {
  const int numbers[] = {-7, -1, 0, 1, 63, 64, 65, 127, 128, 200, 255, 256, 321, 383, 384, 385, 1000};
  enum Op { Set, Insert, EraseKey, EraseFound, Clear };
  struct Step {
    Op op;
    int number;
  };
  // The second EraseKey of 64 finds nothing and must report 0 on both sides. Clear comes as step
  // 26, after which the map is filled anew, so marks left over from before would show in the
  // look-ups.
  const Step steps[] = {
      {Set, 64},         {Set, 0},          {Insert, 383},     {Set, -1},          {Insert, 384},
      {Set, 63},         {Insert, 1000},    {Set, 127},        {Insert, -7},       {Set, 200},
      {Set, 321},        {Insert, 1},       {EraseKey, 64},    {EraseFound, 0},    {EraseKey, -1},
      {EraseKey, 64},    {Set, 65},         {EraseFound, 384}, {Set, 255},         {Set, 256},
      {Insert, 128},     {EraseKey, 383},   {Set, 385},        {EraseFound, -7},   {Set, 64},
      {Clear, 0},        {Set, 321},        {Insert, -1},      {Set, 0},           {EraseKey, 321},
  };
  sim::AttrMap attrs;
  std::map<int, int> reference;
  // Counts the steps and serves as the value stored, so a look-up that lands on a neighbouring
  // entry returns the wrong step's number.
  int stamp = 0;
  for (const Step& step : steps) {
    ++stamp;
    switch (step.op) {
      case Set:
        // Both sides write only when the number is absent, so a Set never replaces a value.
        if (!reference.count(step.number)) reference[step.number] = stamp;
        if (!attrs.contains(step.number)) attrs[step.number] = sim::Value::Int(stamp);
        break;
      case Insert:
        reference.insert({step.number, stamp});
        attrs.insert({step.number, sim::Value::Int(stamp)});
        break;
      case EraseKey:
        EXPECT_EQ(attrs.erase(step.number), reference.erase(step.number)) << "step " << stamp;
        break;
      case EraseFound:
        // Erasing through end() is not allowed, so the test stops here if the entry is missing.
        ASSERT_NE(attrs.find(step.number), attrs.end()) << "step " << stamp;
        attrs.erase(attrs.find(step.number));
        reference.erase(step.number);
        break;
      case Clear:
        attrs.clear();
        reference.clear();
        break;
    }
    ASSERT_EQ(attrs.size(), reference.size()) << "step " << stamp;
    for (int number : numbers) {
      auto want = reference.find(number);
      // The cast picks the const find; the EraseFound step uses the other one.
      auto got = static_cast<const sim::AttrMap&>(attrs).find(number);
      if (want == reference.end()) {
        EXPECT_EQ(got, attrs.end()) << "number " << number << " after step " << stamp;
      } else {
        ASSERT_NE(got, attrs.end()) << "number " << number << " after step " << stamp;
        EXPECT_EQ(got->first, number) << "after step " << stamp;
        EXPECT_EQ(got->second.i, want->second) << "number " << number << " after step " << stamp;
      }
    }
  }
  // The same entries made in another order compare equal.
  sim::AttrMap again;
  // Two entries are left here, -1 from step 28 and 0 from step 29. Walking backwards adds 0 first
  // and -1 second.
  for (auto it = reference.rbegin(); it != reference.rend(); ++it) again[it->first] = sim::Value::Int(it->second);
  EXPECT_EQ(attrs, again);
}

}  // namespace
}  // namespace aw_attributes_test
}  // namespace awtest
