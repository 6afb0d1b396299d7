// TqvMason: a bot's build queue. Every request to add, load, change or delete
// a world object waits in ToDo until the bot's tick sends it, at most BuildRate
// adds and loads and DeleteRate deletes a tick (a change counts as one of
// each); a sent object waits in an
// unconfirmed list until the world's answer books it into a success or a
// failure list. The queue can also feed itself from a collection, to build or
// to destroy a whole project at a set number of objects a second.
//
// List entries are texts with an owned TqvRWX attached: in ToDo the operation
// word ("ADD", "LOA", "DEL", "CHA", "CED"; the old half of a change is filed
// under the old object's key), elsewhere an object key. Used only on the
// service thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/clock.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/tick_work.h"
#include "world/mason_index.h"
#include "world/rwx.h"

namespace qv {

class TqvRWXCollection;

// (NS, WE, number after the call, build tag (the number again for deletes),
// result code of the call, "ADD", "DEL" or "CHA").
using TqvOnMasonResult = std::function<void(std::int32_t, std::int32_t, std::int32_t, std::int32_t, int,
                                            const std::string&)>;
// (list number 1..7, object, var remove).
using TqvMasonRequestVisitor = std::function<void(int, TqvRWX&, bool&)>;

// The seven lists, numbered as ForEachByRequest visits them.
enum TqvMasonList {
  mlToDo = 1,
  mlDeleteUnconfirmed = 2,
  mlDeleteSuccess = 3,
  mlDeleteFailed = 4,
  mlAddUnconfirmed = 5,
  mlAddSuccess = 6,
  mlAddFailed = 7,
};

class TqvMason {
 public:
  // ToDo refuses requests beyond MaxToDo entries (reported through OnNote).
  static constexpr int kMaxToDo = 500000;
  // Each of the other six lists keeps its newest MaxListed entries: a bot that
  // builds all day and never clears them would grow without end. As many as
  // ToDo holds, so the results of one full queue are all kept.
  static constexpr int kMaxListed = kMaxToDo;

  TqvMason();
  ~TqvMason();
  TqvMason(const TqvMason&) = delete;
  TqvMason& operator=(const TqvMason&) = delete;

  // ---- queueing: each stores a copy; false (nothing queued) when ToDo is full
  // A new BuildTag for the caller's object, then a copy as "ADD".
  bool QueueAdd(TqvRWX& object);
  // The same as "LOA" (an add that keeps owner and timestamp).
  bool QueueLoad(TqvRWX& object);
  // An object (by number and place) whose delete already waits in ToDo, or
  // was sent (as a delete or a change) and is not answered yet, is not
  // queued again: true, as its delete is on its way. Changes of the object
  // waiting in ToDo are dropped, each said through OnNote.
  bool QueueDelete(const TqvRWX& object);
  // The old object under its key, then the new one (a new BuildTag, ReplacedKey
  // the old key) as "CHA" (owned by the bot) or "CED" (owner kept). A change
  // of an object whose delete waits in ToDo is dropped: false, said through OnNote.
  bool QueueChange(const TqvRWX& oldObject, TqvRWX& newObject);
  bool QueueChangeKeepOwner(const TqvRWX& oldObject, TqvRWX& newObject);
  // Queues a delete of the index-th AddSuccess object, which stays listed
  // until the delete is sent; false outside the list.
  bool DeleteAddSuccess(int index);
  // The same for every AddSuccess object whose delete does not wait yet, as
  // far as ToDo has room: the number left unqueued (still listed), said
  // through OnNote when any.
  int DeleteAllAddSuccess();
  // Free the index-th object of that list without a world request.
  bool ReleaseAddSuccess(int index);
  bool ReleaseAddFailed(int index);

  // ---- feeding from a collection (not owned; one source for both kinds)
  // False when count < 0, no collection, building runs or a source is
  // attached. A rate above 0 replaces BuildRate; a count of 0 or beyond the
  // collection's size means the whole collection.
  bool StartBuildFromCollection(std::int32_t rate, std::int32_t count, bool loadMode, TqvRWXCollection* collection);
  // Owner -1 deletes any object. False when no collection, deleting runs or a
  // source is attached. A rate above 0 replaces DeleteRate.
  bool StartDeleteFromCollection(std::int32_t rate, std::int32_t owner, TqvRWXCollection* collection);
  // Either one ends its feeding and detaches the shared source: 1 when a
  // source was attached, else 0.
  int StopBuildFromCollection();
  int StopDeleteFromCollection();
  bool IsBusy() const { return Source != nullptr; }

