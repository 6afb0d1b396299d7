/*
 * Moves each job from the waiting queue through one worker to its report. QueueJob enters a copy
 * in three books that must agree: the turns, the counts per owner and the bytes held; Tick and
 * DropOwner take it out of all three by the same measure. Tick makes the job current_ and starts a
 * worker, which draws its client, login data and steps through the methods below and ends with
 * ReportJob. The reported worker is parked in ended_ and joined at the next Tick or in the
 * destructor.
 */
#include "net/ftp_queue.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/numbers.h"
#include "net/ftp_sync_client.h"
#include "net/ftp_worker.h"
#include "net/host_name.h"
#include "platform/service/event_loop.h"

namespace qv {

TqvFTP::TqvFTP() = default;

TqvFTP::~TqvFTP() {
  {
    // Under the lock, ClientForWorker has either made the client, which is then told to stop, or
    // will see closing_ and give none. The lock must be released before Join, because the worker
    // may still need it to get that answer.
    std::lock_guard<std::mutex> lock(clientMutex_);
    closing_ = true;
    if (client_) client_->Terminate();
  }
  if (worker_) {
    worker_->Detach();
    worker_->Join();
    worker_.reset();
  }
  JoinEnded();
  // No thread uses the client or its loop any more.
  client_.reset();
  // The loop goes last, as the client was made to run on it.
  clientLoop_.reset();
}

int TqvFTP::QueueCountOf(int owner) const {
  return shares_.CountOf(owner);
}

bool TqvFTP::FitsShareOf(const TqvFTPUnit& job, int owner) const {
  return queuedBytes_.FitsShare(owner, job.HeldBytes(kStepBytes), waiting_.Empty());
}

// A running job left the books when Tick popped it, so only its owner changes here. The waiting
// ones come back from Drop so that the bytes of each can be taken off.
void TqvFTP::DropOwner(int owner) {
  if (current_ && current_->OwnerBot == owner) current_->OwnerBot = kNoOwner;
  for (const auto& job : waiting_.Drop(owner)) queuedBytes_.Remove(owner, job->HeldBytes(kStepBytes));
  shares_.Drop(owner);
}

// The bounds themselves still fit: a user of 1024 bytes passes, one of 1025 gives "its user has
// more than 1024 characters".
std::string TqvFTP::OversizedLoginReason(const TqvFTPUnit& job) {
  const auto over = [](const char* field, std::size_t bound) {
    return std::string("its ") + field + " has more than " + IntToStr(static_cast<std::int64_t>(bound)) +
           " characters";
  };
  if (!HostNameLengthFits(job.Host)) return over("host", kMaxHostNameLength);
  if (job.User.size() > kMaxLoginBytes) return over("user", kMaxLoginBytes);
  if (job.Password.size() > kMaxLoginBytes) return over("password", kMaxLoginBytes);
  return std::string();
}

// The first reason found wins, from the job's own fields to the owner's share and then the whole
// queue. With 999 jobs waiting one more is taken; with 1000 it is refused. The name serves only
// the text, which is why QueueJob can pass an empty one.
std::string TqvFTP::Refusal(const TqvFTPUnit& job, int owner, const std::string& ownerName) const {
  if (std::string oversized = OversizedLoginReason(job); !oversized.empty()) return oversized;
  if (!shares_.Fits(owner)) return IntToStr(kMaxQueuedPerOwner) + " jobs of this bot wait already";
  if (QueueCount() >= kMaxQueued) return IntToStr(kMaxQueued) + " jobs wait already";
  // Judged before the copy is made, on what the copy may hold at most (the
  // steps switched off only leave it): a refused job costs no copy.
  if (!FitsShareOf(job, owner))
    return "the jobs of bot " + ownerName + " waiting would hold more than " +
           IntToStr(static_cast<std::int64_t>(kMaxQueuedBytesPerOwner)) + " bytes";
  if (!queuedBytes_.Fits(job.HeldBytes(kStepBytes), waiting_.Empty()))
    return "the jobs waiting would hold more than " + IntToStr(static_cast<std::int64_t>(kMaxQueuedBytes)) + " bytes";
  return std::string();
}

int TqvFTP::QueueJob(const TqvFTPUnit& job, int owner) {
  if (!Refusal(job, owner, std::string()).empty()) return 0;
  auto copy = std::make_unique<TqvFTPUnit>();
  copy->Assign(job);
  copy->FilesSent = 0;
  copy->FilesReceived = 0;
  if (uploadsDisabled_ || disabled_) copy->RemoveUploads();
  if (downloadsDisabled_ || disabled_) copy->RemoveDownloads();
  copy->OwnerBot = owner;
  // After 2147483647 comes 1, so an id is never 0, the answer for a refused job.
  nextId_ = nextId_ == std::numeric_limits<std::int32_t>::max() ? 1 : nextId_ + 1;
  copy->Id = nextId_;
  // Measured after the switched-off steps are gone, since Tick and DropOwner subtract what the
  // copy holds then, and before the move below empties the pointer.
  queuedBytes_.Add(owner, copy->HeldBytes(kStepBytes));
  waiting_.Push(owner, std::move(copy));
  shares_.Add(owner);
  return nextId_;
}

// Starts at most one job per call. While a worker runs, or while FTP is on and this thread has no
// loop, the books stay untouched and the jobs keep their turns.
void TqvFTP::Tick() {
  JoinEnded();
  if (worker_ || waiting_.Empty()) return;
  EventLoop* loop = EventLoop::Current();
  if (!disabled_ && !loop) return;
  int owner = kNoOwner;
  current_ = waiting_.Pop(owner);
  shares_.Remove(owner);
  queuedBytes_.Remove(owner, current_->HeldBytes(kStepBytes));
  // A switched-off queue drains one job per tick, each reported with code -1 and without a worker,
  // so no loop is needed.
  if (disabled_) {
    Report("FTP Client is disabled", -1);
    return;
  }
  worker_ = std::make_unique<TqvFTPthread>(*this, *loop);
  worker_->Start();
}

void TqvFTP::JoinEnded() {
  // A reported worker only returns from its report and ends.
  for (auto& worker : ended_) worker->Join();
  // Destroyed only after the joins above, so no thread outlives its object.
  ended_.clear();
}

// The client and loop are kept from job to job. The pointer stays valid after the lock is released
// because the destructor joins the workers before it frees the client.
TFtpClient* TqvFTP::ClientForWorker(std::string& error) {
  std::lock_guard<std::mutex> lock(clientMutex_);
  if (closing_) return nullptr;
  try {
    if (!clientLoop_) clientLoop_ = std::make_unique<EventLoop>();
    // Repeated for each job, because every job has a new worker thread and the loop was last bound
    // to the one before.
    clientLoop_->BindToCurrentThread();
    if (!client_) {
      // Set up fully before it is stored: if something throws here, client_ stays empty and the
      // next job tries again.
      auto client = std::make_unique<TFtpClient>();
      client->MultiThreaded = true;
      client->Timeout = kClientTimeout;
      client_ = std::move(client);
    }
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
  return client_.get();
}

void TqvFTP::SetConnectionData(TFtpClient& client) {
  if (!current_) return;
  current_->FilesSent = 0;
  current_->FilesReceived = 0;
  client.HostName = current_->Host;
  client.SetPort(current_->GetPortText());
  client.UserName = current_->User;
  client.PassWord = current_->Password;
  client.HostDirName = current_->RemoteDir;
  client.SetPassive(current_->Passive);
}

// Each call hands out one step and moves the worker's index past it; false means that no steps are
// left. A folder change sets only the remote folder.
bool TqvFTP::NextFile(TqvFTPthread& worker, TFtpClient& client, int& mode, bool& binary) {
  if (!current_ || worker.NextFileIndex < 0 ||
      worker.NextFileIndex >= static_cast<int>(current_->Files.size()))
    return false;
  const TqvFTPFile& file = *current_->Files[static_cast<size_t>(worker.NextFileIndex++)];
  mode = file.Mode;
  binary = file.Binary;
  if (mode == TqvFTPFile::kChangeDir) {
    client.HostDirName = file.RemoteName;
  } else if (mode == TqvFTPFile::kUpload || mode == TqvFTPFile::kDownload) {
    // A refused file is still a step: the closed folder is handed on and the answer is true.
    if (localOpener_) {
      std::string name;
      TqvFolderHandle folder = localOpener_(current_->OwnerBot, file.LocalName, name);
      client.SetLocalFileIn(std::move(folder), name, file.LocalName);
    } else {
      client.SetLocalFileName(file.LocalName);
    }
    client.HostFileName = file.RemoteName;
  }
  return true;
}

void TqvFTP::CountSent() {
  if (current_) ++current_->FilesSent;
}

void TqvFTP::CountReceived() {
  if (current_) ++current_->FilesReceived;
}

// Emptying worker_ lets Tick go on, while the object lives on in ended_ because its thread is
// still inside this call. The warning precedes the report, and both read current_, which stays in
// place until the next job is popped.
void TqvFTP::ReportJob(TqvFTPthread& worker, const std::string& error, int code, bool timeUp) {
  // The next job may start at the next tick: this worker only returns and ends.
  if (worker_.get() == &worker) ended_.push_back(std::move(worker_));
  if (timeUp && current_ && onWarning_) {
    try {
      onWarning_(current_->OwnerBot, "FTP job " + IntToStr(current_->Id) + " on " + current_->Host + ":" +
                                         current_->GetPortText() + " did not end within " +
                                         IntToStr(kMaxJobMs / 1000) + " seconds and was stopped (" +
                                         IntToStr(current_->FilesReceived) + " files received, " +
                                         IntToStr(current_->FilesSent) + " sent)");
    } catch (...) {
      // As with the report: the owner's failure must not stop the queue.
    }
  }
  Report(error, code);
}

void TqvFTP::Report(const std::string& error, int code) {
  if (!current_ || !onJobDone_) return;
  const int owner = current_->OwnerBot;
  const int id = current_->Id;
  const int received = current_->FilesReceived;
  const int sent = current_->FilesSent;
  try {
    onJobDone_(owner, id, error, code, received, sent);
  } catch (...) {
    // The owner's failure must not stop the queue, nor leave the round.
  }
}

}  // namespace qv
