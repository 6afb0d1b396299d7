// TqvFTPthread: one FTP job on a thread of its own. It drives the queue's
// blocking client through the job (connect, start folder, each step with its
// transfer type, quit) and reads the job and reports through hand-overs to
// the queue's thread, waiting while they run. Used by TqvFTP only.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/service/event_loop.h"

namespace qv {

class TqvFTP;

class TqvFTPthread {
 public:
  TqvFTPthread(TqvFTP& owner, EventLoop& serviceLoop);
  // Joins a thread that still runs (Detach first, or this may wait for a job).
  ~TqvFTPthread();
  TqvFTPthread(const TqvFTPthread&) = delete;
  TqvFTPthread& operator=(const TqvFTPthread&) = delete;

  void Start();
  // Refuses the worker's pending and later hand-overs: it reports nothing
  // more. On the queue's thread.
  void Detach();
  void Join();

  // The next file step of the job; touched only inside hand-overs.
  int NextFileIndex = 0;

 private:
  void Execute();
  void Run();
  // Runs the call on the queue's thread and waits; false once detached.
  bool Sync(const std::function<void()>& call);

  TqvFTP* owner_;  // outlives the thread: the owner joins it before it goes
  EventLoop* serviceLoop_;
  std::shared_ptr<EventLoop::HandOverTicket> ticket_;
  std::atomic<bool> detached_{false};
  std::thread thread_;
};

}  // namespace qv