  // ---- sending and booking
  // One step of the bot's tick: the two feeds, then the sends.
  void Tick();
  // Told whenever the tick gets work: a request queued or a feed started.
  void SetTickWake(TqvTickWake wake) { wake_ = wake; }
  // Nothing for Tick: no feed running, nothing queued, and no full queue
  // noted that the next send would forget.
  bool TickIdle() const { return !Building && !Deleting && toDo_.Count() == 0 && !fullNoted_; }
  // Books the world's answer for an object number. The copies (either may be
  // nullptr) receive the booked object and, for a change, the replaced one.
  void ConfirmResult(int resultCode, std::int32_t number, std::string& operation, bool& found, bool& change,
                     TqvRWX* resultCopy, TqvRWX* replacedCopy);
  // The world the bot has entered.
  void SetWorld(const std::string& world);
  void SetOnResult(TqvOnMasonResult event) { OnResult = std::move(event); }

  // ---- the list family (by list number, and under each list's own names)
  // Counting any list when all seven are empty clears PreviousWorld.
  int Count(TqvMasonList list);
  // An object list under the title and World; target cleared first.
  void WriteList(TqvMasonList list, TStringList& target, const std::string& title) const;
  // A property dump; nothing when target is nullptr.
  void WritePropdump(TqvMasonList list, TStringList* target, TqvPropdumpFormat form, std::int32_t leadingNumber,
                     const std::string& token) const;
  // Copies into the collection; nothing when it is nullptr.
  void CopyTo(TqvMasonList list, TqvRWXCollection* collection) const;
  // Frees every object; the number of entries the list held.
  int Clear(TqvMasonList list);
  const TStringList& List(TqvMasonList list) const;

  int CountAddSuccess() { return Count(mlAddSuccess); }
  int CountAddFailed() { return Count(mlAddFailed); }
  int CountAddUnconfirmed() { return Count(mlAddUnconfirmed); }
  int CountDeleteSuccess() { return Count(mlDeleteSuccess); }
  int CountDeleteFailed() { return Count(mlDeleteFailed); }
  int CountDeleteUnconfirmed() { return Count(mlDeleteUnconfirmed); }
  int CountToDo() { return Count(mlToDo); }
  void WriteAddSuccessList(TStringList& t, const std::string& title) const { WriteList(mlAddSuccess, t, title); }
  void WriteAddFailedList(TStringList& t, const std::string& title) const { WriteList(mlAddFailed, t, title); }
  void WriteAddUnconfirmedList(TStringList& t, const std::string& title) const {
    WriteList(mlAddUnconfirmed, t, title);
  }
  void WriteDeleteSuccessList(TStringList& t, const std::string& title) const {
    WriteList(mlDeleteSuccess, t, title);
  }
  void WriteDeleteFailedList(TStringList& t, const std::string& title) const { WriteList(mlDeleteFailed, t, title); }
  void WriteDeleteUnconfirmedList(TStringList& t, const std::string& title) const {
    WriteList(mlDeleteUnconfirmed, t, title);
  }
  void WriteToDoList(TStringList& t, const std::string& title) const { WriteList(mlToDo, t, title); }
  void WriteAddSuccessPropdump(TStringList* t, TqvPropdumpFormat form, std::int32_t n, const std::string& token) const {
    WritePropdump(mlAddSuccess, t, form, n, token);
  }
  void WriteAddFailedPropdump(TStringList* t, TqvPropdumpFormat form, std::int32_t n, const std::string& token) const {
    WritePropdump(mlAddFailed, t, form, n, token);
  }
  void WriteAddUnconfirmedPropdump(TStringList* t, TqvPropdumpFormat form, std::int32_t n,
                                   const std::string& token) const {
    WritePropdump(mlAddUnconfirmed, t, form, n, token);
  }
  void WriteDeleteSuccessPropdump(TStringList* t, TqvPropdumpFormat form, std::int32_t n,
                                  const std::string& token) const {
    WritePropdump(mlDeleteSuccess, t, form, n, token);
  }
  void WriteDeleteFailedPropdump(TStringList* t, TqvPropdumpFormat form, std::int32_t n,
                                 const std::string& token) const {
    WritePropdump(mlDeleteFailed, t, form, n, token);
  }
  void WriteDeleteUnconfirmedPropdump(TStringList* t, TqvPropdumpFormat form, std::int32_t n,
                                      const std::string& token) const {
    WritePropdump(mlDeleteUnconfirmed, t, form, n, token);
  }
  void WriteToDoPropdump(TStringList* t, TqvPropdumpFormat form, std::int32_t n, const std::string& token) const {
    WritePropdump(mlToDo, t, form, n, token);
  }
  void CopyAddSuccessTo(TqvRWXCollection* c) const { CopyTo(mlAddSuccess, c); }
  void CopyAddFailedTo(TqvRWXCollection* c) const { CopyTo(mlAddFailed, c); }
  void CopyAddUnconfirmedTo(TqvRWXCollection* c) const { CopyTo(mlAddUnconfirmed, c); }
  void CopyDeleteSuccessTo(TqvRWXCollection* c) const { CopyTo(mlDeleteSuccess, c); }
  void CopyDeleteFailedTo(TqvRWXCollection* c) const { CopyTo(mlDeleteFailed, c); }
  void CopyDeleteUnconfirmedTo(TqvRWXCollection* c) const { CopyTo(mlDeleteUnconfirmed, c); }
  void CopyToDoTo(TqvRWXCollection* c) const { CopyTo(mlToDo, c); }
  int ClearAddSuccess() { return Clear(mlAddSuccess); }
  int ClearAddFailed() { return Clear(mlAddFailed); }
  int ClearAddUnconfirmed() { return Clear(mlAddUnconfirmed); }
  int ClearDeleteSuccess() { return Clear(mlDeleteSuccess); }
  int ClearDeleteFailed() { return Clear(mlDeleteFailed); }
  int ClearDeleteUnconfirmed() { return Clear(mlDeleteUnconfirmed); }
  int ClearToDo() { return Clear(mlToDo); }

