#include "net/dns_lookup.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/dates.h"
#include "net_peer.h"
#include "platform/service/event_loop.h"

namespace qv {
namespace dns_lookup_test {
namespace {

struct Delivery {
  int requester;
  int code;
  std::string results;
  std::string name;
  std::string tag;
};

TEST(TqvDNSLookupTest, ACachedAddressIsDeliveredWithinTheTick) {
  TqvDNSLookup lookup;
  std::vector<Delivery> delivered;
  std::vector<std::string> started;
  // Returning true means the cache has answered with what was put into results; false sends the
  // look-up to the resolver.
  lookup.OnCache = [](const std::string& name, TStringList& results) {
    if (name != "10.0.0.1") return false;
    results.Add("host.example");
    return true;
  };
  lookup.OnStarted = [&](TqvDNSLookup&, const std::string& name, bool fromCache) {
    started.push_back(name + (fromCache ? " cache" : " net"));
  };
  lookup.OnResult = [&](TqvDNSLookup&, int requester, int code, const TStringList& results,
                        const std::string& name, const std::string& tag) {
    delivered.push_back({requester, code, results.CommaText(), name, tag});
    // Thrown after the delivery is recorded, so the test can tell that the answer arrived and that
    // Tick let nothing out.
    throw std::runtime_error("the owner's trouble");
  };

  lookup.Queue(3, "rdns", "  10.0.0.1 ");
  // The same name again is an entry of its own, with its own requester, and is not merged with the
  // first.
  lookup.Queue(4, "rdns", "10.0.0.1");
  EXPECT_TRUE(lookup.IsQueued("10.0.0.1"));
  lookup.Tick();  // one per tick, and the callback's exception stays inside
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].requester, 3);
  EXPECT_EQ(delivered[0].code, 0);
  EXPECT_EQ(delivered[0].results, "host.example");
  EXPECT_EQ(delivered[0].name, "10.0.0.1");
  EXPECT_EQ(delivered[0].tag, "rdns");
  EXPECT_EQ(started, std::vector<std::string>{"10.0.0.1 cache"});
  lookup.Tick();
  EXPECT_EQ(delivered.size(), 2u);
  // Only now are both entries for the address gone; after the first tick one of them was still
  // waiting.
  EXPECT_FALSE(lookup.IsQueued("10.0.0.1"));
}

// One requester filling the queue would leave the crew without any look-up.
TEST(TqvDNSLookupTest, OneRequesterHasOnlyItsShareOfTheQueue) {
  TqvDNSLookup lookup;
  lookup.OnCache = [](const std::string&, TStringList& results) {
    results.Add("cached.example");
    return true;
  };
  // The modulus keeps the last number of the address between 0 and 199. Repeated addresses count
  // as separate entries, so the loop below ends when Queue refuses at the requester's share.
  int queued = 0;
  while (lookup.Queue(1, "ACT_t", "10.0.0." + std::to_string(queued % 200))) ++queued;
  EXPECT_EQ(queued, TqvDNSLookup::kMaxQueuedPerRequester);
  EXPECT_EQ(lookup.QueueCountOf(1), TqvDNSLookup::kMaxQueuedPerRequester);
  EXPECT_EQ(lookup.QueueCountOf(2), 0);
  EXPECT_TRUE(lookup.Queue(2, "BOT_", "10.9.9.9")) << "another requester is still served";
  EXPECT_EQ(lookup.QueueCountOf(2), 1);
  lookup.Tick();  // the first of requester 1's is answered: its room comes back
  EXPECT_EQ(lookup.QueueCountOf(1), TqvDNSLookup::kMaxQueuedPerRequester - 1);
  // One answered look-up gives back exactly one place: this entry takes it and the next is
  // refused.
  EXPECT_TRUE(lookup.Queue(1, "ACT_t", "10.0.1.1"));
  EXPECT_FALSE(lookup.Queue(1, "ACT_t", "10.0.1.2"));
  // The total is requester 1's full share plus the single entry of requester 2.
  EXPECT_EQ(lookup.QueuedCount(), TqvDNSLookup::kMaxQueuedPerRequester + 1);
}

// A text longer than any host name is refused before it takes a place.
TEST(TqvDNSLookupTest, ANameLongerThanAHostNameIsNotQueued) {
  // The length is taken after trimming and without one closing dot, and 253 is the most allowed.
  // So 253 letters and a dot pass, while with two dots 254 characters remain and the name is
  // refused.
  const struct {
    std::string name;
    bool queued;
  } cases[] = {
      {std::string(253, 'a'), true},
      {std::string(253, 'a') + ".", true},  // the root's dot is no part of the length
      {"  " + std::string(253, 'a') + "  ", true},
      {std::string(254, 'a'), false},
      {std::string(253, 'a') + "..", false},
      {std::string(1 << 20, 'a'), false},
  };
  for (const auto& c : cases) {
    // A fresh queue for each case, so the counts below can only be 0 or 1.
    TqvDNSLookup lookup;
    EXPECT_EQ(lookup.Queue(1, "ACT_t", c.name), c.queued) << c.name.size();
    EXPECT_EQ(lookup.QueuedCount(), c.queued ? 1 : 0);
    EXPECT_EQ(lookup.QueueCountOf(1), c.queued ? 1 : 0);
  }
}

TEST(TqvDNSLookupTest, LookupsTheCacheCannotAnswerWait) {
  EventLoop loop;
  loop.BindToCurrentThread();
  qvtest::ScopedResolver resolver;  // nothing leaves the machine
  // The resolver holds its answers back, so the look-up started by the tick stays in flight.
  resolver->Hang = true;
  TqvDNSLookup lookup;
  int results = 0;
  lookup.OnCache = [](const std::string&, TStringList&) { return false; };
  lookup.OnResult = [&](TqvDNSLookup&, int, int, const TStringList&, const std::string&, const std::string&) {
    ++results;
  };
  lookup.Queue(0, "t", "Host.Example");
  lookup.Queue(0, "t", "10.0.0.2");
  lookup.Tick();
  EXPECT_EQ(results, 0);
  // The look-up in flight still counts as queued until its answer is in, so both entries are
  // there.
  EXPECT_EQ(lookup.QueuedCount(), 2);
  // The name was queued as "Host.Example": IsQueued finds it whatever the case of its letters.
  EXPECT_TRUE(lookup.IsQueued("host.example"));
}

}  // namespace
}  // namespace dns_lookup_test
}  // namespace qv

