// TqvFTP: the central's FTP job queue. Bots queue copies of jobs their
// scripts composed (uploads, downloads and folder changes on one server); the
// queue runs one job at a time, taking the bots with waiting jobs in turn
// (each bot's own jobs in the order it queued them), so one bot queueing many
// jobs delays each other bot by one job at most. Jobs run on a worker thread
// (TqvFTPthread) that drives one blocking FTP client, and each job's outcome
// is reported once to the owner's callback. FTP, or its uploads or downloads
// only, can be switched off.
//
// Threads: the queue, its jobs and the callback belong to the thread that
// ticks it (the service thread); the worker reaches them only through
// hand-overs that run on that thread between rounds while the worker waits.
// The client and its own event loop belong to the worker thread while a job
// runs. The loop that ticks the queue must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/folder_walk.h"
#include "net/ftp_job.h"
#include "net/queue_bytes.h"
#include "net/queue_shares.h"
#include "net/transfer_limits.h"

namespace qv {

class EventLoop;
class TFtpClient;
class TqvFTPthread;

// (owner, job id, error text, code, files received, files sent).
using TqvFtpJobDone = std::function<void(int owner, int jobId, const std::string& error, int code,
                                         int filesReceived, int filesSent)>;
// (owner, text): a line for the operator about the owner's job.
using TqvFtpWarning = std::function<void(int owner, const std::string& text)>;
// (owner, path, name): the open folder holding the local file `path` of a step
// of the owner's job, judged where it really is now, with the file's entry
// there in `name`; closed when the file is refused.
using TqvFtpLocalOpener = std::function<TqvFolderHandle(int owner, const std::string& path, std::string& name)>;

class TqvFTP {
 public:
  // The client's time-out in seconds: a transfer without progress for this long fails.
  static constexpr int kClientTimeout = 60;
  // Jobs that may wait at once: scripts must not fill the memory.
  static constexpr int kMaxQueued = 1000;
  // Jobs one owner may have waiting (its share).
  static constexpr int kMaxQueuedPerOwner = TqvQueueShares::kShare;
  // The owner a job reports to once its own was dropped.
  static constexpr int kNoOwner = -1;
  // ... and a job that would make those waiting hold more than this (their
  // texts and steps, each step counted kStepBytes more), unless none waits:
  // every job is a copy, and a script may queue its large one again and again.
  static constexpr std::size_t kMaxQueuedBytes = std::size_t{64} << 20;
  static constexpr std::size_t kStepBytes = 48;
  // ... or one that would make its owner's waiting hold more than its share.
  static constexpr std::size_t kMaxQueuedBytesPerOwner = TqvQueueBytes::ShareOf(kMaxQueuedBytes);
  // A job's user and password have at most this many bytes, its host no more
  // than a host name (HostNameLengthFits): longer ones no server takes, and
  // each queued copy would only hold them.
  static constexpr std::size_t kMaxLoginBytes = 1024;
  // The longest one job may take in all, however many files it moves: a
  // server that answers each file just inside the transfer limit must not
  // hold the queue for that limit times the files.
  static constexpr std::int64_t kMaxJobMs = kMaxTransferMs;

  TqvFTP();
  // Stops a running job (its client's waits end, its hand-overs are refused),
  // waits for the worker's end, then frees the client and the jobs.
  ~TqvFTP();
  TqvFTP(const TqvFTP&) = delete;
  TqvFTP& operator=(const TqvFTP&) = delete;