  // Visits the seven lists in list-number order. An object matches when every
  // switched-on test holds (case-sensitive); the visitor, when given, may
  // change it or ask for it to be freed and removed, but must not change the
  // lists. The entries asked for leave each list together once it is walked,
  // so a look-up costs one pass whatever it removes. The number of matches;
  // 0 with no test on.
  int ForEachByRequest(const std::string& source, const std::string& id, const std::string& info, bool testSource,
                       bool testId, bool testInfo, const TqvMasonRequestVisitor& visitor);

  std::int32_t Instance = 0;  // made current before every call
  std::int32_t Citizen = 0;   // owner of added objects and of "CHA" changes
  std::string World;
  std::string PreviousWorld;
  std::int32_t BuildRate = 10;
  std::int32_t DeleteRate = 10;
  bool Building = false;
  bool LoadMode = false;
  std::int32_t BuildRemaining = 0;
  bool Deleting = false;
  std::int32_t DeleteOwner = -1;
  std::int32_t DeleteRemaining = 0;
  TqvRWXCollection* Source = nullptr;  // not owned
  TDateTime LastBuildFeed = 0;         // local clock
  TDateTime LastDeleteFeed = 0;        // local clock
  int MaxToDo = kMaxToDo;
  int MaxListed = kMaxListed;  // at least 1
  TqvOnMasonResult OnResult;
  // What the queue had to refuse, one line each.
  std::function<void(const std::string&)> OnNote;

 private:
  TqvOList& ListRef(TqvMasonList list);
  // Room for that many more ToDo entries; a refusal is noted once until ToDo shrinks.
  bool HasRoom(int entries);
  // A delete of that object (a numbered one) waits in ToDo.
  bool DeleteWaits(const TqvRWX& object);
  // Whether a delete of the object is to be queued: not when one waits or
  // is on its way (see QueueDelete). When it is, its waiting changes have
  // been dropped.
  bool ClearWayForDelete(const TqvRWX& object);
  // Says that the change of the object under oldKey to newObject is dropped, and why.
  void NoteDroppedChange(const std::string& oldKey, const TqvRWX& newObject, const char* why);
  bool QueueChangePair(const TqvRWX& oldObject, TqvRWX& newObject, const char* word);
  void FeedBuild(TDateTime now);
  void FeedDelete(TDateTime now);
  void Send();
  // The change at index i sent with its old half, as one step of Send; false
  // (nothing sent) when its old half is not in ToDo.
  bool SendPairAt(int& i, int& addBudget, int& deleteBudget);
  int SendAdd(const TqvRWX& entry, const std::string& key, bool load);
  int SendDelete(const TqvRWX& entry);
  int SendChange(const TqvRWX& oldEntry, const TqvRWX& newEntry, bool keepOwner);
  // A delete or a change's old half: the object taken out of AddSuccess
  // ("SUX") when this queue added it, else a copy ("DEL").
  std::unique_ptr<TqvRWX> TakeDeleteRequest(const TqvRWX& entry);
  // Makes the queue's instance current; false (the call is not made) when it cannot be.
  bool SelectInstance(int& rc) const;
  // Files a sent object under the key in its unconfirmed list, or, refused at
  // once (no answer will come), in the failure list with the code.
  void FileSent(TqvOList& unconfirmed, TqvOList& failed, const std::string& key, std::unique_ptr<TqvRWX> object,
                int resultCode);
  // The unconfirmed lists change only through FileSent and TakeSent, so that
  // their indexes keep step.
  std::unique_ptr<TqvRWX> TakeSent(TqvOList& unconfirmed, int index);

