// Citizen look-ups by name and number, and avatar address look-ups.
#include <gmock/gmock.h>

#include <functional>

#include "aw_fixture.h"
#include "core/text.h"

namespace awtest {
namespace aw_lookup_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class LookupTest : public AwTest {
 protected:
  void SetUp() override {
    // The reference edits the citizen inside the driver. Only Ann gets these extra fields, so Bob
    // can show what an answer holds when they were left alone.
    sim::Citizen& ann = driver.EditCitizen("Home", 5);
    ann.url = "http://ann.example/";
    ann.value = 17;
    ann.flag = true;
    ann.text = "gardener";
    Start();
    asker = Bot(6, "Host", "Park", true);
    other = Bot(6, "Other", "Park", true);
    ClearHeard();
  }

  // Instance numbers of two bots in the same world and of the same citizen, so an answer sent by
  // citizen or by world instead of by instance would show up at the other bot.
  int asker = 0, other = 0;
};

// The result of ask is the immediate one and has to be 0 in all cases; rc is the reason the
// callback brings later. An unknown citizen is therefore a successful request with a failing
// answer.
struct CitizenCase {
  const char* what;
  std::function<int()> ask;
  int rc;
  int number;
  const char* name;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of its raw bytes.
void PrintTo(const CitizenCase& c, std::ostream* os) { *os << c.what; }

class CitizenLookupTest : public LookupTest, public ::testing::WithParamInterface<CitizenCase> {};

TEST_P(CitizenLookupTest, AnswersThroughTheCallbackOnTheAskingInstance) {
  const CitizenCase& c = GetParam();
  ASSERT_EQ(aw_instance_set(asker), 0);
  ASSERT_EQ(c.ask(), 0);
  EXPECT_THAT(Trace(asker), IsEmpty());
  Wait();

  EXPECT_THAT(Trace(other), IsEmpty());
  ASSERT_THAT(Trace(asker), ElementsAre("callback 5 rc " + std::to_string(c.rc)));
  Heard h = HeardBy(asker)[0];
  EXPECT_EQ(h.Int(AW_CITIZEN_NUMBER), c.number);
  EXPECT_EQ(h.Text(AW_CITIZEN_NAME), c.name);
  // Cases other than Ann expect empty fields, both for Bob, who has none set, and for a failed
  // lookup.
  const bool ann = c.number == 5;
  EXPECT_EQ(h.Text(AW_CITIZEN_URL), ann ? "http://ann.example/" : "");
  EXPECT_EQ(h.Int(AW_CITIZEN_VALUE), ann ? 17 : 0);
  EXPECT_EQ(h.Int(AW_CITIZEN_FLAG), ann ? 1 : 0);
  EXPECT_EQ(h.Text(AW_CITIZEN_TEXT), ann ? "gardener" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CitizenLookupTest,
    ::testing::Values(
        CitizenCase{"ByName", [] { return aw_citizen_attributes_by_name("Ann"); }, 0, 5, "Ann"},
        CitizenCase{"ByNameInOtherCase", [] { return aw_citizen_attributes_by_name("aNN"); }, 0, 5,
                    "Ann"},
        CitizenCase{"ByNumber", [] { return aw_citizen_attributes_by_number(6); }, 0, 6, "Bob"},
        CitizenCase{"UnknownName", [] { return aw_citizen_attributes_by_name("Zed"); },
                    AW_RC_NO_SUCH_CITIZEN, 0, ""},
        CitizenCase{"UnknownNumber", [] { return aw_citizen_attributes_by_number(99); },
                    AW_RC_NO_SUCH_CITIZEN, 0, ""}),
    [](const auto& info) { return std::string(info.param.what); });

// With no callback installed the call itself returns the outcome and fills the attributes before
// it returns. The failed second lookup has to clear the number 5 left by the first, and nothing is
// queued for the wait.
TEST_F(LookupTest, WithoutItsCallbackALookupAnswersAtOnce) {
  ASSERT_EQ(aw_callback_set(AW_CALLBACK_CITIZEN_ATTRIBUTES, nullptr), 0);
  ASSERT_EQ(aw_instance_set(asker), 0);
  EXPECT_EQ(aw_citizen_attributes_by_number(5), 0);
  EXPECT_STREQ(aw_string(AW_CITIZEN_NAME), "Ann");
  EXPECT_EQ(aw_citizen_attributes_by_name("Nobody"), AW_RC_NO_SUCH_CITIZEN);
  EXPECT_EQ(aw_int(AW_CITIZEN_NUMBER), 0);
  Wait();
  EXPECT_THAT(Trace(asker), IsEmpty());
}

TEST_F(LookupTest, ALookupNeedsALogin) {
  int fresh = Create();
  EXPECT_EQ(aw_citizen_attributes_by_name("Ann"), AW_RC_NOT_LOGGED_IN);
  // The instance is still not logged in, so the null name is evidently checked before the login.
  EXPECT_EQ(aw_citizen_attributes_by_name(nullptr), AW_RC_NULL_POINTER);
  Wait();
  EXPECT_THAT(Trace(fresh), IsEmpty());
}

TEST_F(LookupTest, AnAddressLookupAnswersWithTheSessionAsked) {
  sim::VisitorPlan v;
  v.name = "Vic";
  v.address = "192.168.7.7";
  int vic = driver.Enter("Home", "Park", v).session;
  // SessionOf makes the other bot current, which is why the asker is selected again below. The
  // wait and the clearing remove what Vic's arrival caused.
  const int otherSession = SessionOf(other);
  Wait();
  ClearHeard();

  ASSERT_EQ(aw_instance_set(asker), 0);
  ASSERT_EQ(aw_address(vic), 0);
  ASSERT_EQ(aw_address(otherSession), 0);
  // An unknown session is accepted like the others and fails only in its answer. Answers come in
  // the order asked and repeat the session, so the asker can match them even on failure.
  ASSERT_EQ(aw_address(9999), 0);
  Wait();

  EXPECT_THAT(Trace(other), IsEmpty());
  ASSERT_THAT(Trace(asker), ElementsAre("callback 16 rc 0", "callback 16 rc 0",
                                        "callback 16 rc " + std::to_string(AW_RC_NO_SUCH_SESSION)));
  std::vector<Heard> heard = HeardBy(asker);
  EXPECT_EQ(heard[0].Int(AW_AVATAR_SESSION), vic);
  EXPECT_EQ(qv::AddrToDottedQuad(heard[0].Int(AW_AVATAR_ADDRESS)), "192.168.7.7");
  EXPECT_EQ(heard[1].Int(AW_AVATAR_SESSION), otherSession);
  EXPECT_EQ(heard[1].Int(AW_AVATAR_ADDRESS), sim::InstanceAddress(other));
  EXPECT_NE(heard[1].Int(AW_AVATAR_ADDRESS), sim::InstanceAddress(asker));
  EXPECT_EQ(heard[2].Int(AW_AVATAR_SESSION), 9999);
  EXPECT_EQ(heard[2].Int(AW_AVATAR_ADDRESS), 0);

  // Outside a world the request is refused by the call itself.
  ASSERT_EQ(aw_exit(), 0);
  EXPECT_EQ(aw_address(vic), AW_RC_WORLD_NOT_SET);
}

}  // namespace
}  // namespace aw_lookup_test
}  // namespace awtest
