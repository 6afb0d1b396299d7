// Object commands of scripts on a bot without a universe: the field readers
// and writers of "~" variables, the build tags written back by the queue words
// and the create event they lead to, slices and Suspend, the kept object, and
// the conditions of the world-wide delete.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "script/action_script.h"
#include "script/script_commands.h"
#include "script/script_events.h"
#include "script/script_exec.h"
#include "script/script_values.h"
#include "script_bot.h"
#include "world/bot_survey.h"
#include "world/mason.h"
#include "world/query.h"

namespace qv {
namespace script_objects_test {
namespace {

using ::testing::ElementsAre;

// Each test gets one ScriptBot: it loads lines with Run, carries them out with Slice and then
// reads variables or the mason's queue. Most scripts end in a long Wait, so that the script is
// still there with its variables when they are checked.
class ScriptObjectsTest : public ::testing::Test {
 protected:
  TqvRoBot& Bot() { return bot_.Bot(); }
  TqvActionScript& S() { return bot_.Script(); }
  // The script must have the variable already, by a declaration or by use. The reference is to the
  // script's own object, so a test sees what later lines or build results do to it.
  TqvASRWX& Obj(const std::string& name) {
    TqvASRWX* o = S().FindRWXVar(name);
    EXPECT_NE(o, nullptr) << name;
    return *o;
  }
  // The ToDo list as "word model" entries.
  std::vector<std::string> ToDo() {
    std::vector<std::string> out;
    const TStringList& list = Bot().Mason->List(mlToDo);
    for (int i = 0; i < list.Count(); ++i) {
      // An entry without an object of this type shows "?" as its model. The first three characters
      // are the word, but the old half of a change is filed under its key, so it appears as "+00".
      const auto* o = dynamic_cast<const TqvRWX*>(list.Objects(i));
      out.push_back(list[i].substr(0, 3) + " " + (o ? o->GetModel() : "?"));
    }
    return out;
  }
  // An empty text stands for a world without the right and "*" for one that grants it.
  void EnterWorld(const std::string& eminentDomain) {
    Bot().SetLoggedIn(true);
    Bot().SetInWorld(true);
    Bot().CurrentWorld = "Park";
    Bot().WorldAttributes.SetValue("EminentDomainRight", eminentDomain);
  }