  // ToDo changes only through these, so that its index keeps step.
  void FileToDo(const std::string& word, std::unique_ptr<TqvRWX> object);
  std::unique_ptr<TqvRWX> TakeToDo(int index);
  void DeleteToDo(int index);
  bool ToDoIndexCurrent() const;
  // The ToDo index, made afresh unless it is current; a fresh one knows
  // nothing of earlier walks.
  void IndexToDo();
  // Nothing counts as walked: the next Send walks ToDo from the top.
  void ForgetWalk();
  // The change in that slot at index i has no old half in ToDo: it waits for one.
  void WaitForOldHalf(TqvMasonIndex<std::string>::Slot slot, int i);

  // AddSuccess grows only through FileSuccess, which keeps its index in step.
  void FileSuccess(const std::string& key, std::unique_ptr<TqvRWX> object);
  // After an entry was filed in that list (not ToDo): beyond MaxListed its
  // oldest entries are dropped, said once until the list has room again.
  void KeepListBound(TqvMasonList list);

  TqvOList toDo_;
  TqvTickWake wake_;
  TqvOList addUnconfirmed_;
  TqvOList deleteUnconfirmed_;
  TqvOList addSuccess_;
  TqvOList addFailed_;
  TqvOList deleteSuccess_;
  TqvOList deleteFailed_;
  bool fullNoted_ = false;
  EpisodeReport listDrops_[mlAddFailed + 1];  // by list number

  // ToDo's lines by their text (A-Z folded), so a change finds its old half,
  // or learns it has none, without a scan of the queue. Current while
  // toDoIndexValid_ and ToDo changed only through the helpers above.
  TqvMasonIndex<std::string> toDoIndex_;
  std::uint64_t toDoIndexChanges_ = 0;
  bool toDoIndexValid_ = false;
  // Lines in slots below walked_ were walked past by an earlier Send: old
  // halves, and changes whose old half was missing. They stay as they are
  // until an old half with the key such a change waits for (waiting_) is
  // queued; the change is then ready_ to be tried again. So a tick costs what
  // it sends, however many lines wait in front.
  TqvMasonIndex<std::string>::Slot walked_ = 0;
  std::map<std::string, std::vector<TqvMasonIndex<std::string>::Slot>> waiting_;
  std::set<TqvMasonIndex<std::string>::Slot> ready_;

  // AddSuccess by (number, NS, WE): a delete finds the object this queue
  // added, wherever it stands, without a scan of a list that only grows.
  using SuccessKey = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
  TqvMasonListIndex<SuccessKey> successIndex_;
  // The unconfirmed lists by object number, and DeleteUnconfirmed by its
  // lines' texts (A-Z folded): each answer of the world finds what it books,
  // in whatever order the answers come, without a scan of the lists.
  TqvMasonListIndex<std::int32_t> addSentIndex_;
  TqvMasonListIndex<std::int32_t> deleteSentIndex_;
  TqvMasonListIndex<std::string> deleteSentKeys_;
  // ToDo's deletes and changes' old halves by (number, NS, WE, is a delete),
  // so an object's delete is queued once however often it is asked for, and
  // never beside a change of it.
  using RemovalKey = std::tuple<std::int32_t, std::int32_t, std::int32_t, bool>;
  TqvMasonListIndex<RemovalKey> waitingRemovals_;
};

// A fresh build tag: a random integer in 1 .. 2147483647.
std::int32_t NewBuildTag();

}  // namespace qv
