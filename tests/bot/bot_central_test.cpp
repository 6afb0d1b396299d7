#include "bot/bot_central.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bot/aw_event_dispatch.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/text.h"
#include "games/game_centrals.h"
#include "net/dns_lookup.h"
#include "net/ftp_job.h"
#include "net/ftp_queue.h"
#include "net/get_url.h"
#include "people/session_registers.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "platform/aw/sim_platform.h"

namespace qv {
namespace bot_central_test {
namespace {

class BotCentralTest : public ::testing::Test {
 protected:
  BotCentralTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(8, 512) {
    driver_.AddUniverse("Home", "home.example", 5670);
    driver_.AddCitizen("Home", 5, "Owner", "pw");
    driver_.AddWorld("Home", "Park", {5});
    aw_init(41);
  }
  ~BotCentralTest() override {
    SetAwEventCentral(nullptr);
    aw_term();
  }
  void TearDown() override {
    for (const std::string& v : driver_.Violations()) ADD_FAILURE() << "SDK violation: " << v;
  }

  // The address answers come by callback, as when the service is online.
  void InstallAddressCallback() {
    SetAwEventCentral(&central_);
    EnableAwAddressCallback(true);
    ASSERT_TRUE(central_.AddressCallbackActive);
  }

  // An instance of the slot, logged in (synchronously: no login callback) and in Park.
  int InstanceInPark(int slot, const std::string& name) {
    int instance = 0;
    EXPECT_EQ(central_.CreateInstance(slot, "", 0, instance), 0);
    EXPECT_EQ(central_.Login(instance, 5, "pw", "SrvcQvl2 3.614", name), 0);
    EXPECT_EQ(central_.Enter(instance, "Park", false), 0);
    return instance;
  }

  size_t AddressCallsFor(int instance) const {
    size_t n = 0;
    for (const sim::CallRecord& c : driver_.Calls("aw_address")) n += c.instance == instance ? 1 : 0;
    return n;
  }

  std::unique_ptr<TqvCitnumRequest> Request(int bot, const std::string& name) {
    return std::make_unique<TqvCitnumRequest>(bot, "Home", name, 0, 0, "", "citnum_list");
  }

