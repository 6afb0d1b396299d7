// Test fixture for the SDK stand-in: a manual clock, a fresh simulated
// universe ("Home", worlds "Park" with caretaker 5 and "Lake", citizens 5
// "Ann" and 6 "Bob"), handlers that record every delivery, and a check that
// no contract violation was recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"

namespace awtest {

// One delivery as a handler saw it.
struct Heard {
  int instance = 0;
  int session = 0;  // aw_session inside the handler
  bool callback = false;
  int number = 0;
  int rc = 0;
  sim::AttrMap attrs;  // what the handler read, by the attribute lists of the events

  std::string Name() const;
  int Int(int attr) const;
  std::string Text(int attr) const;
  bool Has(int attr) const;
};

class AwTest : public ::testing::Test {
 protected:
  static constexpr const char* kHost = "home.example";
  static constexpr int kPort = 6670;

  AwTest();
  ~AwTest() override;
  void TearDown() override;

  // aw_init and every handler the tests use.
  void Start();
  // aw_create on the Home universe; fails the test when refused.
  int Create();
  // Sets the login attributes and calls aw_login; returns its result.
  int Login(int instance, int citizen, const std::string& name,
            const std::string& password = "secret");
  // Sets position and Global Mode, calls aw_enter; returns its result.
  int Enter(int instance, const std::string& world, int x = 0, int z = 0);
  // Sets the own-avatar attributes and calls aw_state_change; returns its result.
  int StateChange(int instance, int x, int y, int z, int yaw = 0);
  // A bot logged in and in a world (optionally visible), with its deliveries heard and cleared.
  int Bot(int citizen, const std::string& name, const std::string& world, bool visible);
  void Wait();
  // The instance's session (it becomes the current instance).
  int SessionOf(int instance);
  // A visitor entering a world of Home; returns its session.
  int Visit(const std::string& world, const std::string& name,
            sim::VisitorKind kind = sim::VisitorKind::Citizen, int citizen = 0);

  // What one instance heard, as "event 9", "callback 0 rc 0", ...
  std::vector<std::string> Trace(int instance) const;
  std::vector<Heard> HeardBy(int instance) const;
  void ClearHeard();

  qv::ManualClock clock_;
  qv::ScopedClock scopedClock_;
  sim::Driver driver;
};

}  // namespace awtest
