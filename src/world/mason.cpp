#include "world/mason.h"

#include <algorithm>
#include <memory>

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

}  // namespace

std::int32_t NewBuildTag() { return static_cast<std::int32_t>(1 + RandomInt(2147483647)); }

TqvMason::TqvMason() = default;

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
  File(toDo_, "ADD", object.Clone());
  wake_();
  return true;
}

bool TqvMason::QueueLoad(TqvRWX& object) {
  if (!HasRoom(1)) return false;
  object.BuildTag = NewBuildTag();
  File(toDo_, "LOA", object.Clone());
  wake_();
  return true;
}

bool TqvMason::QueueDelete(const TqvRWX& object) {
  if (!HasRoom(1)) return false;
  File(toDo_, "DEL", object.Clone());
  wake_();
  return true;
}

bool TqvMason::QueueChangePair(const TqvRWX& oldObject, TqvRWX& newObject, const char* word) {
  // The pair goes in whole or not at all.
  if (!HasRoom(2)) return false;
  const std::string oldKey = oldObject.GetKey();
  File(toDo_, oldKey, oldObject.Clone());
  newObject.BuildTag = NewBuildTag();
  std::unique_ptr<TqvRWX> copy = newObject.Clone();
  copy->SetReplacedKey(oldKey);
  File(toDo_, word, std::move(copy));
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

bool TqvMason::ReleaseAddSuccess(int index) {
  if (index < 0 || index >= addSuccess_.Count()) return false;
  addSuccess_.Delete(index);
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
      File(toDo_, LoadMode ? "LOA" : "ADD", std::move(object));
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
    if (object)
      File(toDo_, "DEL", std::move(object));
    else
      StopDeleteFromCollection();
    --DeleteRemaining;
  }
  if (DeleteRemaining < 1) StopDeleteFromCollection();
}

