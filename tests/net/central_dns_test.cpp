// The central's DNS queue, ticked by the central on the simulated universe.
#include <gtest/gtest.h>

#include "bot/bot_central.h"
#include "core/clock.h"
#include "core/dates.h"
#include "net/dns_lookup.h"
#include "net_peer.h"
#include "people/address_host_register.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "platform/service/event_loop.h"

namespace qv {
namespace central_dns_test {
namespace {

// Records what the central's DNS queue starts and answers while still handing each answer to the
// handler the central installed itself, so the tests see both the queue and its effect on the
// central's address register.
class CentralDnsTest : public ::testing::Test {
 protected:
  // The SDK is initialised before the central is built on it, and the destructor undoes this in
  // reverse.
  CentralDnsTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    loop_.BindToCurrentThread();
    aw_init(41);
    central_ = std::make_unique<TqvBotCentral>(3, 512);
    TqvDNSLookup& dns = central_->Dns();
    dns.OnStarted = [this](TqvDNSLookup&, const std::string& name, bool fromCache) {
      started_.push_back(name + (fromCache ? " (cache)" : ""));
    };
    // Watch the answers on their way to the central's relay.
    auto relay = dns.OnResult;
    // Assigning OnResult replaces the central's own handler, so the lambda keeps a copy and calls
    // it with unchanged arguments after recording.
    dns.OnResult = [this, relay](TqvDNSLookup& q, int requester, int code, const TStringList& results,
                                 const std::string& name, const std::string& tag) {
      answers_.push_back(name + " " + std::to_string(code) + " " + results.CommaText());
      relay(q, requester, code, results, name, tag);
    };
  }
  ~CentralDnsTest() override {
    // The central goes before aw_term, and before started_ and answers_, which its handlers write
    // to and which would otherwise be destroyed first.
    central_.reset();
    aw_term();
  }
  void TearDown() override {
    for (const std::string& v : driver_.Violations()) ADD_FAILURE() << "SDK violation: " << v;
  }

  // One central tick, then the loop between rounds until no look-up is in flight.
  void Round() {
    central_->Tick();
    // A wait that runs out is not reported here; the expectations after the round show the missing
    // answer.
    qvtest::PumpUntil(loop_, [this] { return !central_->Dns().IsBusy(); }, 3000);
  }

  ManualClock clock_;
  ScopedClock scope_;
  EventLoop loop_;
  sim::Driver driver_;
  std::unique_ptr<TqvBotCentral> central_;
  std::vector<std::string> started_;
  std::vector<std::string> answers_;
};

TEST_F(CentralDnsTest, NamesAndAddressesResolveAndReverseAnswersAreCached) {
  // The spaces around the name are dropped by the queue: both lists below hold plain "localhost".
  central_->QueueDnsLookup(0, "ACT_x", " localhost ");
  central_->QueueDnsLookup(1, "BOT_", "127.0.0.1");
  central_->QueueDnsLookup(2, "BOT_", "127.0.0.1");
  Round();
  Round();
  EXPECT_EQ(answers_, (std::vector<std::string>{"localhost 0 127.0.0.1", "127.0.0.1 0 localhost"}));
  std::int32_t code = -1;
  std::string names;
  central_->AddressHostRegister().FindText("127.0.0.1", code, names);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(names, "localhost");
  // The next reverse look-up of that address is answered from the cache, within the tick.
  central_->Tick();
  EXPECT_EQ(answers_.size(), 3u);
  EXPECT_EQ(answers_.back(), "127.0.0.1 0 localhost");
  EXPECT_EQ(started_, (std::vector<std::string>{"localhost", "127.0.0.1", "127.0.0.1 (cache)"}));
}

TEST_F(CentralDnsTest, TenLookupsStartOnePerTick) {
  qvtest::ScopedResolver resolver;
  for (int i = 0; i < 10; ++i) {
    resolver->Forward["h" + std::to_string(i) + ".test"] = {"10.0.0." + std::to_string(i + 1)};
    central_->QueueDnsLookup(0, "ACT_" + std::to_string(i), "h" + std::to_string(i) + ".test");
  }
  for (int tick = 1; tick <= 10; ++tick) {
    Round();
    // After round 3 exactly three look-ups have started, so a tick that drained more of the queue
    // would fail here.
    EXPECT_EQ(started_.size(), static_cast<size_t>(tick));
    EXPECT_EQ(answers_.size(), static_cast<size_t>(tick));
  }
  EXPECT_EQ(answers_.back(), "h9.test 0 10.0.0.10");
  EXPECT_FALSE(central_->Dns().IsQueued("h9.test"));
}

TEST_F(CentralDnsTest, AFailedReverseLookupIsRememberedAndNotCachedAsAnAnswer) {
  qvtest::ScopedResolver resolver;
  central_->QueueDnsLookup(0, "BOT_", "10.1.2.3");
  central_->QueueDnsLookup(0, "BOT_", "10.1.2.3");
  Round();
  Round();
  // Both variables start with values the register must overwrite, so an address it did not
  // remember cannot pass.
  std::int32_t code = 0;
  std::string names = "x";
  central_->AddressHostRegister().FindText("10.1.2.3", code, names);
  EXPECT_EQ(code, 11001);
  EXPECT_EQ(names, "");
  // A failure is no answer: the second look-up asks the resolver again.
  EXPECT_EQ(started_, (std::vector<std::string>{"10.1.2.3", "10.1.2.3"}));
  EXPECT_EQ(resolver->Calls, 2);
}

}  // namespace
}  // namespace central_dns_test
}  // namespace qv