  // Queues a copy of the job for owner (the bot's number) without the steps
  // that are switched off, and answers its id (1 up to the largest integer,
  // then 1 again); 0, with nothing queued, when Refusal gives a reason. The
  // caller's job stays as it was.
  int QueueJob(const TqvFTPUnit& job, int owner);
  // Why QueueJob refuses the job for owner (the bot named ownerName) now, in
  // words: its host, user or password too long (OversizedLoginReason),
  // kMaxQueuedPerOwner of the owner's jobs or kMaxQueued jobs waiting, or the
  // waiting would pass the owner's kMaxQueuedBytesPerOwner or kMaxQueuedBytes.
  // Empty when it takes the job.
  std::string Refusal(const TqvFTPUnit& job, int owner, const std::string& ownerName) const;
  // The job fits the owner's share of the bytes now.
  bool FitsShareOf(const TqvFTPUnit& job, int owner) const;
  // Why the job's host, user or password is too long to be queued, naming the
  // first such field and its bound but never its text; empty when all fit.
  static std::string OversizedLoginReason(const TqvFTPUnit& job);
  // Starts the next job when none runs (with FTP off, reports it at once).
  // The worker hands its reports to this thread's event loop; without one,
  // jobs wait.
  void Tick();
  void SetOnJobDone(TqvFtpJobDone callback) { onJobDone_ = std::move(callback); }
  // Told when a job is stopped at kMaxJobMs, naming its server.
  void SetOnWarning(TqvFtpWarning callback) { onWarning_ = std::move(callback); }
  // Asked as each upload or download step starts: the transfer then reaches
  // its local file only through the folder given, so a folder or file of the
  // path swapped for a link while the job waited cannot redirect it. Without
  // it the path is used as it stands.
  void SetLocalOpener(TqvFtpLocalOpener opener) { localOpener_ = std::move(opener); }

  void SetDisabled(bool disabled) { disabled_ = disabled; }
  void SetDownloadsDisabled(bool disabled) { downloadsDisabled_ = disabled; }
  void SetUploadsDisabled(bool disabled) { uploadsDisabled_ = disabled; }
  bool IsDisabled() const { return disabled_; }
  bool IsDownloadsDisabled() const { return downloadsDisabled_; }
  bool IsUploadsDisabled() const { return uploadsDisabled_; }

  int QueueCount() const { return waiting_.Count(); }
  // The jobs of that owner waiting.
  int QueueCountOf(int owner) const;
  // Forgets an owner gone away: its waiting jobs are dropped, and its job
  // running reports to kNoOwner, for which the opener gives no local file:
  // the files its steps name were judged for the owner gone.
  void DropOwner(int owner);
  // What the waiting jobs hold, as kMaxQueuedBytes counts it.
  std::size_t QueuedBytes() const { return queuedBytes_.Held(); }
  bool IsRunning() const { return worker_ != nullptr; }

 private:
  friend class TqvFTPthread;

  // On the worker's thread: the client, made with its loop on first use and
  // bound to the calling thread; nullptr (with a reason) when the queue is
  // going away or the client cannot be made.
  TFtpClient* ClientForWorker(std::string& error);
  // Hand-overs, on the ticking thread while the worker waits.
  void SetConnectionData(TFtpClient& client);
  bool NextFile(TqvFTPthread& worker, TFtpClient& client, int& mode, bool& binary);
  void CountSent();
  void CountReceived();
  // timeUp: the job was stopped at kMaxJobMs.
  void ReportJob(TqvFTPthread& worker, const std::string& error, int code, bool timeUp = false);
  void Report(const std::string& error, int code);
  void JoinEnded();

  TqvFtpJobDone onJobDone_;
  TqvFtpWarning onWarning_;
  TqvFtpLocalOpener localOpener_;
  bool disabled_ = false;
  bool uploadsDisabled_ = false;
  bool downloadsDisabled_ = false;
  std::unique_ptr<TqvFTPUnit> current_;
  TqvQueueTurns<std::unique_ptr<TqvFTPUnit>> waiting_;
  TqvQueueShares shares_;  // of waiting_
  TqvQueueBytes queuedBytes_{kMaxQueuedBytes};  // of waiting_ per owner, by HeldBytes(kStepBytes)
  int nextId_ = 0;
  std::unique_ptr<TqvFTPthread> worker_;
  std::vector<std::unique_ptr<TqvFTPthread>> ended_;  // reported, their threads finishing
  // The client and its loop: made by a worker, freed by the destructor after the last worker ended.
  std::mutex clientMutex_;
  bool closing_ = false;
  std::unique_ptr<EventLoop> clientLoop_;
  std::unique_ptr<TFtpClient> client_;
};

}  // namespace qv
