// The central's mailer: ticked by the central, its words relayed by name.
#include <gtest/gtest.h>

#include "bot/bot_central.h"
#include "core/clock.h"
#include "core/dates.h"
#include "net/email.h"
#include "net/mailer.h"
#include "net_peer.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "platform/service/event_loop.h"

namespace qv {
namespace central_mail_test {
namespace {

// Builds a central with a mailer and writes each relayed mail event down as one line, in the order
// heard.
class CentralMailTest : public ::testing::Test {
 protected:
  CentralMailTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    loop_.BindToCurrentThread();
    aw_init(41);
    central_ = std::make_unique<TqvBotCentral>(3, 512);
    central_->CreateMailer();
    // The line is bot, tag, word and id with spaces between, as in "Nobody ActionScript MailStart
    // 42".
    central_->OnMail = [this](const std::string& bot, const std::string& tag, const std::string& word,
                              const std::string& id) { heard_.push_back(bot + " " + tag + " " + word + " " + id); };
  }
  ~CentralMailTest() override {
    // The central is destroyed while the SDK is still up and heard_ still exists, as OnMail writes
    // to it.
    central_.reset();
    aw_term();
  }
  void TearDown() override {
    for (const std::string& v : driver_.Violations()) ADD_FAILURE() << "SDK violation: " << v;
  }

  ManualClock clock_;
  ScopedClock scope_;
  EventLoop loop_;
  sim::Driver driver_;
  std::unique_ptr<TqvBotCentral> central_;
  std::vector<std::string> heard_;
};

TEST_F(CentralMailTest, TheCentralsTickSendsAndItsRelayPassesEveryWordOn) {
  TqvEmail mail;
  mail.BotName = "Nobody";
  mail.Tag = "ActionScript";
  mail.Id = "42";
  mail.AddToText("a@x");
  // No host anywhere: the connect fails at once, without the network.
  ASSERT_TRUE(central_->Mailer()->QueueMail(&mail));
  // The central ticks inside the condition, because its tick drives the mailer; pumping the loop
  // alone is not what this test is after. Two words end the wait.
  EXPECT_TRUE(qvtest::PumpUntil(loop_, [&] {
    central_->Tick();
    return heard_.size() >= 2;
  }));
  // The id and tag come back as they were set on the mail, and the start is told before the
  // failure.
  EXPECT_EQ(heard_, (std::vector<std::string>{"Nobody ActionScript MailStart 42",
                                               "Nobody ActionScript ConnectFailed 42"}));
}

}  // namespace
}  // namespace central_mail_test
}  // namespace qv
