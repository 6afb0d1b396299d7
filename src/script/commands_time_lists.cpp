// Time lists ("/t_"): named texts that expire on the program clock.
//
// TListSetTimeout and TListGetTimeout cut their two arguments at blanks; the
// item words read fields. An item name that reads as a number is its rounded
// value in decimal (007 and 7.2 are both the item 7), anything else is its
// text. Seconds are whole numbers of at most 32 bits. A missing list, an
// empty name or a number that does not read makes a command do nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/numbers.h"
#include "core/text.h"
#include "script/action_script.h"
#include "script/list_support.h"
#include "script/script_commands.h"
#include "script/time_list.h"

namespace qv {

namespace {


std::string ItemName(const TqvActionScript& script, const std::string& word) {
  std::int64_t n;
  return script.GetIntegerArg(word, n) ? IntToStr(n) : script.GetTextArg(word);
}

bool Seconds(const TqvActionScript& script, const std::string& word, std::int32_t& seconds) {
  int value;
  if (!IntArg(script, word, value)) return false;
  seconds = value;
  return true;
}

// The seconds an item has left, with now as read when the run began; 0 for none.
std::int64_t RemainingSeconds(const TqvScriptCall& c, TqvTimeList& list, const std::string& name) {
  const TDateTime expiry = list.GetItemExpiry(name);
  if (expiry == 0) return 0;
  return static_cast<std::int64_t>(std::nearbyint(std::max(0.0, expiry - c.NowVrt) * 86400));
}

// A refused item is reported once, until the list takes an item again.
void Check(TqvScriptCall& c, TqvTimeList& list, const std::string& listWord, TqvTimeList::TSetResult result) {
  if (result != TqvTimeList::TSetResult::Full || list.FullReported) return;
  list.FullReported = true;
  c.Report("time list " + UpperCase(Trim(listWord)) + " is full (at most " + IntToStr(TqvTimeList::kMaxItems) +
           " items of " + IntToStr(static_cast<std::int64_t>(TqvTimeList::kMaxBytes)) +
           " characters in all) - item not set" + c.ErrorInLine());
}

// The script's memory budget has room for an item of that name and text.
bool TimeListHasRoom(TqvScriptCall& c, const std::string& name, const std::string& value) {
  return c.Script.ReserveMemory(kScriptObjectBytes / 4 + name.size() + value.size());
}

// TListSetTimeout /t_x seconds.
TqvFlow SetTimeListTimeout(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvTimeList* list = c.Script.GetTimeListVar(Word(rest));
  std::int32_t seconds;
  if (list && Seconds(c.Script, Word(rest), seconds)) list->SetDefaultTimeout(seconds);
  return TqvFlow::Next;
}

// TListGetTimeout /t_x %v.
TqvFlow GetTimeListTimeout(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvTimeList* list = c.Script.GetTimeListVar(Word(rest));
  if (list) c.Script.SetNumVarInt(Word(rest), std::llabs(list->GetDefaultTimeout()));
  return TqvFlow::Next;
}

// TItemSet /t_x name value seconds (seconds required; 0 asks for the default lifetime).
TqvFlow ItemSet(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string listWord = Field(rest);
  TqvTimeList* list = c.Script.GetTimeListVar(listWord);
  if (!list) return TqvFlow::Next;
  const std::string name = ItemName(c.Script, Field(rest));
  const std::string value = c.Script.GetTextArg(Field(rest));
  std::int32_t seconds;
  if (Seconds(c.Script, Field(rest), seconds) && TimeListHasRoom(c, name, value))
    Check(c, *list, listWord, list->SetItem(name, value, seconds));
  return TqvFlow::Next;
}

// TItemGet /t_x name $value %seconds.
TqvFlow ItemGet(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvTimeList* list = c.Script.GetTimeListVar(Field(rest));
  if (!list) return TqvFlow::Next;
  const std::string name = ItemName(c.Script, Field(rest));
  const std::string valueVar = Field(rest), secondsVar = Field(rest);
  std::string old;
  if (!c.Script.GetAlphaValue(valueVar, old) || !c.Script.IsNumVar(secondsVar)) return TqvFlow::Next;
  c.Script.SetAlphaVar(valueVar, list->GetItemValue(name));
  c.Script.SetNumVarInt(secondsVar, RemainingSeconds(c, *list, name));
  return TqvFlow::Next;
}

// TItemSetValue /t_x name value.
TqvFlow ItemSetValue(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string listWord = Field(rest);
  TqvTimeList* list = c.Script.GetTimeListVar(listWord);
  if (!list) return TqvFlow::Next;
  const std::string name = ItemName(c.Script, Field(rest));
  const std::string value = c.Script.GetTextArg(Field(rest));
  if (TimeListHasRoom(c, name, value)) Check(c, *list, listWord, list->SetItemValue(name, value));
  return TqvFlow::Next;
}

// TItemGetValue /t_x name $value.
TqvFlow ItemGetValue(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvTimeList* list = c.Script.GetTimeListVar(Field(rest));
  if (!list) return TqvFlow::Next;
  const std::string name = ItemName(c.Script, Field(rest));
  const std::string valueVar = Field(rest);
  std::string old;
  if (c.Script.GetAlphaValue(valueVar, old)) c.Script.SetAlphaVar(valueVar, list->GetItemValue(name));
  return TqvFlow::Next;
}

// TItemSetTimeout /t_x name seconds.
TqvFlow ItemSetTimeout(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string listWord = Field(rest);
  TqvTimeList* list = c.Script.GetTimeListVar(listWord);
  if (!list) return TqvFlow::Next;
  const std::string name = ItemName(c.Script, Field(rest));
  std::int32_t seconds;
  if (Seconds(c.Script, Field(rest), seconds) && TimeListHasRoom(c, name, std::string()))
    Check(c, *list, listWord, list->SetItemTimeout(name, seconds));
  return TqvFlow::Next;
}

// TItemGetTimeout /t_x name %seconds.
TqvFlow ItemGetTimeout(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvTimeList* list = c.Script.GetTimeListVar(Field(rest));
  if (!list) return TqvFlow::Next;
  const std::string name = ItemName(c.Script, Field(rest));
  const std::string secondsVar = Field(rest);
  if (c.Script.IsNumVar(secondsVar)) c.Script.SetNumVarInt(secondsVar, RemainingSeconds(c, *list, name));
  return TqvFlow::Next;
}

// TItemRemove, TItemDelete /t_x name.
TqvFlow ItemRemove(TqvScriptCall& c) {
  std::string rest = c.Args;
  if (TqvTimeList* list = c.Script.GetTimeListVar(Field(rest))) list->RemoveItem(ItemName(c.Script, Field(rest)));
  return TqvFlow::Next;
}

// TListClear /t_x.
TqvFlow ListClear(TqvScriptCall& c) {
  if (TqvTimeList* list = c.Script.GetTimeListVar(c.FirstField())) list->Clear();
  return TqvFlow::Next;
}

// TListCount, TListGetCount /t_x %v: expired items not purged yet count too.
TqvFlow TimeListCount(TqvScriptCall& c) {
  std::string rest = c.Args;
  if (TqvTimeList* list = c.Script.GetTimeListVar(Field(rest))) c.Script.SetNumVarInt(Field(rest), list->Count());
  return TqvFlow::Next;
}

}  // namespace

void RegisterTimeListCommands(TqvCommandTable& table) {
  table.Add("TListSetTimeout", SetTimeListTimeout, 2010);
  table.Add("TListGetTimeout", GetTimeListTimeout, 2011);
  table.Add("TItemSet", ItemSet, 2012);
  table.Add("TItemGet", ItemGet, 2013);
  table.Add("TItemSetValue", ItemSetValue, 2014);
  table.Add("TItemGetValue", ItemGetValue, 2015);
  table.Add("TItemSetTimeout", ItemSetTimeout, 2016);
  table.Add("TItemGetTimeout", ItemGetTimeout, 2017);
  table.Add("TItemRemove", ItemRemove, 2018);
  table.Add("TItemDelete", ItemRemove, 2018);
  table.Add("TListClear", ListClear, 2019);
  table.Add("TListCount", TimeListCount, 2020);
  table.Add("TListGetCount", TimeListCount, 2020);
}

}  // namespace qv