namespace qv {
namespace dns_lookup_test {
namespace {

// The queue on a loop, with a resolver stand-in and the manual clock.
class DnsQueueTest : public ::testing::Test {
 protected:
  DnsQueueTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    loop_.BindToCurrentThread();
    lookup_ = std::make_unique<TqvDNSLookup>();
    // No OnCache is set in this fixture, so the cache flag is ignored and look-ups go to the
    // resolver.
    lookup_->OnStarted = [this](TqvDNSLookup&, const std::string& name, bool) { started_.push_back(name); };
    lookup_->OnResult = [this](TqvDNSLookup&, int requester, int code, const TStringList& results,
                               const std::string& name, const std::string& tag) {
      delivered_.push_back({requester, code, results.CommaText(), name, tag});
    };
  }
  // The queue goes first, while the resolver, the loop and the two lists its handlers fill are
  // still alive.
  ~DnsQueueTest() override { lookup_.reset(); }

  // One tick, then the loop until the answer in flight (if any) is in.
  void TickAndWait() {
    lookup_->Tick();
    qvtest::PumpUntil(loop_, [this] { return !lookup_->IsBusy(); }, 3000);
  }

  ManualClock clock_;
  ScopedClock scope_;
  EventLoop loop_;
  qvtest::ScopedResolver resolver_;
  std::unique_ptr<TqvDNSLookup> lookup_;
  std::vector<std::string> started_;
  std::vector<Delivery> delivered_;
};

TEST_F(DnsQueueTest, ForwardAndReverseLookupsOneAtATime) {
  resolver_->Forward["host.test"] = {"10.0.0.7", "10.0.0.8"};
  // The last number is above 255, so the text is no address. If it were treated as one, this
  // forward entry would not be used and the result would be empty.
  resolver_->Forward["192.168.1.300"] = {"10.9.9.9"};
  resolver_->Reverse["10.0.0.7"] = "host.test";
  lookup_->Queue(1, "ACT_a", "host.test");
  lookup_->Queue(2, "BOT_", " 10.0.0.7 ");
  lookup_->Queue(3, "ACT_b", "nowhere.test");
  lookup_->Queue(4, "ACT_c", "192.168.1.300");  // not an address: looked up forward
  lookup_->Queue(4, "ACT_c", "192.168.1.300");  // the same name twice: two look-ups
  // No address: inet_addr reads it as 8.0.0.7, a decimal reader as 10.0.0.7.
  resolver_->Reverse["8.0.0.7"] = "eight.test";
  lookup_->Queue(5, "ACT_d", "010.0.0.7");
  // One tick per entry: six were queued, and each wait lets an answer in before the next tick.
  for (int i = 0; i < 6; ++i) TickAndWait();
  ASSERT_EQ(delivered_.size(), 6u);
  EXPECT_EQ(delivered_[0].code, 0);
  EXPECT_EQ(delivered_[0].results, "10.0.0.7,10.0.0.8");
  EXPECT_EQ(delivered_[0].tag, "ACT_a");
  EXPECT_EQ(delivered_[1].requester, 2);
  EXPECT_EQ(delivered_[1].name, "10.0.0.7");
  EXPECT_EQ(delivered_[1].results, "host.test");
  EXPECT_EQ(delivered_[2].code, 11001);
  EXPECT_EQ(delivered_[2].results, "");
  EXPECT_EQ(delivered_[3].results, "10.9.9.9");
  EXPECT_EQ(delivered_[4].results, "10.9.9.9");
  EXPECT_EQ(delivered_[5].code, 11001);
  EXPECT_EQ(delivered_[5].results, "");
  // The repeated name was asked for twice; nothing is remembered here without OnCache.
  EXPECT_EQ(resolver_->Calls, 6);
}

TEST_F(DnsQueueTest, ALookupThatNeverEndsIsDeliveredAfterTenSecondsAndTheNextStarts) {
  resolver_->Hang = true;
  lookup_->Queue(1, "t", "silent.test");
  lookup_->Queue(2, "t", "next.test");
  lookup_->Tick();
  // One millisecond short of the limit: the tick at 9999 ms must deliver nothing, the one at 10000
  // ms gives the look-up up.
  clock_.AdvanceMs(9999);
  lookup_->Tick();
  qvtest::PumpFor(loop_, 20);
  EXPECT_TRUE(delivered_.empty());
  clock_.AdvanceMs(1);
  lookup_->Tick();
  // The same tick that gives up the first look-up also starts the next, as started_ shows below.
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].name, "silent.test");
  EXPECT_EQ(delivered_[0].code, 11002);
  EXPECT_EQ(started_, (std::vector<std::string>{"silent.test", "next.test"}));
  EXPECT_TRUE(lookup_->IsBusy());
  // Both answers come late now; only the one still wanted is delivered.
  resolver_->Hang = false;
  resolver_->Release();
  ASSERT_TRUE(qvtest::PumpUntil(loop_, [this] { return delivered_.size() == 2; }, 3000));
  // Time for the late answer of silent.test to arrive; a second delivery of it would raise the
  // count to three.
  qvtest::PumpFor(loop_, 50);
  ASSERT_EQ(delivered_.size(), 2u);
  EXPECT_EQ(delivered_[1].name, "next.test");
  EXPECT_EQ(delivered_[1].code, 11001);
}