void TqvMason::Send() {
  int addBudget = std::max(1, BuildRate);
  int deleteBudget = std::max(1, DeleteRate);
  int i = 0;
  // Each entry leaves ToDo before it is sent: the result hook may run a
  // script that queues or clears requests meanwhile.
  while (i < toDo_.Count() && addBudget > 0 && deleteBudget > 0) {
    const std::string word = toDo_[i];
    if (RwxAt(toDo_, i) == nullptr) {
      toDo_.Delete(i);
      continue;
    }
    if (word == "ADD" || word == "LOA") {
      std::unique_ptr<TqvRWX> entry = Take(toDo_, i);
      SendAdd(*entry, entry->GetKey(), word == "LOA");
      --addBudget;
    } else if (word == "DEL") {
      std::unique_ptr<TqvRWX> entry = Take(toDo_, i);
      SendDelete(*entry);
      --deleteBudget;
    } else if (word == "CHA" || word == "CED") {
      const std::string& replacedKey = RwxAt(toDo_, i)->GetReplacedKey();
      int old = -1;
      for (int j = 0; j < toDo_.Count(); ++j) {
        if (j != i && SameText(toDo_[j], replacedKey)) {
          old = j;
          break;
        }
      }
      if (old < 0) {
        ++i;  // its old half is gone: it waits until the list is cleared
        continue;
      }
      // The later one first, so the earlier index still holds.
      std::unique_ptr<TqvRWX> later = Take(toDo_, std::max(i, old));
      std::unique_ptr<TqvRWX> earlier = Take(toDo_, std::min(i, old));
      const bool oldFirst = old < i;
      SendChange(oldFirst ? *earlier : *later, oldFirst ? *later : *earlier, word == "CED");
      if (oldFirst) --i;
    } else {
      ++i;  // the old half of a change, sent with its new half
    }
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
  } else {
    File(unconfirmed, key, std::move(object));
  }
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

void TqvMason::CountSuccesses() {
  if (successCountsValid_ && successCountsChanges_ == addSuccess_.Changes()) return;
  successCounts_.clear();
  for (int i = 0; i < addSuccess_.Count(); ++i) {
    const TqvRWX* done = RwxAt(addSuccess_, i);
    if (done != nullptr) ++successCounts_[{done->GetNumber(), done->GetNS(), done->GetWE()}];
  }
  successCountsValid_ = true;
  successCountsChanges_ = addSuccess_.Changes();
}

void TqvMason::FileSuccess(const std::string& key, std::unique_ptr<TqvRWX> object) {
  const bool current = successCountsValid_ && successCountsChanges_ == addSuccess_.Changes();
  const SuccessKey counted{object->GetNumber(), object->GetNS(), object->GetWE()};
  File(addSuccess_, key, std::move(object));
  if (!current) return;
  ++successCounts_[counted];
  successCountsChanges_ = addSuccess_.Changes();
}

std::unique_ptr<TqvRWX> TqvMason::TakeDeleteRequest(const TqvRWX& entry) {
  CountSuccesses();
  const auto counted = successCounts_.find({entry.GetNumber(), entry.GetNS(), entry.GetWE()});
  for (int i = 0; counted != successCounts_.end() && i < addSuccess_.Count(); ++i) {
    const TqvRWX* done = RwxAt(addSuccess_, i);
    if (done != nullptr && done->GetNumber() == entry.GetNumber() && done->GetNS() == entry.GetNS() &&
        done->GetWE() == entry.GetWE()) {
      std::unique_ptr<TqvRWX> object = Take(addSuccess_, i);
      if (--counted->second == 0) successCounts_.erase(counted);
      successCountsChanges_ = addSuccess_.Changes();
      object->SetMasonOp("SUX");
      return object;
    }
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
    if (resultCode != 0)
      File(failed, key, std::move(object));
    else if (&success == &addSuccess_)
      FileSuccess(key, std::move(object));
    else
      File(success, key, std::move(object));
  };
  for (int i = 0; i < addUnconfirmed_.Count(); ++i) {
    TqvRWX* object = RwxAt(addUnconfirmed_, i);
    if (object == nullptr || object->GetNumber() != number) continue;
    object->SetResultCode(resultCode);
    found = true;
    if (resultCopy != nullptr) resultCopy->Assign(object);
    int replaced = -1;
    if (object->GetMasonOp() == "CHA" || object->GetMasonOp() == "CED") {
      operation = "CHA";
      for (int j = 0; j < deleteUnconfirmed_.Count(); ++j) {
        if (SameText(deleteUnconfirmed_[j], object->GetReplacedKey())) {
          replaced = j;
          break;
        }
      }
      if (replaced >= 0) {
        change = true;
        if (replacedCopy != nullptr) replacedCopy->Assign(RwxAt(deleteUnconfirmed_, replaced));
      }
    } else {
      operation = "ADD";
    }
    bookInto(addSuccess_, addFailed_, Take(addUnconfirmed_, i));
    if (replaced >= 0) bookInto(deleteSuccess_, deleteFailed_, Take(deleteUnconfirmed_, replaced));
    return;
  }
  for (int i = 0; i < deleteUnconfirmed_.Count(); ++i) {
    TqvRWX* object = RwxAt(deleteUnconfirmed_, i);
    if (object == nullptr || object->GetNumber() != number) continue;
    object->SetResultCode(resultCode);
    found = true;
    if (resultCopy != nullptr) resultCopy->Assign(object);
    operation = "DEL";
    bookInto(deleteSuccess_, deleteFailed_, Take(deleteUnconfirmed_, i));
    return;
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
  if (list == mlToDo) fullNoted_ = false;
  return count;
}

int TqvMason::ForEachByRequest(const std::string& source, const std::string& id, const std::string& info,
                               bool testSource, bool testId, bool testInfo, const TqvMasonRequestVisitor& visitor) {
  if (!testSource && !testId && !testInfo) return 0;
  int matches = 0;
  for (int number = mlToDo; number <= mlAddFailed; ++number) {
    TqvOList& list = ListRef(static_cast<TqvMasonList>(number));
    for (int i = 0; i < list.Count();) {
      TqvRWX* object = RwxAt(list, i);
      bool match = object != nullptr && (!testSource || object->GetRequestSource() == source) &&
                   (!testId || object->GetRequestId() == id) && (!testInfo || object->GetRequestInfo() == info);
      if (!match) {
        ++i;
        continue;
      }
      ++matches;
      bool remove = false;
      if (visitor) visitor(number, *object, remove);
      if (remove)
        list.Delete(i);
      else
        ++i;
    }
  }
  // The visitor may have changed the objects it saw.
  successCountsValid_ = false;
  return matches;
}

}  // namespace qv