  qvtest::ScriptBot bot_;
};

TEST_F(ScriptObjectsTest, FieldsAreReadAndWrittenAndTextSettersForgetTheNumber) {
  // The kind of the first variable sets the direction: an object there is written, while a number,
  // text or date there is filled from the object that follows. The same word therefore serves as
  // setter and getter.
  bot_.Run({
      "Var ~o, ~p, $m, $d, $k, $e, %n, %s, !d, !v, !l",
      "GetObjectNumber ~o 77",
      "GetModel ~o \"big tree.rwx\"",
      "GetObjectNumber %n ~o",
      "GetModel $m ~o",
      "GetDescription ~p \"two words\"",
      "GetAction ~o ~p",
      "GetDescription ~o ~p",
      "GetDescription $d ~o",
      "GetObjectNumber ~o 1234.4",
      "GetObjectID $k ~o",
      "GetObjectID $e ~p",
      "GetDateTime !d 2024 3 1",
      "GetTimeStamp ~o !d",
      "GetTimeStamp %s ~o",
      "GetTimeStamp !v ~o",
      "GetLocalTimeStamp !l ~o",
      "GetObject ~p ~o",
      "Label idle",
      "Wait 3600",
      "Goto idle",
  });
  bot_.Slice();
  EXPECT_EQ(bot_.Num("%n"), 0) << "setting the model forgot the number";
  EXPECT_EQ(bot_.Text("$m"), "big tree.rwx");
  EXPECT_EQ(bot_.Text("$d"), "two words");
  EXPECT_EQ(Obj("~o").GetAction(), "") << "copied from ~p, which has none";
  // The number 1234.4 was rounded to 1234. The object was never placed, so both coordinates in the
  // key are zero, each a sign and twelve digits. No text setter runs between the number and the
  // reading of the key, otherwise the key would be empty.
  EXPECT_EQ(bot_.Text("$k"), "+000000000000 +000000000000 : 1234");
  EXPECT_EQ(bot_.Text("$e"), "") << "an object without number has no key";
  EXPECT_EQ(bot_.Num("%s"), 1709258400) << "2024-03-01 00:00 VRT is 02:00 UTC";
  TDateTime vrt = 0, local = 0;
  ASSERT_TRUE(S().GetDateTimeValue("!v", vrt));
  ASSERT_TRUE(S().GetDateTimeValue("!l", local));
  EXPECT_DOUBLE_EQ(vrt, EncodeDateTime(2024, 3, 1, 0, 0, 0, 0));
  // A TDateTime counts days, so the factor 24 turns the difference into hours, and the tolerance
  // allows for the fraction.
  EXPECT_NEAR((local - vrt) * 24, 2.0, 1e-9) << "the test clock's local time is UTC";
  // The timestamp setter forgot the number again; GetObject copies everything.
  const TqvASRWX& p = Obj("~p");
  EXPECT_EQ(p.GetNumber(), 0);
  EXPECT_EQ(p.GetModel(), "big tree.rwx");
  EXPECT_EQ(p.GetDescription(), "two words");
  EXPECT_EQ(p.GetTimestamp(), 1709258400);
  EXPECT_EQ(p.GetUniqueId(), Obj("~o").GetUniqueId());
}

TEST_F(ScriptObjectsTest, ArgumentsOfTheWrongKindChangeNothing) {
  bot_.Run({
      "Var ~o, $t, %n",
      "$t = keep",
      "GetModel $t %n",
      "GetModel %n ~o",
      "GetObjectNumber ~o abc",
      "GetObject ~o $t",
      "ObjectAdd $t",
      "ObjectChange ~o $t",
      "Label idle",
      "Wait 3600",
      "Goto idle",
  });
  bot_.Slice();
  EXPECT_EQ(bot_.Text("$t"), "keep");
  EXPECT_EQ(bot_.Num("%n"), 0);
  EXPECT_EQ(Obj("~o").GetNumber(), 0);
  // Neither the add of a text variable nor the change with a text as its new object reached the
  // queue.
  EXPECT_TRUE(ToDo().empty());
  EXPECT_THAT(qvtest::Distinct(bot_.Trace), ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10))
      << "a word with a bad first object runs on within the slice, up to the Wait";
}

// Two adds of one variable: only the tag of the second stays in it, so only
// the second send comes back to it.
TEST_F(ScriptObjectsTest, TwoAddsRunInTwoSlicesOrOneUnderSuspendAndOnlyTheSecondTagIsHeardOf) {
  // In the main body an add ends the slice, so without Suspend the second add needs a second
  // slice. Under Suspend both are queued in the first one, and from the second slice on the two
  // passes must agree.
  for (bool suspend : {false, true}) {
    bot_.Run({
        "OnObjectCreateEvent Made",
        "Var ~o, %made, %n",
        suspend ? "Suspend" : "# no suspend",
        "GetModel ~o \"a.rwx\"",
        "ObjectAdd ~o",
        "ObjectAdd ~o",
        "Do",  // ends the slice and Suspend with it
        "Wait 3600",
        "End",
        "Event Made",
        "%made = 1",
        "GetObjectNumber %n ~o",
        "EndEvent",
    });
    // Both passes use the same bot, so entries of the first must not count in the second.
    Bot().Mason->ClearToDo();
    bot_.Slice();
    ASSERT_EQ(ToDo().size(), suspend ? 2u : 1u) << suspend;
    bot_.Slice();
    ASSERT_THAT(ToDo(), ElementsAre("ADD a.rwx", "ADD a.rwx"));
    // The queue holds copies, each with its own tag; the variable the last one.
    const TStringList& todo = Bot().Mason->List(mlToDo);
    const std::int32_t first = dynamic_cast<const TqvRWX*>(todo.Objects(0))->BuildTag;
    const std::int32_t second = dynamic_cast<const TqvRWX*>(todo.Objects(1))->BuildTag;
    // A tag has to be positive because 0 means that the variable waits for no result, as the check
    // after the event shows.
    ASSERT_GT(first, 0);
    ASSERT_NE(first, second);
    EXPECT_EQ(Obj("~o").BuildTag, second);

    // The result is matched to a variable by its build tag alone. Number 500 comes with the first
    // tag, which the second add has overwritten in ~o, so the event body does not run.
    Bot().OnMasonResult(0, 0, 500, first, 0, "ADD");
    EXPECT_EQ(bot_.Num("%made"), 0) << "no variable carries the first tag any more";
    // No slice follows, so the event runs within this call. The new number is stored in ~o before
    // that, since the body already reads 600 from it.
    Bot().OnMasonResult(0, 0, 600, second, 0, "ADD");
    EXPECT_EQ(bot_.Num("%made"), 1);
    EXPECT_EQ(bot_.Num("%n"), 600);
    // The tag is cleared once its result has arrived.
    EXPECT_EQ(Obj("~o").BuildTag, 0);
    EXPECT_TRUE(S().EventFound);
    EXPECT_EQ(S().ActionCodeText, "ADD");
    EXPECT_EQ(S().EventObject().GetNumber(), 600);
  }
}

TEST_F(ScriptObjectsTest, AnEventRunQueuesBothAddsAtOnce) {
  bot_.Run({"OnChatEvent Go", "Var ~o", "GetModel ~o b.rwx", "Wait 3600", "End", "Event Go", "ObjectAdd ~o",
            "ObjectAdd ~o", "ObjectDelete ~o", "EndEvent"});
  // The main body has to reach its Wait first, so that the event is registered and ~o has its
  // model when the adds copy it.
  bot_.Slice();
  // In an event run the queue words do not end the run: all three entries are there without
  // Suspend and without a further slice.
  bot_.Raise(kEventOnChat);
  EXPECT_THAT(ToDo(), ElementsAre("ADD b.rwx", "ADD b.rwx", "DEL b.rwx"));
}

TEST_F(ScriptObjectsTest, ChangesCarryTheOldKeyAndTheEminentDomainWordsNeedTheRight) {
  struct Case {
    std::string right;
    std::vector<std::string> queued;
  };
  // A change takes two entries, the key of the old object and then the word with the new one, so
  // one add and two changes make five. Without the right the ED words fall back to the plain ADD
  // and CHA; with it they become LOA and CED.
  const Case cases[] = {
      {"", {"ADD n.rwx", "+00 o.rwx", "CHA n.rwx", "+00 o.rwx", "CHA n.rwx"}},
      {"*", {"LOA n.rwx", "+00 o.rwx", "CED n.rwx", "+00 o.rwx", "CED n.rwx"}},
  };
  for (const Case& c : cases) {
    EnterWorld(c.right);
    // The number of ~old is set after its model, because setting the model would forget it and the
    // key would be lost.
    bot_.Run({
        "Var ~old, ~new",
        "~old = \"1.000n 2.000w 3.00a 90\"",
        "GetModel ~old o.rwx",
        "GetObjectNumber ~old 55",
        "GetModel ~new n.rwx",
        "Suspend",
        "ObjectAddED ~new",
        "ObjectChangeED ~old ~new",
        "ObjectModifyED ~old ~new",
        "Do",
        "Label idle",
        "Wait 3600",
        "Goto idle",
    });
    Bot().Mason->ClearToDo();
    bot_.Slice();
    EXPECT_EQ(ToDo(), c.queued) << c.right;
    const TStringList& todo = Bot().Mason->List(mlToDo);
    ASSERT_EQ(todo.Count(), 5);
    const auto* modified = dynamic_cast<const TqvRWX*>(todo.Objects(4));
    EXPECT_EQ(todo[3], Obj("~old").GetKey()) << "the old half is filed under its key";
    EXPECT_EQ(modified->GetReplacedKey(), Obj("~old").GetKey());
    // The text "1.000n 2.000w 3.00a 90" is held as 1000, 2000, 300 and 900: thousandths for the
    // place, hundredths for the altitude, tenths of a degree for the yaw. North and west are
    // positive.
    EXPECT_EQ(modified->GetNS(), 1000) << "ObjectModify puts the new object where the old stands";
    EXPECT_EQ(modified->GetWE(), 2000);
    EXPECT_EQ(modified->GetAltitude(), 300);
    EXPECT_EQ(modified->GetYaw(), 900);
    EXPECT_EQ(modified->GetModel(), "n.rwx");
    EXPECT_EQ(modified->BuildTag, Obj("~new").BuildTag) << "the variable carries the last tag";
    EXPECT_EQ(dynamic_cast<const TqvRWX*>(todo.Objects(2))->GetNS(), 0) << "ObjectChange leaves the place";
  }
}

TEST_F(ScriptObjectsTest, TheKeptObjectOutlivesScriptsAndIsSeededWhereTheBotStands) {
  bot_.Run({"Var ~o", "GetModel ~o seed.rwx", "GetDescription ~o kept", "ObjectKeep ~o", "Label idle", "Wait 3600", "Goto idle"});
  bot_.Slice();
  bot_.Slice();
  // The kept object belongs to the bot and not to the script, so the next Run leaves it alone.
  EXPECT_EQ(Bot().KeptObject->GetModel(), "seed.rwx");

  // Every value differs from the others, so a mix-up of two fields would show in the seeded
  // object.
  Bot().TargetState->SetPositionYawWorld(1500, -2500, 120, 450, "Park");
  Bot().Mason->ClearToDo();
  bot_.Run({"Var ~p", "ObjectSeed", "ObjectRetrieve ~p", "Label idle", "Wait 3600", "Goto idle"});
  bot_.Slice();
  bot_.Slice();
  bot_.Slice();
  ASSERT_THAT(ToDo(), ElementsAre("ADD seed.rwx"));
  const auto* seeded = dynamic_cast<const TqvRWX*>(Bot().Mason->List(mlToDo).Objects(0));
  EXPECT_EQ(seeded->GetNS(), 1500);
  EXPECT_EQ(seeded->GetWE(), -2500);
  EXPECT_EQ(seeded->GetAltitude(), 120);
  EXPECT_EQ(seeded->GetYaw(), 450);
  EXPECT_EQ(seeded->World, "Park");
  EXPECT_EQ(Obj("~p").GetDescription(), "kept");
  // The retrieve comes after the seed and ~p already has the new place, so seeding moves the kept
  // object itself and not just the queued copy.
  EXPECT_EQ(Obj("~p").GetNS(), 1500);

  // A kept object without model seeds nothing.
  Bot().KeptObject->Clear();
  Bot().Mason->ClearToDo();
  bot_.Run({"ObjectSeed", "Label idle", "Wait 3600", "Goto idle"});
  bot_.Slice();
  EXPECT_TRUE(ToDo().empty());
}

TEST_F(ScriptObjectsTest, TheWorldIsEmptiedOnlyWithTheRightTheSettingAndTheScriptFlag) {
  struct Case {
    bool inWorld, caretaker, allowed, destructor, deletes;
  };
  // The first row meets all four conditions. Each other row drops exactly one, which must be
  // enough to refuse the delete.
  const Case cases[] = {
      {true, true, true, true, true},   {false, true, true, true, false}, {true, false, true, true, false},
      {true, true, false, true, false}, {true, true, true, false, false},
  };
  for (const Case& c : cases) {
    // The bot is shared by the cases, so the request made in the first one has to be withdrawn or
    // it would count in the next.
    Bot().Survey->Query->CancelDeleteAllObjects();
    Bot().SetLoggedIn(true);
    Bot().SetInWorld(c.inWorld);
    Bot().WorldAttributes.SetValue("CaretakerCapability", c.caretaker ? "-1" : "0");
    Bot().AllowWorldDestruction = c.allowed;
    // The script flag is handed to Load as a setting beside the lines; it is not a line of the
    // script.
    std::vector<std::string> settings;
    if (c.destructor) settings.push_back("WorldDestructorScript");
    ASSERT_TRUE(bot_.Load("wipe.txt", {"Suspend", "DeleteAllWorldObjects", "Say after", "Wait 3600"}, settings));
    ASSERT_TRUE(Bot().StartScript());
    // Only the lines of the slice below are of interest, not what loading and starting may have
    // traced.
    bot_.Trace.clear();
    bot_.Slice();
    EXPECT_EQ(Bot().Survey->Query->IsDeleteAllRequested(), c.deletes)
        << c.inWorld << c.caretaker << c.allowed << c.destructor;
    // The last entry is where the main body goes on.
    EXPECT_THAT(qvtest::Distinct(bot_.Trace), ElementsAre(0, 1, 2)) << "the slice ends even under Suspend";
    EXPECT_EQ(S().GetCurrentLine(), 2);
  }
}

TEST_F(ScriptObjectsTest, DeletingAllObjectsEndsTheEventRun) {
  bot_.Run({"OnChatEvent Go", "Var %after", "Wait 3600", "End", "Event Go", "DeleteAllWorldObjects", "%after = 1",
            "EndEvent"});
  bot_.Slice();
  bot_.Raise(kEventOnChat);
  // The event run stops at the delete even though it was refused, so the assignment after it is
  // never reached.
  EXPECT_EQ(bot_.Num("%after"), 0);
  EXPECT_FALSE(Bot().Survey->Query->IsDeleteAllRequested()) << "without a world nothing is asked";
}

}  // namespace
}  // namespace script_objects_test
}  // namespace qv
