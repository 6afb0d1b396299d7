/*
 * Checks how script variable names are judged and sorted into kinds, and how script event names,
 * ids and slots map to one another.
 */
#include "script/script_names.h"

#include <gtest/gtest.h>

#include "script/script_events.h"

namespace qv {
namespace script_names_test {
namespace {

struct NameCase {
  const char* name;
  bool valid;
  // Compared only when valid is true; the Num in the rejected rows is filler.
  TqvVarKind kind;
};

TEST(ScriptNamesTest, NameRuleAndKinds) {
  // One prefix character picks the kind, except that "/" also needs a letter and an underscore. A
  // letter must follow the prefix, so "/t_1" fails while "/v_a1_" passes.
  const NameCase cases[] = {
      {"%count", true, TqvVarKind::Num},
      {"%Total", true, TqvVarKind::Num},
      {"  $s_1  ", true, TqvVarKind::Alpha},
      {"^p", true, TqvVarKind::Packer},
      {"@Here", true, TqvVarKind::Location},
      {"!when", true, TqvVarKind::DateTime},
      {"&who", true, TqvVarKind::Avatar},
      {"~obj9", true, TqvVarKind::RWX},
      {"/t_", true, TqvVarKind::TimeList},
      {"/S_list", true, TqvVarKind::PointerList},
      {"/v_a1_", true, TqvVarKind::Vec},
      {"/m_rot", true, TqvVarKind::Mat},
      {"%1a", false, TqvVarKind::Num},
      {"%a-b", false, TqvVarKind::Num},
      {"%_a", false, TqvVarKind::Num},
      {"%", false, TqvVarKind::Num},
      {"a", false, TqvVarKind::Num},
      {"ab", false, TqvVarKind::Num},
      {"#a", false, TqvVarKind::Num},
      {"/x_list", false, TqvVarKind::Num},
      {"/tx_a", false, TqvVarKind::Num},
      {"/t", false, TqvVarKind::Num},
      {"/t_1", false, TqvVarKind::Num},
      {"/t_a.b", false, TqvVarKind::Num},
      {"%a b", false, TqvVarKind::Num},
      {"%\xE9t\xE9", false, TqvVarKind::Num},  // only a..z are letters
      {"$caf\xE9", false, TqvVarKind::Num},
      {"", false, TqvVarKind::Num},
  };
  for (const NameCase& c : cases) {
    TqvVarKind kind;
    EXPECT_EQ(IsValidScriptVarName(c.name), c.valid) << c.name;
    // ASSERT, not EXPECT: kind starts uninitialised, so a wrong result has to end the test before
    // kind is read below.
    ASSERT_EQ(ScriptVarKindOf(c.name, kind), c.valid) << c.name;
    if (c.valid) {
      EXPECT_EQ(kind, c.kind) << c.name;
    }
  }
  // Outer blanks go and case is folded, so differing spellings of a name share one key.
  EXPECT_EQ(ScriptVarKey("  %Total "), "%total");
}

TEST(ScriptEventsTest, EightyFiveSlotsEightyNineNames) {
  EXPECT_EQ(ScriptEventNameCount(), 89);
  EXPECT_EQ(ScriptEventIdOfSlot(0), 1);
  EXPECT_EQ(ScriptEventIdOfSlot(kScriptEventSlots - 1), 20009);
  // One past the last slot yields 0, which is no event's id, as slot 0 already holds id 1.
  EXPECT_EQ(ScriptEventIdOfSlot(kScriptEventSlots), 0);
  // Aliases bind the slot of their id; names ignore case.
  EXPECT_EQ(ScriptEventSlotByName("onbosschatevent"), ScriptEventSlotById(8300));
  EXPECT_EQ(ScriptEventSlotByName("OnUIChatEvent"), ScriptEventSlotById(8300));
  EXPECT_EQ(ScriptEventSlotByName("OnWorldEnterEvent"), ScriptEventSlotById(6200));
  EXPECT_EQ(ScriptEventSlotByName("OnBotConfirmEvent"), ScriptEventSlotById(8405));
  EXPECT_EQ(ScriptEventSlotByName("OnCLConfirmEvent"), ScriptEventSlotById(8430));
  EXPECT_EQ(ScriptEventNameOfSlot(ScriptEventSlotById(9100)), "OnTimeoutEvent");
  // A failed look-up gives -1 because 0 is a real slot.
  EXPECT_EQ(ScriptEventSlotByName("OnNothingEvent"), -1);
  EXPECT_EQ(ScriptEventSlotByName(""), -1);
  // Ids have gaps, so an id can't serve as a slot index.
  EXPECT_EQ(ScriptEventSlotById(3), -1);
}

}  // namespace
}  // namespace script_names_test
}  // namespace qv
