// String-list sorts: by name or by a field of each line, in ten orders (text,
// URL-decoded text, DB-decoded text, integers and reals, each ascending and
// descending), and renumbering a list into records keyed 1, 2, 3 ... Wrong
// arguments make a command do nothing; none of them reports anything.
#include <cstdint>
#include <string>

#include "core/numbers.h"
#include "core/text.h"
#include "script/action_script.h"
#include "script/list_support.h"
#include "script/pointer_list.h"
#include "script/script_commands.h"

namespace qv {

namespace {

using TOrder = TqvPointerList::TOrder;


TOrder OrderOf(const TqvScriptCall& c) { return static_cast<TOrder>(c.Def->Variant); }

// The SListSort...Names words and their DB aliases.
TqvFlow SortNames(TqvScriptCall& c) {
  if (TqvPointerList* list = ListArg(c, c.FirstField())) list->SortByName(OrderOf(c));
  return TqvFlow::Next;
}

// The SListSort...Field words and their DB aliases.
TqvFlow SortField(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvPointerList* list = ListArg(c, Field(rest));
  std::int64_t field;
  if (list && c.Script.GetIntegerArg(Field(rest), field)) list->SortByField(field, OrderOf(c));
  return TqvFlow::Next;
}

// SListRenumber, DBRenumber: line i becomes "i=" + the old line, which with
// keep is first made a record: name, value -> "name,value".
TqvFlow Renumber(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string listWord = Field(rest);
  TqvPointerList* list = ListArg(c, listWord);
  if (!list) return TqvFlow::Next;
  const bool keep = !SameText(c.Script.GetTextArg(Field(rest)), "no");
  TStringList renumbered;
  for (int i = 0; i < list->Count(); ++i) {
    std::string text = (*list)[i];
    if (keep) {
      std::string name, value;
      SplitAtFirst(text, "=", value, name, 1);
      text = name.empty() ? value : value.empty() ? name : name + "," + value;
    }
    renumbered.Add(IntToStr(i + 1) + "=" + text);
  }
  const std::size_t before = LinesBytes(*list), after = LinesBytes(renumbered);
  if (after > before && !GrowList(c, *list, listWord, 0, after - before)) return TqvFlow::Next;
  const std::int32_t pointer = list->Pointer;
  list->Assign(renumbered);
  list->Pointer = pointer;
  list->Recount();
  return TqvFlow::Next;
}

}  // namespace

void RegisterListSortCommands(TqvCommandTable& table) {
  struct Word {
    const char* word;
    int code;
    TOrder order;
  };
  static const Word kNames[] = {
      {"SListSortNames", 2050, TOrder::Text},
      {"SListReverseSortNames", 2051, TOrder::TextDown},
      {"SListSortUCNames", 2052, TOrder::UrlText},
      {"SListSortDCNames", 2052, TOrder::DbText},
      {"DBSortStringNames", 2052, TOrder::DbText},
      {"SListReverseSortUCNames", 2053, TOrder::UrlTextDown},
      {"SListReverseSortDCNames", 2053, TOrder::DbTextDown},
      {"DBReverseSortStringNames", 2053, TOrder::DbTextDown},
      {"SListSortIntNames", 2054, TOrder::Int},
      {"DBSortIntNames", 2054, TOrder::Int},
      {"SListReverseSortIntNames", 2055, TOrder::IntDown},
      {"DBReverseSortIntNames", 2055, TOrder::IntDown},
      {"SListSortNumNames", 2056, TOrder::Real},
      {"DBSortNumNames", 2056, TOrder::Real},
      {"SListReverseSortNumNames", 2057, TOrder::RealDown},
      {"DBReverseSortNumNames", 2057, TOrder::RealDown},
  };
  static const Word kFields[] = {
      {"SListSortField", 2058, TOrder::Text},
      {"SListReverseSortField", 2059, TOrder::TextDown},
      {"SListSortUCField", 2060, TOrder::UrlText},
      {"SListSortDCField", 2060, TOrder::DbText},
      {"DBSortStringField", 2060, TOrder::DbText},
      {"SListReverseSortUCField", 2061, TOrder::UrlTextDown},
      {"SListReverseSortDCField", 2061, TOrder::DbTextDown},
      {"DBReverseSortStringField", 2061, TOrder::DbTextDown},
      {"SListSortIntField", 2062, TOrder::Int},
      {"DBSortIntField", 2062, TOrder::Int},
      {"SListReverseSortIntField", 2063, TOrder::IntDown},
      {"DBReverseSortIntField", 2063, TOrder::IntDown},
      {"SListSortNumField", 2064, TOrder::Real},
      {"DBSortNumField", 2064, TOrder::Real},
      {"SListReverseSortNumField", 2065, TOrder::RealDown},
      {"DBReverseSortNumField", 2065, TOrder::RealDown},
  };
  for (const Word& w : kNames) table.Add(w.word, SortNames, w.code, static_cast<int>(w.order));
  for (const Word& w : kFields) table.Add(w.word, SortField, w.code, static_cast<int>(w.order));
  table.Add("SListRenumber", Renumber, 2080);
  table.Add("DBRenumber", Renumber, 2080);
}

}  // namespace qv