  ManualClock clock_;
  ScopedClock scope_;
  sim::Driver driver_;
  TqvBotCentral central_;
};

TEST_F(BotCentralTest, SlotsAreFoundBySlotNameAndInstance) {
  TqvRoBot guide(0, nullptr, &central_, nullptr);
  TqvRoBot host(2, nullptr, &central_, nullptr);
  guide.BotName = "Guide";
  host.BotName = "Host";
  int slot = -1;
  EXPECT_TRUE(central_.FindBotSlot("[guide]", slot));
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(central_.BotByName("\"HOST\""), &host);
  EXPECT_EQ(central_.BotByName("Nobody"), nullptr);
  EXPECT_EQ(central_.BotBySlot(8), nullptr);
  EXPECT_EQ(central_.SlotOfInstance(0), 0);  // the first slot without an instance
  int instance = 0;
  ASSERT_EQ(central_.CreateInstance(2, "", 0, instance), 0);
  EXPECT_EQ(central_.BotByInstance(instance), &host);
  EXPECT_EQ(central_.SlotOfInstance(instance + 100), -1);
  // A destroyed instance frees its slot even when it can no longer be selected.
  aw_destroy();
  EXPECT_NE(central_.DestroyInstance(instance), 0);
  EXPECT_EQ(central_.SlotOfInstance(instance), -1);
}

// Every slot answers with its own bot, whatever happens to the other slots and
// to the instances: the hearers of each event are found this way.
TEST_F(BotCentralTest, EachSlotKeepsItsBotThroughInstancesAndClearing) {
  TqvRoBot first(0, nullptr, &central_, nullptr);
  TqvRoBot middle(3, nullptr, &central_, nullptr);
  TqvRoBot last(7, nullptr, &central_, nullptr);
  TqvRoBot stray(8, nullptr, &central_, nullptr);  // past the slots: kept nowhere
  TqvRoBot other(-1, nullptr, nullptr, nullptr);
  std::vector<const TqvRoBot*> expected(8, nullptr);
  expected[0] = &first;
  expected[3] = &middle;
  expected[7] = &last;
  auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    for (int slot = -2; slot < 10; ++slot) {
      const TqvRoBot* want = slot >= 0 && slot < 8 ? expected[static_cast<size_t>(slot)] : nullptr;
      EXPECT_EQ(central_.BotBySlot(slot), want) << "slot " << slot;
      EXPECT_EQ(central_.HasBot(slot), want != nullptr) << "slot " << slot;
    }
  };
  check("made");
  int instance3 = 0, instance7 = 0;
  ASSERT_EQ(central_.CreateInstance(3, "", 0, instance3), 0);
  ASSERT_EQ(central_.CreateInstance(7, "", 0, instance7), 0);
  EXPECT_EQ(central_.BotByInstance(instance3), &middle);
  EXPECT_EQ(central_.BotByInstance(instance7), &last);
  check("instances made");
  central_.ClearSlot(3);
  expected[3] = nullptr;
  EXPECT_EQ(central_.BotByInstance(instance3), nullptr);
  check("slot 3 cleared");
  central_.PutBot(3, &other);
  central_.PutBot(-1, &other);
  central_.PutBot(8, &other);
  expected[3] = &other;
  EXPECT_EQ(central_.BotByInstance(instance3), &other);
  check("slot 3 taken again");
  EXPECT_EQ(central_.DestroyInstance(instance7), 0);
  check("instance of slot 7 destroyed");
}

// A slot's waiting work belongs to the bot in it: a bot that takes a freed
// slot, or replaces a bot gone from it, starts with none of the look-ups,
// downloads and FTP jobs of the bot before, and with its whole share free.
TEST_F(BotCentralTest, ABotLeavingItsSlotTakesItsWaitingWorkAlong) {
  for (const bool cleared : {true, false}) {
    SCOPED_TRACE(cleared ? "slot cleared" : "bot replaced");
    TqvBotCentral central(8, 512);
    TqvRoBot stays(2, nullptr, &central, nullptr);
    auto leaving = std::make_unique<TqvRoBot>(3, nullptr, &central, nullptr);
    TqvDNSLookup& dns = central.Dns();
    TqvGetURL& downloads = central.Downloads();
    TqvFTP& ftp = central.Ftp();
    const TqvFTPUnit job;
    std::unique_ptr<TObject> none;
    for (int slot : {2, 3}) {
      const int share = slot == 3 ? TqvDNSLookup::kMaxQueuedPerRequester : 1;
      for (int i = 0; i < share; ++i) ASSERT_TRUE(central.QueueDnsLookup(slot, "ACT_t", "h.example"));
      for (int i = 0; i < (slot == 3 ? TqvGetURL::kMaxQueuedPerOwner : 1); ++i)
        ASSERT_TRUE(downloads.QueueRequest("http://127.0.0.1:9/a", "/tmp/a", none, slot + 1, "URL_AS"));
      for (int i = 0; i < (slot == 3 ? TqvFTP::kMaxQueuedPerOwner : 1); ++i) ASSERT_GT(ftp.QueueJob(job, slot), 0);
    }
    ASSERT_FALSE(central.QueueDnsLookup(3, "ACT_t", "h.example"));
    if (cleared) {
      central.ClearSlot(3);
      EXPECT_EQ(dns.QueueCountOf(3) + downloads.QueueCountOf(4) + ftp.QueueCountOf(3), 0) << "gone with the slot";
    }
    // Not cleared, the slot names the bot before until another bot takes it.
    // The newcomer is made first: made after, it could get the same address.
    auto newcomer = std::make_unique<TqvRoBot>(3, nullptr, &central, nullptr);
    leaving.reset();
    EXPECT_EQ(dns.QueueCountOf(3), 0);
    EXPECT_EQ(downloads.QueueCountOf(4), 0);
    EXPECT_EQ(ftp.QueueCountOf(3), 0);
    EXPECT_EQ(dns.QueuedCount(), 1) << "the other bot's look-up stays";
    EXPECT_EQ(downloads.RequestCount(), 1);
    EXPECT_EQ(ftp.QueueCount(), 1);
    EXPECT_EQ(ftp.QueuedBytes(), job.HeldBytes(TqvFTP::kStepBytes));
    EXPECT_TRUE(newcomer->QueueDnsLookup("ACT_t", "h.example")) << "the newcomer has its whole share";
    EXPECT_TRUE(downloads.QueueRequest("http://127.0.0.1:9/b", "/tmp/b", none, 4, "URL_AS"));
    EXPECT_GT(newcomer->QueueFtpJob(job), 0);
    // The same bot put in its slot again keeps what it asked for.
    central.PutBot(3, newcomer.get());
    EXPECT_EQ(dns.QueueCountOf(3), 1);
    EXPECT_EQ(downloads.QueueCountOf(4), 1);
    EXPECT_EQ(ftp.QueueCountOf(3), 1);
    central.ClearSlot(3);
    central.ClearSlot(2);
  }
}

// A bot made where the bot before it lay, in the same slot, is another bot:
// the look-ups, downloads, FTP jobs, referee requests and citizen and address
// look-ups the bot before left waiting go with it, so none of their answers
// reaches the newcomer; the other bot's stay.
TEST_F(BotCentralTest, ABotMadeAtTheAddressOfTheOneBeforeGetsNoneOfItsWork) {
  std::allocator<TqvRoBot> memory;
  TqvRoBot* const place = memory.allocate(1);
  TqvRoBot* leaving = std::construct_at(place, 3, nullptr, &central_, nullptr);
  TqvRoBot stays(2, nullptr, &central_, nullptr);
  const int instance = InstanceInPark(3, "Leaving");
  TqvDNSLookup& dns = central_.Dns();
  TqvGetURL& downloads = central_.Downloads();
  TqvFTP& ftp = central_.Ftp();
  const std::vector<TqvNamedGameCentral*> referees{&central_.Chess(), &central_.Checkers()};
  std::unique_ptr<TObject> none;
  for (int slot : {3, 2}) {
    ASSERT_TRUE(central_.QueueDnsLookup(slot, "ACT_t", "h.example"));
    ASSERT_TRUE(downloads.QueueRequest("http://127.0.0.1:9/a", "/tmp/a", none, slot + 1, "URL_AS"));
    ASSERT_GT(ftp.QueueJob(TqvFTPUnit(), slot), 0);
    for (TqvNamedGameCentral* referee : referees)
      ASSERT_TRUE(referee->AddRequest(TqvBotCentral::RefereeRequester(slot), "Bot/g", "CREATE"));
    auto asked = Request(slot, slot == 3 ? "Ann" : "Bob");
    ASSERT_TRUE(central_.QueueCitizenRequest(asked));
  }
  auto waiting = Request(3, "Cy");
  ASSERT_TRUE(central_.QueueCitizenRequest(waiting));
  ASSERT_EQ(central_.TakeCitizenQueueHead(VrtNow() + 15.0 / 86400)->BotNumber, 3);
  central_.QueueAddressRequest(instance, 77, "Visitor");

  std::destroy_at(leaving);
  TqvRoBot* newcomer = std::construct_at(place, 3, nullptr, &central_, nullptr);
  EXPECT_EQ(central_.BotBySlot(3), newcomer);
  EXPECT_EQ(dns.QueueCountOf(3), 0);
  EXPECT_EQ(downloads.QueueCountOf(4), 0);
  EXPECT_EQ(ftp.QueueCountOf(3), 0);
  for (TqvNamedGameCentral* referee : referees) EXPECT_EQ(referee->QueuedRequests(), 1) << "slot 2's stays";
  EXPECT_EQ(central_.PendingCitizenRequest(), nullptr);
  ASSERT_EQ(central_.CitizenQueueCount(), 1);
  EXPECT_EQ(central_.CitizenQueueHead()->BotNumber, 2);
  EXPECT_EQ(central_.AddressQueueCount(), 0);
  EXPECT_EQ(dns.QueueCountOf(2) + downloads.QueueCountOf(3) + ftp.QueueCountOf(2), 3);
  // The same bot put in its slot again keeps what it asked for.
  ASSERT_TRUE(newcomer->QueueDnsLookup("ACT_t", "h.example"));
  central_.PutBot(3, newcomer);
  EXPECT_EQ(dns.QueueCountOf(3), 1);
  central_.ClearSlot(3);
  central_.ClearSlot(2);
  std::destroy_at(newcomer);
  memory.deallocate(place, 1);
}

// Events are routed by instance: a slot's new instance replaces its old one,
// and instance 0 names the first slot without one.
TEST_F(BotCentralTest, InstancesFollowTheirSlotsThroughCreationAndDestruction) {
  int first = 0, second = 0, third = 0;
  ASSERT_EQ(central_.CreateInstance(0, "", 0, first), 0);
  EXPECT_EQ(central_.SlotOfInstance(first), 0);
  EXPECT_EQ(central_.SlotOfInstance(0), 1);
  ASSERT_EQ(central_.CreateInstance(2, "", 0, second), 0);
  ASSERT_EQ(central_.CreateInstance(2, "", 0, third), 0);
  ASSERT_NE(second, third);
  EXPECT_EQ(central_.SlotOfInstance(second), -1);
  EXPECT_EQ(central_.SlotOfInstance(third), 2);
  EXPECT_EQ(central_.DestroyInstance(first), 0);
  EXPECT_EQ(central_.SlotOfInstance(first), -1);
  EXPECT_EQ(central_.SlotOfInstance(0), 0);
  EXPECT_EQ(central_.SlotOfInstance(third), 2);
  // A refused creation leaves the slot without an instance.
  driver_.FailNext("aw_create", AW_RC_NO_CONNECTION);
  int refused = 0;
  EXPECT_NE(central_.CreateInstance(2, "", 0, refused), 0);
  EXPECT_EQ(central_.SlotOfInstance(third), -1);
  EXPECT_EQ(central_.SlotOfInstance(0), 0);
}

// Small instance numbers are looked up in a table by number, large ones (a
// library that hands out addresses) by search: both follow the slots alike.
TEST_F(BotCentralTest, LargeAndSmallInstanceNumbersFollowTheirSlots) {
  struct Case {
    int firstNumber;  // the next instance number the platform hands out
  };
  for (const Case c : {Case{1}, Case{65530}, Case{1 << 20}}) {
    TqvBotCentral central(3, 100);
    sim::CurrentPlatform().nextInstance = c.firstNumber;
    int first = 0, second = 0;
    ASSERT_EQ(central.CreateInstance(0, "", 0, first), 0);
    ASSERT_EQ(central.CreateInstance(2, "", 0, second), 0);
    SCOPED_TRACE(first);
    EXPECT_EQ(central.SlotOfInstance(first), 0);
    EXPECT_EQ(central.SlotOfInstance(second), 2);
    EXPECT_EQ(central.SlotOfInstance(0), 1);
    EXPECT_EQ(central.SlotOfInstance(second + 1), -1);
    EXPECT_EQ(central.SlotOfInstance(-5), -1);
    EXPECT_EQ(central.DestroyInstance(second), 0);
    EXPECT_EQ(central.SlotOfInstance(second), -1);
    EXPECT_EQ(central.SlotOfInstance(0), 1);
    EXPECT_EQ(central.DestroyInstance(first), 0);
    EXPECT_EQ(central.SlotOfInstance(first), -1);
    EXPECT_EQ(central.SlotOfInstance(0), 0);
  }
}

TEST_F(BotCentralTest, LoginSetsItsAttributesAndTracesEveryStep) {
  std::vector<std::string> trace;
  central_.OnTrace = [&](const std::string& t) { trace.push_back(t); };
  int instance = 0;
  ASSERT_EQ(central_.CreateInstance(0, "", 0, instance), 0);
  EXPECT_EQ(central_.Login(instance, 5, "pw", "SrvcQvl2 3.614", "Guide"), 0);
  std::string i = std::to_string(instance);
  EXPECT_EQ(trace, (std::vector<std::string>{"calling aw_create", i + " aw_create, rc 0", i + " AW_LOGIN_OWNER, rc 0",
                                             i + " AW_LOGIN_PRIVILEGE_PASSWORD, rc 0",
                                             i + " AW_LOGIN_APPLICATION, rc 0", i + " AW_LOGIN_NAME, rc 0",
                                             i + " calling aw_login", i + " aw_login, rc 0"}));
  central_.Tick();  // the login completes inside aw_wait
  EXPECT_TRUE(driver_.Instance(instance).loggedIn);
  EXPECT_EQ(driver_.Instance(instance).application, "SrvcQvl2 3.614");
}

TEST_F(BotCentralTest, TheTickPumpsTheSdkBetweenItsHooks) {
  std::vector<std::string> order;
  central_.OnBeforeTick = [&] { order.push_back("before:" + std::to_string(driver_.Calls("aw_wait").size())); };
  central_.OnAfterTick = [&] { order.push_back("after"); };
  central_.Tick();
  EXPECT_EQ(order, (std::vector<std::string>{"before:0", "after"}));
  EXPECT_EQ(central_.LastWaitResult(), 0);
}

TEST_F(BotCentralTest, AddressLookupsAreSpacedAndUnansweredOnesGoToTheBack) {
  InstallAddressCallback();
  int instance = InstanceInPark(0, "Guide");
  central_.QueueAddressRequest(instance, 11, "Ann");
  central_.QueueAddressRequest(instance, 11, "Ann");  // same session: queued once
  central_.QueueAddressRequest(instance, 12, "Bob");
  EXPECT_EQ(central_.AddressQueueCount(), 2);
  driver_.DropNextCallback(AW_CALLBACK_ADDRESS);
  central_.Tick();
  ASSERT_NE(central_.PendingAddressRequest(), nullptr);
  EXPECT_EQ(central_.PendingAddressRequest()->Session, 11);
  EXPECT_EQ(driver_.Calls("aw_address").size(), 1u);
  clock_.AdvanceSeconds(4.9);
  central_.Tick();
  EXPECT_EQ(driver_.Calls("aw_address").size(), 1u);  // still waiting for the answer
  clock_.AdvanceSeconds(0.2);
  central_.Tick();
  EXPECT_EQ(central_.PendingAddressRequest()->Session, 12);
  EXPECT_EQ(driver_.Calls("aw_address").size(), 2u);
  EXPECT_EQ(central_.AddressQueueCount(), 1);  // Ann waits behind
}

// A look-up the SDK refuses at once gets no answer: it is dropped, never sent again.
TEST_F(BotCentralTest, ARefusedAddressLookupIsDroppedAtOnce) {
  InstallAddressCallback();
  int instance = 0;
  ASSERT_EQ(central_.CreateInstance(0, "", 0, instance), 0);  // in no world: aw_address refuses
  central_.QueueAddressRequest(instance, 11, "Ann");
  central_.QueueAddressRequest(instance, 12, "Bob");
  for (int i = 0; i < 60; ++i) {
    central_.Tick();
    clock_.AdvanceSeconds(1);
  }
  std::vector<sim::CallRecord> calls = driver_.Calls("aw_address");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, "11");
  EXPECT_EQ(calls[1].args, "12");
  EXPECT_NE(calls[0].rc, 0);
  EXPECT_EQ(central_.PendingAddressRequest(), nullptr);
  EXPECT_EQ(central_.AddressQueueCount(), 0);
}

// Session numbers belong to a universe: the same number for two instances is
// two requests. Dropping one instance's requests leaves the other's.
TEST_F(BotCentralTest, AddressRequestsAreKeyedByInstanceAndDroppedWithIt) {
  InstallAddressCallback();
  int guide = InstanceInPark(0, "Guide");
  int host = InstanceInPark(1, "Host");
  central_.QueueAddressRequest(guide, 11, "Ann");
  central_.QueueAddressRequest(host, 11, "Ann");
  central_.QueueAddressRequest(host, 11, "Ann");
  EXPECT_EQ(central_.AddressQueueCount(), 2);
  driver_.DropNextCallback(AW_CALLBACK_ADDRESS);
  central_.Tick();  // Guide's goes out and its answer is lost
  ASSERT_NE(central_.PendingAddressRequest(), nullptr);
  central_.DropAddressRequests(guide);
  EXPECT_EQ(central_.PendingAddressRequest(), nullptr);
  for (int i = 0; i < 30; ++i) {
    clock_.AdvanceSeconds(1);
    central_.Tick();
  }
  EXPECT_EQ(AddressCallsFor(guide), 1u);
  EXPECT_EQ(AddressCallsFor(host), 1u);  // answered, so asked once
  EXPECT_EQ(central_.PendingAddressRequest(), nullptr);
  EXPECT_EQ(central_.AddressQueueCount(), 0);
}

TEST_F(BotCentralTest, AnUnansweredCitizenRequestIsRequeuedAndTheSixthAttemptFreed) {
  auto r = Request(0, "Ann");
  ASSERT_TRUE(central_.QueueCitizenRequest(r));
  auto duplicate = Request(0, "ann");
  EXPECT_FALSE(central_.QueueCitizenRequest(duplicate));
  EXPECT_EQ(duplicate, nullptr);
  for (int attempt = 1; attempt <= 5; ++attempt) {
    ASSERT_NE(central_.TakeCitizenQueueHead(VrtNow() + 15.0 / 86400), nullptr) << attempt;
    EXPECT_EQ(central_.PendingCitizenRequest()->Attempts, attempt);
    clock_.AdvanceSeconds(14);
    central_.Tick();
    EXPECT_NE(central_.PendingCitizenRequest(), nullptr);  // not overdue yet
    clock_.AdvanceSeconds(1);
    central_.Tick();
    EXPECT_EQ(central_.PendingCitizenRequest(), nullptr);
    EXPECT_EQ(central_.CitizenQueueCount(), attempt < 5 ? 1 : 0) << attempt;
  }
}

// A citizen answer that comes after its request was given up (15 s) belongs
// to that request, not to the one pending by then, the same bot's or
// another's: it neither answers nor frees it, and the pending request gets
// its own answer.
TEST_F(BotCentralTest, ALateCitizenAnswerLeavesTheRequestPendingByThenAlone) {
  driver_.AddCitizen("Home", 6, "Ann", "pw6");
  SetAwEventCentral(&central_);
  EnableAwCitizenCallback(true);
  ASSERT_TRUE(central_.CitizenCallbackActive);
  for (const int second : {1, 0}) {
    SCOPED_TRACE(second == 0 ? "the same bot asks next" : "another bot asks next");
    TqvRoBot first(0, nullptr, &central_, nullptr);
    TqvRoBot other(1, nullptr, &central_, nullptr);
    std::vector<std::string> heard;
    for (TqvRoBot* bot : {&first, &other})
      bot->OnCitizenAttributes = [&heard](int slot, int rc, int valid, const std::string&, const std::string&,
                                          const std::string&, const std::string& name, int citizen) {
        heard.push_back(Format("%d %s %d valid %d rc %d", slot, name, citizen, valid, rc));
      };
    const int instances[] = {InstanceInPark(0, "First"), InstanceInPark(1, "Other")};
    auto ask = [&](int slot, const std::string& name) {
      auto request = std::make_unique<TqvCitnumRequest>(slot, "Home", name, 0, 0, "", "probe");
      ASSERT_TRUE(central_.QueueCitizenRequest(request));
    };
    auto send = [&](int slot, const std::string& name) {
      ASSERT_EQ(central_.TakeCitizenQueueHead(VrtNow() + 15.0 / 86400)->Name, name);
      ASSERT_EQ(aw_instance_set(instances[slot]), 0);
      ASSERT_EQ(aw_citizen_attributes_by_name(name.c_str()), 0);
    };
    driver_.DelayCallback(AW_CALLBACK_CITIZEN_ATTRIBUTES, 20000);
    ask(0, "Owner");
    send(0, "Owner");
    ask(second, "Ann");
    clock_.AdvanceSeconds(16);
    central_.Tick();  // no answer yet: "Owner" goes back to the queue, behind "Ann"
    ASSERT_EQ(central_.CitizenQueueCount(), 2);
    send(second, "Ann");
    clock_.AdvanceSeconds(5);
    central_.Tick();  // the answer about "Owner" comes
    EXPECT_TRUE(heard.empty()) << heard.front();
    ASSERT_NE(central_.PendingCitizenRequest(), nullptr);
    EXPECT_EQ(central_.PendingCitizenRequest()->Name, "Ann");
    clock_.AdvanceSeconds(16);
    central_.Tick();
    EXPECT_EQ(heard, std::vector<std::string>{IntToStr(second) + " Ann 6 valid 1 rc 0"});
    driver_.DelayCallback(AW_CALLBACK_CITIZEN_ATTRIBUTES, 0);
    while (central_.TakeCitizenQueueHead(VrtNow())) central_.TakePendingCitizenRequest();
    for (int instance : instances) central_.DestroyInstance(instance);
  }
}

TEST_F(BotCentralTest, DroppingABotsRequestsLeavesTheOthers) {
  auto a = Request(0, "Ann");
  auto b = Request(1, "Bob");
  auto c = Request(0, "Cy");
  central_.QueueCitizenRequest(a);
  central_.QueueCitizenRequest(b);
  central_.QueueCitizenRequest(c);
  central_.TakeCitizenQueueHead(VrtNow());
  central_.DropCitizenRequests(0);
  EXPECT_EQ(central_.PendingCitizenRequest(), nullptr);
  ASSERT_EQ(central_.CitizenQueueCount(), 1);
  EXPECT_EQ(central_.CitizenQueueHead()->BotNumber, 1);
}

TEST(BotCentralRecordTest, AccountRecordAndNameList) {
  EXPECT_EQ(TqvBotCentral::FormatAccountRecord("ann", "pw", "Bot", "Watch", "3", "x"), "3,x,ann=pw,Bot;Watch;");
  TStringList names;
  names.Add("Guide");
  EXPECT_TRUE(TqvBotCentral::IsNameInList("GUIDE", names));
  EXPECT_FALSE(TqvBotCentral::IsNameInList("", names));
}

}  // namespace
}  // namespace bot_central_test
}  // namespace qv
