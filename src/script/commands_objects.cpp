// Object commands: read and edit the world objects held in "~" variables, hand
// single objects to the bot's build queue (add, load, change, delete), keep one
// object in the bot beyond any script, and ask the world to delete every
// object. A queued add or change leaves its build tag in the variable, so the
// number the world gives comes back to it (OnObjectCreateEvent). A first
// argument that is no object variable makes a command do nothing; nothing here
// reports an error.
#include <cstdint>
#include <string>

#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/text.h"
#include "script/action_script.h"
#include "script/date_time_value.h"
#include "script/script_commands.h"
#include "script/script_values.h"
#include "world/bot_survey.h"
#include "world/mason.h"
#include "world/query.h"

namespace qv {

namespace {

// ---- reading and writing fields (quoted fields) --------------------------------------------------------

TqvFlow GetObject(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvASRWX* target = c.Script.FindRWXVar(Field(rest));
  if (!target) return TqvFlow::Next;
  if (const TqvASRWX* source = c.Script.FindRWXVar(Field(rest))) target->Assign(source);
  return TqvFlow::Next;
}

enum TextField { kModel, kDescription, kAction };

const std::string& ObjectTextOf(const TqvRWX& object, int field) {
  switch (field) {
    case kModel: return object.GetModel();
    case kDescription: return object.GetDescription();
    default: return object.GetAction();
  }
}

void SetTextOf(TqvRWX& object, int field, const std::string& text) {
  switch (field) {
    case kModel: object.SetModel(text); break;
    case kDescription: object.SetDescription(text); break;
    default: object.SetAction(text); break;
  }
}

// GetModel, GetDescription, GetAction.
TqvFlow GetText(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string a = Field(rest);
  const std::string b = Field(rest);
  const int field = c.Def->Variant;
  if (TqvASRWX* object = c.Script.FindRWXVar(a)) {
    if (const TqvASRWX* source = c.Script.FindRWXVar(b))
      SetTextOf(*object, field, ObjectTextOf(*source, field));
    else
      SetTextOf(*object, field, c.Script.GetTextArg(b));
  } else if (c.Script.IsTextVar(a)) {
    if (const TqvASRWX* source = c.Script.FindRWXVar(b)) c.Script.SetAlphaVar(a, ObjectTextOf(*source, field));
  }
  return TqvFlow::Next;
}

// GetTimeStamp (variant 0), GetLocalTimeStamp (1: a date-time target gets local time).
TqvFlow GetTimeStamp(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string a = Field(rest);
  const std::string b = Field(rest);
  const bool local = c.Def->Variant == 1;
  if (TqvASRWX* object = c.Script.FindRWXVar(a)) {
    if (const TqvASRWX* source = c.Script.FindRWXVar(b)) {
      object->SetTimestamp(source->GetTimestamp());
    } else if (const TqvDateTime* time = c.Script.FindDateTimeVar(b)) {
      object->SetTimestamp(VrtToUnixTime(time->Value));
    }
    return TqvFlow::Next;
  }
  const TqvASRWX* source = c.Script.FindRWXVar(b);
  if (!source) return TqvFlow::Next;
  if (TqvDateTime* time = c.Script.FindDateTimeVar(a)) {
    time->SetValue(local ? UnixTimeToLocal(source->GetTimestamp()) : UnixTimeToVrt(source->GetTimestamp()));
  } else {
    c.Script.SetNumVarInt(a, source->GetTimestamp());
  }
  return TqvFlow::Next;
}

TqvFlow GetObjectNumber(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string a = Field(rest);
  const std::string b = Field(rest);
  if (TqvASRWX* object = c.Script.FindRWXVar(a)) {
    std::int64_t n;
    if (const TqvASRWX* source = c.Script.FindRWXVar(b))
      object->SetNumber(source->GetNumber());
    else if (c.Script.GetIntegerArg(b, n) && n >= INT32_MIN && n <= INT32_MAX)
      object->SetNumber(static_cast<std::int32_t>(n));
  } else if (const TqvASRWX* source = c.Script.FindRWXVar(b)) {
    c.Script.SetNumVarInt(a, source->GetNumber());
  }
  return TqvFlow::Next;
}

TqvFlow GetObjectID(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string key = Field(rest);
  if (const TqvASRWX* object = c.Script.FindRWXVar(Field(rest)))
    c.Script.SetAlphaVar(key, object->GetNumber() != 0 ? object->GetKey() : std::string());
  return TqvFlow::Next;
}

// ---- building (blank-separated words) -----------------------------------------------------------------------

// ObjectAdd (variant 0), ObjectAddED (1: with the eminent-domain right the
// owner and timestamp are sent as they are).
TqvFlow ObjectAdd(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvASRWX* object = c.Script.FindRWXVar(Word(rest));
  if (!object) return TqvFlow::Next;
  if (c.Def->Variant == 1 && c.Bot.HasEminentDomainRight())
    c.Bot.Mason->QueueLoad(*object);
  else
    c.Bot.Mason->QueueAdd(*object);
  return TqvFlow::Yield;
}

TqvFlow ObjectDelete(TqvScriptCall& c) {
  std::string rest = c.Args;
  const TqvASRWX* object = c.Script.FindRWXVar(Word(rest));
  if (!object) return TqvFlow::Next;
  c.Bot.Mason->QueueDelete(*object);
  return TqvFlow::Yield;
}

enum ChangeWord { kChange, kChangeED, kModify, kModifyED };

// ObjectChange, ObjectChangeED, ObjectModify, ObjectModifyED: the new object
// (for the Modify words first put where the old one stands) replaces the old.
TqvFlow ObjectChange(TqvScriptCall& c) {
  std::string rest = c.Args;
  const TqvASRWX* old = c.Script.FindRWXVar(Word(rest));
  if (!old) return TqvFlow::Next;
  TqvASRWX* replacement = c.Script.FindRWXVar(Word(rest));
  if (!replacement) return TqvFlow::Next;
  const int word = c.Def->Variant;
  if (word == kModify || word == kModifyED) MoveObjectTo(*replacement, *old);
  if ((word == kChangeED || word == kModifyED) && c.Bot.HasEminentDomainRight())
    c.Bot.Mason->QueueChangeKeepOwner(*old, *replacement);
  else
    c.Bot.Mason->QueueChange(*old, *replacement);
  return TqvFlow::Yield;
}

TqvFlow ObjectKeep(TqvScriptCall& c) {
  std::string rest = c.Args;
  const TqvASRWX* object = c.Script.FindRWXVar(Word(rest));
  if (!object) return TqvFlow::Next;
  c.Bot.KeptObject->Assign(object);
  return TqvFlow::Yield;
}

// The kept object, placed where the bot stands, is built.
TqvFlow ObjectSeed(TqvScriptCall& c) {
  TqvRWX& kept = *c.Bot.KeptObject;
  if (!kept.GetModel().empty()) {
    MoveObjectTo(kept, *c.Bot.TargetState);
    c.Bot.Mason->QueueAdd(kept);
  }
  return TqvFlow::Yield;
}

TqvFlow ObjectRetrieve(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvASRWX* object = c.Script.FindRWXVar(Word(rest));
  if (!object) return TqvFlow::Next;
  object->Assign(c.Bot.KeptObject.get());
  return TqvFlow::Yield;
}

// Only in a world, with the right to destroy it, from a script loaded as a
// world destructor; the run ends in every case, also under Suspend.
TqvFlow DeleteAllWorldObjects(TqvScriptCall& c) {
  TqvRoBot& bot = c.Bot;
  if (bot.IsInWorld() && bot.CanDeleteAllObjects() && c.Script.WorldDestructor)
    bot.Survey->Query->RequestDeleteAllObjects(bot.SdkInstance);
  return TqvFlow::EndCall;
}

}  // namespace

void RegisterObjectCommands(TqvCommandTable& table) {
  table.Add("GetObject", GetObject, 70);
  table.Add("GetModel", GetText, 71, kModel);
  table.Add("GetDescription", GetText, 72, kDescription);
  table.Add("GetAction", GetText, 73, kAction);
  table.Add("GetTimeStamp", GetTimeStamp, 74, 0);
  table.Add("GetLocalTimeStamp", GetTimeStamp, 75, 1);
  table.Add("GetObjectNumber", GetObjectNumber, 76);
  table.Add("GetObjectID", GetObjectID, 77);
  table.Add("ObjectAdd", ObjectAdd, 1110, 0);
  table.Add("ObjectAddED", ObjectAdd, 1111, 1);
  table.Add("ObjectDelete", ObjectDelete, 1112);
  table.Add("ObjectDeleteED", ObjectDelete, 1112);
  table.Add("ObjectChange", ObjectChange, 1114, kChange);
  table.Add("ObjectChangeED", ObjectChange, 1115, kChangeED);
  table.Add("ObjectModify", ObjectChange, 1116, kModify);
  table.Add("ObjectModifyED", ObjectChange, 1117, kModifyED);
  table.Add("ObjectKeep", ObjectKeep, 1120);
  table.Add("ObjectSeed", ObjectSeed, 1121);
  table.Add("ObjectRetrieve", ObjectRetrieve, 1122);
  table.Add("DeleteAllWorldObjects", DeleteAllWorldObjects, 1190);
}

}  // namespace qv