// A requester gone away gets nothing more: its waiting look-ups go, the
// answer of the one in flight reaches no requester, and its count starts
// afresh, untouched by that late answer.
TEST_F(DnsQueueTest, ADroppedRequestersLookupsGoAndItsAnswerInFlightReachesNoOne) {
  resolver_->Hang = true;
  resolver_->Forward["other.test"] = {"10.0.0.2"};
  resolver_->Forward["new.test"] = {"10.0.0.3"};
  lookup_->Queue(1, "ACT_a", "first.test");
  lookup_->Queue(1, "ACT_b", "second.test");
  lookup_->Queue(2, "ACT_c", "other.test");
  lookup_->Tick();
  ASSERT_TRUE(lookup_->IsBusy());
  // This happens with first.test in flight, second.test waiting and requester 2 behind them: the
  // waiting entry is removed, the running one only loses its requester.
  lookup_->DropRequester(1);
  EXPECT_EQ(lookup_->QueueCountOf(1), 0);
  EXPECT_EQ(lookup_->QueuedCount(), 2) << "the one in flight and requester 2's";
  EXPECT_FALSE(lookup_->IsQueued("second.test"));
  // The same requester number is used again before the late answer arrives, so a count wrongly
  // lowered by that answer would show as 0 further down.
  ASSERT_TRUE(lookup_->Queue(1, "ACT_d", "new.test"));
  resolver_->Hang = false;
  resolver_->Release();
  ASSERT_TRUE(qvtest::PumpUntil(loop_, [this] { return !delivered_.empty(); }, 3000));
  EXPECT_EQ(delivered_[0].name, "first.test");
  EXPECT_EQ(delivered_[0].requester, TqvDNSLookup::kNoRequester);
  EXPECT_EQ(lookup_->QueueCountOf(1), 1);
  // Two entries are left, other.test and new.test, and each needs its own tick.
  TickAndWait();
  TickAndWait();
  ASSERT_EQ(delivered_.size(), 3u);
  EXPECT_EQ(delivered_[1].requester, 2);
  EXPECT_EQ(delivered_[2].requester, 1);
  EXPECT_EQ(delivered_[2].results, "10.0.0.3");
  EXPECT_EQ(lookup_->QueueCountOf(1), 0);
}

TEST_F(DnsQueueTest, AnEmptyNameIsDeliveredOnceAndTheNextItemWaitsItsTurn) {
  int errors = 0;
  lookup_->OnError = [&](TqvDNSLookup&) { ++errors; };
  resolver_->Forward["next.test"] = {"10.0.0.1"};
  // Trimming leaves an empty name. It is accepted into the queue and fails only when its turn
  // comes.
  lookup_->Queue(5, "t", "   ");
  lookup_->Queue(6, "t", "next.test");
  lookup_->Tick();
  // Delivered inside the tick, before the loop has run at all.
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].code, TqvDNSLookup::kCodeSocketError);
  EXPECT_EQ(delivered_[0].name, "");
  EXPECT_EQ(errors, 1);
  // Lets anything the tick left on the loop run, so that a second delivery would show.
  qvtest::PumpFor(loop_, 20);
  EXPECT_EQ(delivered_.size(), 1u);  // the second report of the empty name delivers nothing
  EXPECT_EQ(resolver_->Calls, 0);
  // The empty name used up its tick, so next.test starts only with this one.
  TickAndWait();
  ASSERT_EQ(delivered_.size(), 2u);
  EXPECT_EQ(delivered_[1].requester, 6);
  EXPECT_EQ(delivered_[1].results, "10.0.0.1");
}

}  // namespace
}  // namespace dns_lookup_test
}  // namespace qv
