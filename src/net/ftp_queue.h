// TqvFTP: the central's FTP job queue. Bots queue jobs composed by their
// scripts (uploads, downloads, directory changes on one server); the queue runs
// one job at a time and reports each job's outcome to the central, which hands
// it to the bot. FTP, or its uploads or downloads only, can be switched off.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace qv {

class TqvFTPUnit;

// (owner, job id, error text, code, files received, files sent).
using TqvFtpJobDone = std::function<void(int owner, int jobId, const std::string& error, int code,
                                         int filesReceived, int filesSent)>;

class TqvFTP {
 public:
  TqvFTP();
  ~TqvFTP();
  TqvFTP(const TqvFTP&) = delete;
  TqvFTP& operator=(const TqvFTP&) = delete;

  // Queues a copy of the job for owner (the bot's number) and answers its id,
  // or 0 when no job was queued (no jobs are taken yet).
  int QueueJob(const TqvFTPUnit& job, int owner);
  // Starts the next job when none runs (not yet: nothing is queued).
  void Tick();
  void SetOnJobDone(TqvFtpJobDone callback) { onJobDone_ = std::move(callback); }

  void SetDisabled(bool disabled) { disabled_ = disabled; }
  void SetDownloadsDisabled(bool disabled) { downloadsDisabled_ = disabled; }
  void SetUploadsDisabled(bool disabled) { uploadsDisabled_ = disabled; }
  bool IsDisabled() const { return disabled_; }
  bool IsDownloadsDisabled() const { return downloadsDisabled_; }
  bool IsUploadsDisabled() const { return uploadsDisabled_; }

 private:
  TqvFtpJobDone onJobDone_;
  bool disabled_ = false;
  bool uploadsDisabled_ = false;
  bool downloadsDisabled_ = false;
};

}  // namespace qv
