// TqvGetURLTh: one web download on a thread of its own. The thread touches
// only the worker's transfer fields, the network and its file; the started,
// error and termination reports are handed over to the queue's thread, and
// the worker waits while they run there. Used by the queue only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/file_io.h"
#include "core/folder_walk.h"
#include "core/string_list.h"
#include "net/get_url.h"
#include "platform/service/event_loop.h"

namespace qv {

class TqvGetURLTh {
 public:
  TqvGetURLTh();
  // Detaches and joins a thread that still runs.
  ~TqvGetURLTh();
  TqvGetURLTh(const TqvGetURLTh&) = delete;
  TqvGetURLTh& operator=(const TqvGetURLTh&) = delete;

  // Set before Start and only read by the thread afterwards.
  std::string Agent;
  int AccessMode = 0;  // 0 the system's settings, 1 direct, 2 the proxy text and bypass below
  std::string Proxy;
  std::string Bypass;
  std::string File;
  // The file: the entry Entry of the open folder Folder, which is all the
  // download writes through (closed when refused, FolderError why).
  TqvFolderHandle Folder;
  std::string Entry;
  int FolderError = 0;
  std::string Url;
  std::int64_t MaxBytes = TqvGetURL::kMaxBytes;
  std::int64_t TotalLimitMs = TqvGetURL::kTotalLimitMs;
  // Written by the thread; read by the reports, which run while it waits.
  std::int64_t BytesRead = 0;
  std::string Tag;
  int Owner = 0;
  std::string ErrorClassName;
  std::string ErrorMessage;
  // The caller's object: owned here until the termination report hands it to
  // the queue. Never touched by the thread.
  std::unique_ptr<TObject> Context;
  int LastError = 0;  // the code of the last failure, 0 when none
  // The reports, bound to the queue; each runs on the queue's thread.
  std::function<void(TqvGetURLTh&)> OnError;
  std::function<void(TqvGetURLTh&)> OnStarted;
  std::function<void(TqvGetURLTh&)> OnTerminate;

  // Starts the thread; its reports are handed over to `loop`.
  void Start(EventLoop& loop);
  // The worker reports nothing more, its transfer is aborted at the next
  // check (at most a fifth of a second away) and the thread ends. Any thread.
  void Detach();
  bool IsDetached() const { return detached_; }
  // Waits for the thread's end.
  void Join();

 private:
  struct Hop;
  void Execute();
  bool Report(std::function<void(TqvGetURLTh&)> TqvGetURLTh::*hook);
  void Download();
  int Perform(void* easy, Hop& hop);
  // False when the transfer must stop: detached, told to end, no byte for
  // the idle limit, or the overall limit passed, on the clock's steady count.
  bool GoOn();
  void Touch();
  bool OpenTarget();
  [[noreturn]] void Fail(int code, const std::string& response, const char* stage);
  std::size_t OnHeader(const char* data, std::size_t size);
  std::size_t OnData(const char* data, std::size_t size);
  friend struct GetUrlCallbacks;  // the transfer library's entry points

  EventLoop* loop_ = nullptr;
  std::shared_ptr<EventLoop::HandOverTicket> ticket_;
  std::thread thread_;
  std::atomic<bool> detached_{false};
  std::atomic<bool> toldToEnd_{false};
  // The transfer's wake-up handle, for an abort from another thread.
  std::mutex multiMutex_;
  void* multi_ = nullptr;

  // Transfer state, touched by the thread only.
  Hop* hop_ = nullptr;
  AtomicFileWriter target_;
  bool opened_ = false;
  std::int64_t lastActivityMs_ = 0;
  std::int64_t startedMs_ = 0;
  bool timedOut_ = false;
  bool overTime_ = false;
  bool tooLarge_ = false;
  bool aborted_ = false;
  std::exception_ptr fileError_;
};

}  // namespace qv
