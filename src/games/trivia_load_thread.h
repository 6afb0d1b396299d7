// TqvTriviaLoadThread: converts a trivia question source file into the three
// files of a question database (.dat records, .idx offsets, .ref play order)
// on a thread of its own, so a bot keeps ticking meanwhile. The new files are
// written beside the old ones and take their places together, only when whole. The thread touches
// only its own files and fields; its progress reports and its completion are
// handed over to the owner's event loop and run there while the thread waits.
// The owner keeps the object, stops it and joins it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/service/event_loop.h"

namespace qv {

class TqvTriviaLoadThread {
 public:
  // A database holds at most this many questions (the play order is 16-bit).
  static constexpr std::uint16_t kMaxQuestions = 65535;
  // A source file read whole; 65535 questions take far less.
  static constexpr std::int64_t kMaxSourceBytes = std::int64_t{64} << 20;
  // Progress is reported after every this many questions.
  static constexpr int kProgressStep = 100;

  TqvTriviaLoadThread() = default;
  // Stops and joins a thread that still runs.
  ~TqvTriviaLoadThread();
  TqvTriviaLoadThread(const TqvTriviaLoadThread&) = delete;
  TqvTriviaLoadThread& operator=(const TqvTriviaLoadThread&) = delete;

  // Set before Start; read by the thread afterwards.
  std::string SourceFile, DatFile, IdxFile, RefFile;
  // Written by the thread; read by the reports, which run while it waits, and
  // after the completion.
  std::string ErrorText;
  std::uint16_t Counter = 0;
  // Source lines cut at the line limit.
  int CutLines = 0;
  // Questions of the source beyond kMaxQuestions, left out.
  std::int64_t LeftOut = 0;
  // The old database files were not touched: the source could not be read,
  // the new files could not be written whole, or the thread was stopped.
  bool KeptOld = false;
  // The reports, run on the owner's thread.
  std::function<void(TqvTriviaLoadThread&)> OnProgress;
  std::function<void(TqvTriviaLoadThread&)> OnTerminate;

  // Runs the conversion on a new thread whose reports are handed over to
  // `loop`; without a loop it runs here and now, reports included.
  void Start(EventLoop* loop);
  // The thread stops after the line in hand and reports nothing more; a
  // report it waits for is refused. Any thread.
  void Stop();
  bool IsStopped() const { return stop_; }
  // Waits for the thread's end.
  void Join();
  // The conversion itself.
  void Execute();

 private:
  bool Report(std::function<void(TqvTriviaLoadThread&)> TqvTriviaLoadThread::*hook);
  void Convert();

  EventLoop* loop_ = nullptr;
  std::shared_ptr<EventLoop::HandOverTicket> ticket_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace qv
