#include "world/mason.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/dates.h"
#include "core/numbers.h"
#include "core/random.h"
#include "core/text.h"
#include "platform/aw/aw.h"
#include "world/propdump.h"
#include "world/rwx_collection.h"

namespace qv {

namespace {

TqvRWX* RwxAt(const TStringList& list, int index) { return dynamic_cast<TqvRWX*>(list.Objects(index)); }

std::unique_ptr<TqvRWX> Take(TStringList& list, int index) {
  return std::unique_ptr<TqvRWX>(dynamic_cast<TqvRWX*>(list.Extract(index)));
}

void File(TqvOList& list, const std::string& key, std::unique_ptr<TqvRWX> object) {
  list.AddObject(key, object.release());
}

// A feed runs once a second; a clock that went back must not hold it for as
// long as it went back.
bool FeedDue(TDateTime now, TDateTime last) { return now - last >= kOneSecond || now < last; }

void SetObjectPlace(const TqvRWX& object) {
  aw_int_set(AW_OBJECT_Z, object.GetNS());
  aw_int_set(AW_OBJECT_X, object.GetWE());
  aw_int_set(AW_OBJECT_Y, object.GetAltitude());
  aw_int_set(AW_OBJECT_YAW, object.GetYaw());
  aw_int_set(AW_OBJECT_TILT, object.GetTilt());
  aw_int_set(AW_OBJECT_ROLL, object.GetRoll());
}

void SetObjectTexts(const TqvRWX& object) {
  aw_string_set(AW_OBJECT_MODEL, object.GetModel().c_str());
  aw_string_set(AW_OBJECT_DESCRIPTION, object.GetDescription().c_str());
  aw_string_set(AW_OBJECT_ACTION, object.GetAction().c_str());
}

std::optional<std::tuple<std::int32_t, std::int32_t, std::int32_t>> NumberAndPlace(const TStringList& list,
                                                                                     int index) {
  const TqvRWX* object = RwxAt(list, index);
  if (object == nullptr) return std::nullopt;
  return std::make_tuple(object->GetNumber(), object->GetNS(), object->GetWE());
}

std::optional<std::int32_t> NumberOf(const TStringList& list, int index) {
  const TqvRWX* object = RwxAt(list, index);
  if (object == nullptr) return std::nullopt;
  return object->GetNumber();
}

std::optional<std::string> FoldedText(const TStringList& list, int index) { return UpperCase(list[index]); }

// A ToDo line that removes an object, by the object it names and whether it
// is a delete (else the old half of a change); an object the world never
// numbered names none, as two such in one cell may be different objects.
std::optional<std::tuple<std::int32_t, std::int32_t, std::int32_t, bool>> WaitingRemoval(const TStringList& list,
                                                                                           int index) {
  const std::string& word = list[index];
  const bool isDelete = word == "DEL";
  if (!isDelete && (word == "ADD" || word == "LOA" || word == "CHA" || word == "CED")) return std::nullopt;
  const TqvRWX* object = RwxAt(list, index);
  if (object == nullptr || object->GetNumber() == 0) return std::nullopt;
  return std::make_tuple(object->GetNumber(), object->GetNS(), object->GetWE(), isDelete);
}

// Frees and removes the entries at the indexes (ascending) in one pass: the
// list is taken from its front, which costs nothing per entry, and the
// entries kept go back in their order.
void DeleteEntries(TqvOList& list, const std::vector<int>& indexes) {
  if (indexes.empty()) return;
  const int count = list.Count();
  std::vector<std::pair<std::string, TObject*>> kept;
  kept.reserve(static_cast<size_t>(count) - indexes.size());
  size_t next = 0;
  for (int i = 0; i < count; ++i) {
    std::string text = list[0];
    TObject* object = list.Extract(0);
    if (next < indexes.size() && indexes[next] == i) {
      ++next;
      delete object;
    } else {
      kept.emplace_back(std::move(text), object);
    }
  }
  for (auto& [text, object] : kept) list.AddObject(text, object);
}

}  // namespace

std::int32_t NewBuildTag() { return static_cast<std::int32_t>(1 + RandomInt(2147483647)); }

TqvMason::TqvMason()
    : successIndex_(&NumberAndPlace), addSentIndex_(&NumberOf), deleteSentIndex_(&NumberOf),
      deleteSentKeys_(&FoldedText), waitingRemovals_(&WaitingRemoval) {}

TqvMason::~TqvMason() = default;

TqvOList& TqvMason::ListRef(TqvMasonList list) {
  switch (list) {
    case mlToDo: return toDo_;
    case mlDeleteUnconfirmed: return deleteUnconfirmed_;
    case mlDeleteSuccess: return deleteSuccess_;
    case mlDeleteFailed: return deleteFailed_;
    case mlAddUnconfirmed: return addUnconfirmed_;
    case mlAddSuccess: return addSuccess_;
    case mlAddFailed: return addFailed_;
  }
  return toDo_;
}

const TStringList& TqvMason::List(TqvMasonList list) const { return const_cast<TqvMason*>(this)->ListRef(list); }

// ---- queueing ---------------------------------------------------------------------

bool TqvMason::HasRoom(int entries) {
  if (toDo_.Count() + entries <= MaxToDo) return true;
  if (!fullNoted_ && OnNote)
    OnNote("build queue full (" + IntToStr(MaxToDo) + " requests waiting): further requests are refused");
  fullNoted_ = true;
  return false;
}

bool TqvMason::QueueAdd(TqvRWX& object) {
  if (!HasRoom(1)) return false;
  object.BuildTag = NewBuildTag();
  FileToDo("ADD", object.Clone());
  wake_();
  return true;
}

bool TqvMason::QueueLoad(TqvRWX& object) {
  if (!HasRoom(1)) return false;
  object.BuildTag = NewBuildTag();
  FileToDo("LOA", object.Clone());
  wake_();
  return true;
}

bool TqvMason::DeleteWaits(const TqvRWX& object) {
  if (object.GetNumber() == 0) return false;
  return waitingRemovals_.Find(toDo_, {object.GetNumber(), object.GetNS(), object.GetWE(), true}) >= 0;
}

bool TqvMason::ClearWayForDelete(const TqvRWX& object) {
  if (object.GetNumber() == 0) return true;
  // A second request would find the object gone and be said as a failed delete.
  if (DeleteWaits(object)) return false;
  // Sent, as a delete or a change's old half, and not answered yet. The
  // world numbers its objects once, as its answers are booked by number.
  const int sent = deleteSentIndex_.Find(deleteUnconfirmed_, object.GetNumber());
  const TqvRWX* onItsWay = sent >= 0 ? RwxAt(deleteUnconfirmed_, sent) : nullptr;
  if (onItsWay != nullptr && onItsWay->GetNS() == object.GetNS() && onItsWay->GetWE() == object.GetWE()) return false;
  // Its waiting changes go: sent after the delete, or it after them, one would fail.
  for (;;) {
    const int old = waitingRemovals_.Find(toDo_, {object.GetNumber(), object.GetNS(), object.GetWE(), false});
    if (old < 0) break;
    // A change's two halves are queued together, the old one first.
    const int next = old + 1;
    const TqvRWX* change = next < toDo_.Count() ? RwxAt(toDo_, next) : nullptr;
    if (change != nullptr && (toDo_[next] == "CHA" || toDo_[next] == "CED") &&
        SameText(change->GetReplacedKey(), toDo_[old])) {
      NoteDroppedChange(toDo_[old], *change, "a delete of that object was asked for");
      DeleteToDo(next);
    }
    DeleteToDo(old);
  }
  return true;
}

void TqvMason::NoteDroppedChange(const std::string& oldKey, const TqvRWX& newObject, const char* why) {
  if (OnNote)
    OnNote("build queue: the change of object " + oldKey + " to " + QuotedForReport(newObject.GetModel()) +
           " is dropped, as " + why);
}

bool TqvMason::QueueDelete(const TqvRWX& object) {
  if (!ClearWayForDelete(object)) return true;
  if (!HasRoom(1)) return false;
  FileToDo("DEL", object.Clone());
  wake_();
  return true;
}

bool TqvMason::QueueChangePair(const TqvRWX& oldObject, TqvRWX& newObject, const char* word) {
  // Sent after the delete, it would find the object gone.
  if (DeleteWaits(oldObject)) {
    NoteDroppedChange(oldObject.GetKey(), newObject, "a delete of that object waits");
    return false;
  }
  // The pair goes in whole or not at all.
  if (!HasRoom(2)) return false;
  const std::string oldKey = oldObject.GetKey();
  FileToDo(oldKey, oldObject.Clone());
  newObject.BuildTag = NewBuildTag();
  std::unique_ptr<TqvRWX> copy = newObject.Clone();
  copy->SetReplacedKey(oldKey);
  FileToDo(word, std::move(copy));
  wake_();
  return true;
}

bool TqvMason::QueueChange(const TqvRWX& oldObject, TqvRWX& newObject) {
  return QueueChangePair(oldObject, newObject, "CHA");
}

bool TqvMason::QueueChangeKeepOwner(const TqvRWX& oldObject, TqvRWX& newObject) {
  return QueueChangePair(oldObject, newObject, "CED");
}

bool TqvMason::DeleteAddSuccess(int index) {
  if (index < 0 || index >= addSuccess_.Count()) return false;
  const TqvRWX* object = RwxAt(addSuccess_, index);
  return object != nullptr && QueueDelete(*object);
}

int TqvMason::DeleteAllAddSuccess() {
  const int count = addSuccess_.Count();
  int left = 0;
  // Objects whose delete already waits or was sent need no room; room comes
  // back only from changes of the objects, dropped before each is queued.
  for (int index = 0; index < count; ++index) {
    const TqvRWX* object = RwxAt(addSuccess_, index);
    if (object == nullptr || !ClearWayForDelete(*object)) continue;
    if (toDo_.Count() < MaxToDo)
      QueueDelete(*object);
    else
      ++left;
  }
  if (left > 0 && OnNote)
    OnNote("delete all: " + IntToStr(left) + " of " + IntToStr(count) +
           " objects built are not deleted, the build queue being full (" + IntToStr(MaxToDo) +
           " requests waiting); they stay listed");
  return left;
}

bool TqvMason::ReleaseAddSuccess(int index) {
  if (index < 0 || index >= addSuccess_.Count()) return false;
  const bool current = successIndex_.Current(addSuccess_);
  addSuccess_.Delete(index);
  successIndex_.Removed(addSuccess_, index, current);
  return true;
}

bool TqvMason::ReleaseAddFailed(int index) {
  if (index < 0 || index >= addFailed_.Count()) return false;
  addFailed_.Delete(index);
  return true;
}

// ---- feeding from a collection -------------------------------------------------------

bool TqvMason::StartBuildFromCollection(std::int32_t rate, std::int32_t count, bool loadMode,
                                        TqvRWXCollection* collection) {
  if (count < 0 || collection == nullptr || Building || Source != nullptr) return false;
  Source = collection;
  Building = true;
  wake_();
  if (rate > 0) BuildRate = rate;
  BuildRemaining = count == 0 || count > collection->Count() ? collection->Count() : count;
  LoadMode = loadMode;
  return true;
}

bool TqvMason::StartDeleteFromCollection(std::int32_t rate, std::int32_t owner, TqvRWXCollection* collection) {
  if (collection == nullptr || Deleting || Source != nullptr) return false;
  Source = collection;
  Deleting = true;
  wake_();
  DeleteOwner = owner;
  DeleteRemaining = collection->Count();
  if (rate > 0) DeleteRate = rate;
  return true;
}

int TqvMason::StopBuildFromCollection() {
  Building = false;
  int attached = Source != nullptr ? 1 : 0;
  Source = nullptr;
  return attached;
}

int TqvMason::StopDeleteFromCollection() {
  Deleting = false;
  int attached = Source != nullptr ? 1 : 0;
  Source = nullptr;
  return attached;
}

// ---- the tick ------------------------------------------------------------------------

void TqvMason::Tick() {
  const TDateTime now = LocalNow();
  FeedBuild(now);
  FeedDelete(now);
  Send();
}

void TqvMason::FeedBuild(TDateTime now) {
  if (!Building || Source == nullptr || !FeedDue(now, LastBuildFeed)) return;
  LastBuildFeed = now;
  // A rate of 0 feeds one a second, as the sending sends one a tick: a feed
  // that never moved would hold the build job for ever.
  std::int32_t n = std::min(std::max(1, BuildRate), BuildRemaining);
  for (std::int32_t i = 0; i < n && Source != nullptr; ++i) {
    if (!HasRoom(1)) break;  // the rest stays in the collection for the next feed
    std::unique_ptr<TqvRWX> object = Source->ExtractFirst();
    if (object) {
      object->BuildTag = NewBuildTag();
      FileToDo(LoadMode ? "LOA" : "ADD", std::move(object));
    }
    --BuildRemaining;
  }
  if (BuildRemaining < 1) StopBuildFromCollection();
}

void TqvMason::FeedDelete(TDateTime now) {
  if (!Deleting || Source == nullptr || !FeedDue(now, LastDeleteFeed)) return;
  LastDeleteFeed = now;
  std::int32_t n = std::min(std::max(1, DeleteRate), DeleteRemaining);
  for (std::int32_t i = 0; i < n && Source != nullptr; ++i) {
    if (!HasRoom(1)) break;
    std::unique_ptr<TqvRWX> object =
        DeleteOwner < 0 ? Source->ExtractFirst() : Source->ExtractFirstOfOwner(DeleteOwner);
    if (!object)
      StopDeleteFromCollection();
    else if (ClearWayForDelete(*object))
      FileToDo("DEL", std::move(object));
    --DeleteRemaining;
  }
  if (DeleteRemaining < 1) StopDeleteFromCollection();
}

// ---- ToDo and its index ---------------------------------------------------------------

bool TqvMason::ToDoIndexCurrent() const {
  return toDoIndexValid_ && toDoIndexChanges_ == toDo_.Changes() && toDoIndex_.Count() == toDo_.Count();
}

void TqvMason::ForgetWalk() {
  walked_ = toDoIndex_.SlotAt(0);
  waiting_.clear();
  ready_.clear();
}

void TqvMason::IndexToDo() {
  if (ToDoIndexCurrent()) return;
  toDoIndex_.Clear();
  for (int i = 0; i < toDo_.Count(); ++i) toDoIndex_.Append(UpperCase(toDo_[i]));
  toDoIndexValid_ = true;
  toDoIndexChanges_ = toDo_.Changes();
  ForgetWalk();
}

void TqvMason::FileToDo(const std::string& word, std::unique_ptr<TqvRWX> object) {
  const bool current = ToDoIndexCurrent();
  const bool deletesCurrent = waitingRemovals_.Current(toDo_);
  File(toDo_, word, std::move(object));
  waitingRemovals_.Appended(toDo_, deletesCurrent);
  if (!current) return;
  const std::string key = UpperCase(word);
  toDoIndex_.Append(key);
  toDoIndexChanges_ = toDo_.Changes();
  // The changes that waited for an old half of this key are tried again.
  auto waiting = waiting_.find(key);
  if (waiting == waiting_.end()) return;
  ready_.insert(waiting->second.begin(), waiting->second.end());
  waiting_.erase(waiting);
}

std::unique_ptr<TqvRWX> TqvMason::TakeToDo(int index) {
  const bool current = ToDoIndexCurrent();
  const bool deletesCurrent = waitingRemovals_.Current(toDo_);
  std::unique_ptr<TqvRWX> object = Take(toDo_, index);
  waitingRemovals_.Removed(toDo_, index, deletesCurrent);
  if (current) {
    toDoIndex_.Remove(index);
    toDoIndexChanges_ = toDo_.Changes();
  }
  return object;
}

void TqvMason::DeleteToDo(int index) {
  const bool current = ToDoIndexCurrent();
  const bool deletesCurrent = waitingRemovals_.Current(toDo_);
  toDo_.Delete(index);
  waitingRemovals_.Removed(toDo_, index, deletesCurrent);
  if (current) {
    toDoIndex_.Remove(index);
    toDoIndexChanges_ = toDo_.Changes();
  }
}

void TqvMason::WaitForOldHalf(TqvMasonIndex<std::string>::Slot slot, int i) {
  waiting_[UpperCase(RwxAt(toDo_, i)->GetReplacedKey())].push_back(slot);
}

// ---- sending ---------------------------------------------------------------------------

bool TqvMason::SendPairAt(int& i, int& addBudget, int& deleteBudget) {
  const std::string word = toDo_[i];
  // The first line holding the replaced key, but for the change itself.
  const auto oldSlot = toDoIndex_.First(UpperCase(RwxAt(toDo_, i)->GetReplacedKey()), toDoIndex_.SlotAt(i));
  if (oldSlot == TqvMasonIndex<std::string>::kNoSlot) return false;
  const int old = toDoIndex_.IndexOf(oldSlot);
  // The later one first, so the earlier index still holds.
  std::unique_ptr<TqvRWX> later = TakeToDo(std::max(i, old));
  std::unique_ptr<TqvRWX> earlier = TakeToDo(std::min(i, old));
  const bool oldFirst = old < i;
  if (oldFirst) --i;
  SendChange(oldFirst ? *earlier : *later, oldFirst ? *later : *earlier, word == "CED");
  // A pair deletes one object and adds one: a queue of changes must not
  // send them all in one tick.
  --addBudget;
  --deleteBudget;
  return true;
}

void TqvMason::Send() {
  int addBudget = std::max(1, BuildRate);
  int deleteBudget = std::max(1, DeleteRate);
  IndexToDo();
  // Each entry leaves ToDo before it is sent: the result hook may run a
  // script that queues or clears requests meanwhile. Queued ones keep the
  // walk; anything else ends what it knew, and the walk goes on from the same
  // index, next tick from the top.
  bool keepWalk = true;
  auto sentAndKept = [&] {
    if (ToDoIndexCurrent()) return true;
    IndexToDo();
    keepWalk = false;
    return false;
  };
  // What a walk from the top meets first: the walked-past changes whose old
  // half has been queued since, in list order.
  int i = 0;
  auto at = TqvMasonIndex<std::string>::kNoSlot;
  while (addBudget > 0 && deleteBudget > 0) {
    auto next = ready_.upper_bound(at);
    if (next == ready_.end()) break;
    at = *next;
    ready_.erase(next);
    if (!toDoIndex_.Holds(at)) continue;
    i = toDoIndex_.IndexOf(at);
    if (!SendPairAt(i, addBudget, deleteBudget))
      WaitForOldHalf(at, i);
    else if (!sentAndKept())
      break;
  }
  if (addBudget <= 0 || deleteBudget <= 0) {
    if (!keepWalk) ForgetWalk();
  } else {
    if (keepWalk) i = toDoIndex_.IndexOf(walked_);
    while (i < toDo_.Count() && addBudget > 0 && deleteBudget > 0) {
      const std::string word = toDo_[i];
      if (RwxAt(toDo_, i) == nullptr) {
        DeleteToDo(i);
        continue;
      }
      if (word == "ADD" || word == "LOA") {
        std::unique_ptr<TqvRWX> entry = TakeToDo(i);
        SendAdd(*entry, entry->GetKey(), word == "LOA");
        --addBudget;
      } else if (word == "DEL") {
        std::unique_ptr<TqvRWX> entry = TakeToDo(i);
        SendDelete(*entry);
        --deleteBudget;
      } else if (word == "CHA" || word == "CED") {
        if (!SendPairAt(i, addBudget, deleteBudget)) {
          // Its old half is gone: it waits until one is queued or the list is cleared.
          if (keepWalk) WaitForOldHalf(toDoIndex_.SlotAt(i), i);
          ++i;
          continue;
        }
      } else {
        ++i;  // the old half of a change, sent with its new half
        continue;
      }
      sentAndKept();
    }
    if (keepWalk)
      walked_ = toDoIndex_.SlotAt(i);
    else
      ForgetWalk();
  }
  if (toDo_.Count() < MaxToDo) fullNoted_ = false;
}

bool TqvMason::SelectInstance(int& rc) const {
  rc = aw_instance_set(Instance);
  return rc == 0;
}

void TqvMason::FileSent(TqvOList& unconfirmed, TqvOList& failed, const std::string& key,
                        std::unique_ptr<TqvRWX> object, int resultCode) {
  // A call the world refused at once never gets an answer: it is booked as failed now.
  if (resultCode != 0) {
    object->SetResultCode(resultCode);
    const std::string failedKey = object->GetKey();
    File(failed, failedKey, std::move(object));
    KeepListBound(&failed == &addFailed_ ? mlAddFailed : mlDeleteFailed);
    return;
  }
  const bool isAdd = &unconfirmed == &addUnconfirmed_;
  const bool byNumber = isAdd ? addSentIndex_.Current(unconfirmed) : deleteSentIndex_.Current(unconfirmed);
  const bool byKey = !isAdd && deleteSentKeys_.Current(unconfirmed);
  File(unconfirmed, key, std::move(object));
  if (isAdd) {
    addSentIndex_.Appended(unconfirmed, byNumber);
  } else {
    deleteSentIndex_.Appended(unconfirmed, byNumber);
    deleteSentKeys_.Appended(unconfirmed, byKey);
  }
  // A world that never answers would leave them here for ever.
  KeepListBound(isAdd ? mlAddUnconfirmed : mlDeleteUnconfirmed);
}

std::unique_ptr<TqvRWX> TqvMason::TakeSent(TqvOList& unconfirmed, int index) {
  const bool isAdd = &unconfirmed == &addUnconfirmed_;
  const bool byNumber = isAdd ? addSentIndex_.Current(unconfirmed) : deleteSentIndex_.Current(unconfirmed);
  const bool byKey = !isAdd && deleteSentKeys_.Current(unconfirmed);
  std::unique_ptr<TqvRWX> object = Take(unconfirmed, index);
  if (isAdd) {
    addSentIndex_.Removed(unconfirmed, index, byNumber);
  } else {
    deleteSentIndex_.Removed(unconfirmed, index, byNumber);
    deleteSentKeys_.Removed(unconfirmed, index, byKey);
  }
  return object;
}

int TqvMason::SendAdd(const TqvRWX& entry, const std::string& key, bool load) {
  std::unique_ptr<TqvRWX> copy = entry.Clone();
  if (!load) copy->SetOwner(Citizen);
  const std::int32_t tag = copy->BuildTag;
  int rc = 0;
  std::int32_t number = 0;
  // Without its own instance current the request would be made for another bot.
  if (SelectInstance(rc)) {
    SetObjectPlace(*copy);
    SetObjectTexts(*copy);
    if (load) {
      aw_int_set(AW_OBJECT_OWNER, copy->GetOwner());
      aw_int_set(AW_OBJECT_BUILD_TIMESTAMP, copy->GetTimestamp());
      rc = aw_object_load();
    } else {
      rc = aw_object_add();
    }
    number = aw_int(AW_OBJECT_NUMBER);
  }
  copy->SetNumber(number);
  copy->SetMasonOp(load ? "LOA" : "ADD");
  if (OnResult) OnResult(copy->GetNS(), copy->GetWE(), number, tag, rc, "ADD");
  FileSent(addUnconfirmed_, addFailed_, key, std::move(copy), rc);
  return rc;
}

void TqvMason::FileSuccess(const std::string& key, std::unique_ptr<TqvRWX> object) {
  const bool current = successIndex_.Current(addSuccess_);
  File(addSuccess_, key, std::move(object));
  successIndex_.Appended(addSuccess_, current);
  KeepListBound(mlAddSuccess);
}

void TqvMason::KeepListBound(TqvMasonList list) {
  static const char* const kNames[] = {"",           "ToDo",        "DeleteUnconfirmed", "DeleteSuccess",
                                       "DeleteFailed", "AddUnconfirmed", "AddSuccess",      "AddFailed"};
  TqvOList& l = ListRef(list);
  EpisodeReport& drops = listDrops_[list];
  const int bound = std::max(1, MaxListed);
  // Room for a tenth more before the drops count as over, so a list that
  // stays near its bound is not said again each time it dips below it.
  if (l.Count() <= bound - bound / 10) drops.End();
  if (l.Count() <= bound) return;
  while (l.Count() > bound) {
    if (list == mlAddUnconfirmed || list == mlDeleteUnconfirmed) {
      TakeSent(l, 0);
    } else if (list == mlAddSuccess) {
      const bool current = successIndex_.Current(addSuccess_);
      addSuccess_.Delete(0);
      successIndex_.Removed(addSuccess_, 0, current);
    } else {
      l.Delete(0);
    }
  }
  if (drops.Begin("full") && OnNote)
    OnNote("build queue's " + std::string(kNames[list]) + " list holds " + IntToStr(bound) +
           " entries: its oldest are dropped to make room for new ones");
}

std::unique_ptr<TqvRWX> TqvMason::TakeDeleteRequest(const TqvRWX& entry) {
  // The first AddSuccess entry of that number and place, wherever it stands.
  const int i = successIndex_.Find(addSuccess_, {entry.GetNumber(), entry.GetNS(), entry.GetWE()});
  if (i >= 0) {
    std::unique_ptr<TqvRWX> object = Take(addSuccess_, i);
    successIndex_.Removed(addSuccess_, i, true);
    object->SetMasonOp("SUX");
    return object;
  }
  std::unique_ptr<TqvRWX> object = entry.Clone();
  object->SetMasonOp("DEL");
  return object;
}

int TqvMason::SendDelete(const TqvRWX& entry) {
  std::unique_ptr<TqvRWX> object = TakeDeleteRequest(entry);
  const std::int32_t number = object->GetNumber(), ns = object->GetNS(), we = object->GetWE();
  int rc = 0;
  if (SelectInstance(rc)) {
    aw_int_set(AW_OBJECT_NUMBER, number);
    aw_int_set(AW_OBJECT_Z, ns);
    aw_int_set(AW_OBJECT_X, we);
    rc = aw_object_delete();
  }
  if (OnResult) OnResult(ns, we, number, number, rc, "DEL");
  const std::string key = object->GetKey();
  FileSent(deleteUnconfirmed_, deleteFailed_, key, std::move(object), rc);
  return rc;
}

int TqvMason::SendChange(const TqvRWX& oldEntry, const TqvRWX& newEntry, bool keepOwner) {
  std::unique_ptr<TqvRWX> old = TakeDeleteRequest(oldEntry);
  std::unique_ptr<TqvRWX> copy = newEntry.Clone();
  if (!keepOwner) copy->SetOwner(Citizen);
  const std::int32_t tag = copy->BuildTag;
  int rc = 0;
  std::int32_t number = 0;
  if (SelectInstance(rc)) {
    aw_int_set(AW_OBJECT_OLD_NUMBER, oldEntry.GetNumber());
    aw_int_set(AW_OBJECT_OLD_Z, oldEntry.GetNS());
    aw_int_set(AW_OBJECT_OLD_X, oldEntry.GetWE());
    SetObjectPlace(*copy);
    aw_int_set(AW_OBJECT_OWNER, copy->GetOwner());
    SetObjectTexts(*copy);
    rc = aw_object_change();
    number = aw_int(AW_OBJECT_NUMBER);
  }
  copy->SetNumber(number);
  copy->SetMasonOp(keepOwner ? "CED" : "CHA");
  const std::string oldKey = old->GetKey();
  FileSent(deleteUnconfirmed_, deleteFailed_, oldKey, std::move(old), rc);
  if (OnResult) OnResult(copy->GetNS(), copy->GetWE(), number, tag, rc, "CHA");
  const std::string key = copy->GetKey();
  FileSent(addUnconfirmed_, addFailed_, key, std::move(copy), rc);
  return rc;
}

// ---- booking ---------------------------------------------------------------------------

void TqvMason::ConfirmResult(int resultCode, std::int32_t number, std::string& operation, bool& found, bool& change,
                             TqvRWX* resultCopy, TqvRWX* replacedCopy) {
  operation = "NA";
  found = false;
  change = false;
  auto bookInto = [this, resultCode](TqvOList& success, TqvOList& failed, std::unique_ptr<TqvRWX> object) {
    object->SetResultCode(resultCode);
    const std::string key = object->GetKey();
    if (resultCode != 0) {
      File(failed, key, std::move(object));
      KeepListBound(&failed == &addFailed_ ? mlAddFailed : mlDeleteFailed);
    } else if (&success == &addSuccess_) {
      FileSuccess(key, std::move(object));
    } else {
      File(success, key, std::move(object));
      KeepListBound(mlDeleteSuccess);
    }
  };
  // The first entry of that number in AddUnconfirmed, else in DeleteUnconfirmed.
  if (const int i = addSentIndex_.Find(addUnconfirmed_, number); i >= 0) {
    TqvRWX* object = RwxAt(addUnconfirmed_, i);
    object->SetResultCode(resultCode);
    found = true;
    if (resultCopy != nullptr) resultCopy->Assign(object);
    int replaced = -1;
    if (object->GetMasonOp() == "CHA" || object->GetMasonOp() == "CED") {
      operation = "CHA";
      // The first DeleteUnconfirmed line under the replaced key.
      replaced = deleteSentKeys_.Find(deleteUnconfirmed_, UpperCase(object->GetReplacedKey()));
      if (replaced >= 0) {
        change = true;
        if (replacedCopy != nullptr) replacedCopy->Assign(RwxAt(deleteUnconfirmed_, replaced));
      }
    } else {
      operation = "ADD";
    }
    bookInto(addSuccess_, addFailed_, TakeSent(addUnconfirmed_, i));
    if (replaced >= 0) bookInto(deleteSuccess_, deleteFailed_, TakeSent(deleteUnconfirmed_, replaced));
    return;
  }
  if (const int i = deleteSentIndex_.Find(deleteUnconfirmed_, number); i >= 0) {
    TqvRWX* object = RwxAt(deleteUnconfirmed_, i);
    object->SetResultCode(resultCode);
    found = true;
    if (resultCopy != nullptr) resultCopy->Assign(object);
    operation = "DEL";
    bookInto(deleteSuccess_, deleteFailed_, TakeSent(deleteUnconfirmed_, i));
  }
}

void TqvMason::SetWorld(const std::string& world) {
  const bool empty = addSuccess_.Empty() && addFailed_.Empty() && toDo_.Empty() && addUnconfirmed_.Empty() &&
                     deleteUnconfirmed_.Empty();
  if (empty)
    PreviousWorld.clear();
  else if (!SameText(world, World))
    PreviousWorld = World;
  else
    PreviousWorld.clear();
  if (SameText(PreviousWorld, world)) PreviousWorld.clear();
  World = world;
}

// ---- the list family -------------------------------------------------------------------

int TqvMason::Count(TqvMasonList list) {
  if (toDo_.Empty() && addUnconfirmed_.Empty() && deleteUnconfirmed_.Empty() && addSuccess_.Empty() &&
      addFailed_.Empty() && deleteSuccess_.Empty() && deleteFailed_.Empty())
    PreviousWorld.clear();
  return ListRef(list).Count();
}

void TqvMason::WriteList(TqvMasonList list, TStringList& target, const std::string& title) const {
  WriteObjectListFromStrings(List(list), target, title, World);
}

void TqvMason::WritePropdump(TqvMasonList list, TStringList* target, TqvPropdumpFormat form,
                             std::int32_t leadingNumber, const std::string& token) const {
  if (target == nullptr) return;
  WritePropdumpList(&List(list), target, form, leadingNumber, token);
}

void TqvMason::CopyTo(TqvMasonList list, TqvRWXCollection* collection) const {
  if (collection != nullptr) collection->AddCopiesFrom(&List(list));
}

int TqvMason::Clear(TqvMasonList list) {
  TqvOList& l = ListRef(list);
  int count = l.Count();
  l.Clear();
  listDrops_[list].End();
  // A clear in the middle of a tick's sends ends what the walk knew.
  if (list == mlToDo) {
    fullNoted_ = false;
    toDoIndexValid_ = false;
  }
  return count;
}

int TqvMason::ForEachByRequest(const std::string& source, const std::string& id, const std::string& info,
                               bool testSource, bool testId, bool testInfo, const TqvMasonRequestVisitor& visitor) {
  if (!testSource && !testId && !testInfo) return 0;
  int matches = 0;
  std::vector<int> removed;
  for (int number = mlToDo; number <= mlAddFailed; ++number) {
    TqvOList& list = ListRef(static_cast<TqvMasonList>(number));
    for (int i = 0; i < list.Count(); ++i) {
      TqvRWX* object = RwxAt(list, i);
      bool match = object != nullptr && (!testSource || object->GetRequestSource() == source) &&
                   (!testId || object->GetRequestId() == id) && (!testInfo || object->GetRequestInfo() == info);
      if (!match) continue;
      ++matches;
      // The visitor may change what the indexes hold, or remove it.
      if (&list == &toDo_) {
        toDoIndexValid_ = false;
        waitingRemovals_.Forget();
      }
      if (&list == &addSuccess_) successIndex_.Forget();
      if (&list == &addUnconfirmed_) addSentIndex_.Forget();
      if (&list == &deleteUnconfirmed_) deleteSentIndex_.Forget();
      bool remove = false;
      try {
        if (visitor) visitor(number, *object, remove);
      } catch (...) {
        // What the earlier matches asked for still happens.
        DeleteEntries(list, removed);
        throw;
      }
      if (remove) removed.push_back(i);
    }
    // Removed together once the list is walked: one at a time, each removal
    // shifted the entries around it, so a request's thousands of entries
    // interleaved with another's cost seconds to minutes.
    DeleteEntries(list, removed);
    removed.clear();
  }
  return matches;
}

}  // namespace qv
