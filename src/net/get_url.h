// TqvGetURL: the central's web download queue. Each request writes one URL's
// content into one file; when it ends, URL, file, byte count, message, the
// caller's tag and the caller's context object go back to the bot that asked.
// The proxy settings of the settings file decide how downloads go out, and
// downloads can be switched off as a whole.
//
// Downloads run one at a time on a worker thread of their own (TqvGetURLTh).
// Its reports are handed over to the thread that ticks the queue and run there
// between rounds, so the queue's lists and last fields are only ever touched
// by that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/folder_walk.h"
#include "core/string_list.h"
#include "net/queue_shares.h"
#include "net/transfer_limits.h"

namespace qv {

class TqvReqUrl;
class TqvGetURLTh;

// A failure of the transfer itself (opening, connecting, reading).
QV_DECLARE_EXCEPTION(EqvGetURLError, Exception);

class TqvGetURL {
 public:
  // Access modes.
  static constexpr int kAccessPreconfig = 0;  // the system's own settings
  static constexpr int kAccessDirect = 1;
  static constexpr int kAccessProxy = 2;      // through the proxies set here

  // Limits of one download: the bytes of a body, the time without a byte
  // (connecting included) and the time in all, on the clock's steady count.
  // One that never finishes must not hold the worker, and every download
  // after it, for as long as its server likes.
  static constexpr std::int64_t kMaxBytes = kMaxDownloadBytes;
  static constexpr std::int64_t kIdleLimitMs = 60000;
  static constexpr std::int64_t kTotalLimitMs = kMaxTransferMs;
  // Redirects followed for one download.
  static constexpr int kMaxRedirects = 10;
  // Requests that may wait at once: scripts must not fill the memory.
  static constexpr int kMaxQueued = 1000;
  // Requests one owner may have waiting (its share).
  static constexpr int kMaxQueuedPerOwner = TqvQueueShares::kShare;

  // The transfer library's process-wide set-up: once, on the main thread
  // before any other thread starts (queues call it too, as a fallback for
  // programs that did not), and its clean-up when every queue is gone.
  static void GlobalInit();
  static void GlobalCleanup();

  // No requests, no context, access mode 0, downloads enabled.
  TqvGetURL();
  // Destroy: running workers lose their context objects and their reports,
  // their transfers are aborted and they are joined (within about a second);
  // queued requests and the last context are freed.
  ~TqvGetURL();
  TqvGetURL(const TqvGetURL&) = delete;
  TqvGetURL& operator=(const TqvGetURL&) = delete;

  // Reports to the owner; the last fields below describe the download reported.
  // They run on the queue's thread between rounds and must not throw.
  std::function<void(TqvGetURL&)> OnStarted;
  std::function<void(TqvGetURL&)> OnError;
  std::function<void(TqvGetURL&)> OnFinished;
  // For a request queued as judged: the open folder that is to hold its file,
  // judged for the owner where it really is now, with the file's entry there
  // in `name`; closed when refused. Asked as the download starts, on the
  // queue's thread; the download then writes only through that folder.
  // Without it the request is taken as one not judged.
  std::function<TqvFolderHandle(int owner, const std::string& file, std::string& name)> OpenJudgedFile;

  // Queues a download of url into file for owner (the asking bot's slot + 1;
  // 0 = none) under tag. The request takes the context object over (context is
  // left empty); with downloads disabled, a URL or file longer than its rule
  // allows (UrlLengthFits, PathLengthFits), kMaxQueued requests waiting, or
  // kMaxQueuedPerOwner of this owner's (Refusal tells which), nothing is
  // queued, context stays the caller's and the answer is false.
  // judged: the file passed the owner's access test, and is judged again as
  // opened when the download starts (OpenJudgedFile), so a folder or file of
  // the path swapped for a link while it waited cannot redirect it.
  // Otherwise the file lies in a folder of the service's own, `within` (the
  // file's folder when empty): the folders between are made and entered from
  // it by descriptor as the download starts, never through a link, and the
  // download writes only through the folder reached.
  bool QueueRequest(const std::string& url, const std::string& file, std::unique_ptr<TObject>& context,
                    int owner, const std::string& tag, bool judged = false,
                    const std::string& within = std::string());
  // Starts waiting downloads while fewer than the maximum run; the workers
  // hand their reports over to this thread's event loop (without one, requests
  // wait). Also collects the workers that have ended.
  void Tick();
  int RequestCount() const { return static_cast<int>(requests_.size()); }
  // Why QueueRequest refuses that request now, in words ("downloads are
  // off", "a URL has at most 8192 characters", ...); empty when it takes it.
  std::string Refusal(const std::string& url, const std::string& file, int owner) const;
  // The requests of that owner waiting (not those running).
  int QueueCountOf(int owner) const;
  // Forgets an owner gone away: its waiting requests are dropped with their
  // context objects, and those running report to owner 0 (none).
  void DropOwner(int owner);
  int RunningCount() const { return static_cast<int>(workers_.size()); }
  // Hands the last download's context object over; the queue forgets it.
  std::unique_ptr<TObject> TakeContext();

  const std::string& GetLastUrl() const { return lastUrl_; }
  const std::string& GetLastFile() const { return lastFile_; }
  std::int64_t GetLastByteCount() const { return lastByteCount_; }
  const std::string& GetLastTag() const { return lastTag_; }
  int GetLastOwner() const { return lastOwner_; }
  const std::string& GetLastMessage() const { return lastMessage_; }

  // The size and overall time limits of downloads started from now on
  // (kMaxBytes and kTotalLimitMs unless set; tests set smaller ones).
  void SetLimits(std::int64_t maxBytes, std::int64_t totalLimitMs);

  // ---- settings -------------------------------------------------------------------
  void SetAgent(const std::string& agent) { agent_ = agent; }
  const std::string& GetAgent() const { return agent_; }
  void SetAccessMode(int mode) { accessMode_ = mode; }
  int GetAccessMode() const { return accessMode_; }
  void SetDisabled(bool disabled) { disabled_ = disabled; }
  bool IsDisabled() const { return disabled_; }
  // Proxy hosts per protocol; every blank is removed.
  void SetHttpProxy(const std::string& host);
  void SetHttpsProxy(const std::string& host);
  void SetFtpProxy(const std::string& host);
  void SetGopherProxy(const std::string& host);
  void SetOtherProxy(const std::string& host);
  const std::string& GetHttpProxy() const { return httpProxy_; }
  const std::string& GetHttpsProxy() const { return httpsProxy_; }
  const std::string& GetFtpProxy() const { return ftpProxy_; }
  const std::string& GetGopherProxy() const { return gopherProxy_; }
  const std::string& GetOtherProxy() const { return otherProxy_; }
  // Which of the proxies take part.
  void SetUseHttp(bool use) { useHttp_ = use; }
  void SetUseHttps(bool use) { useHttps_ = use; }
  void SetUseFtp(bool use) { useFtp_ = use; }
  void SetUseGopher(bool use) { useGopher_ = use; }
  void SetUseOther(bool use) { useOther_ = use; }
  bool GetUseHttp() const { return useHttp_; }
  bool GetUseHttps() const { return useHttps_; }
  bool GetUseFtp() const { return useFtp_; }
  bool GetUseGopher() const { return useGopher_; }
  bool GetUseOther() const { return useOther_; }
  // The proxy bypass list and whether it takes part.
  void SetBypass(const std::string& bypass) { bypass_ = bypass; }
  const std::string& GetBypass() const { return bypass_; }
  void SetUseBypass(bool use) { useBypass_ = use; }
  bool GetUseBypass() const { return useBypass_; }

  // The proxies in use, as "http=http://host https=http://host ftp=ftp://host
  // gopher=http://host other", each only when used and set; trimmed.
  std::string ProxyText() const;
  // The bypass list when it is used, else empty.
  std::string BypassText() const;

 private:
  std::string agent_;
  int accessMode_ = kAccessPreconfig;
  std::string httpProxy_, httpsProxy_, ftpProxy_, gopherProxy_, otherProxy_;
  bool useHttp_ = false, useHttps_ = false, useFtp_ = false, useGopher_ = false, useOther_ = false;
  std::string bypass_;
  bool useBypass_ = false;
  std::string lastUrl_, lastFile_;
  std::int64_t lastByteCount_ = 0;
  std::string lastTag_;
  int lastOwner_ = 0;
  std::string lastMessage_;
  std::unique_ptr<TObject> lastContext_;
  std::vector<std::unique_ptr<TqvReqUrl>> requests_;  // oldest first
  TqvQueueShares queuedOf_;                            // requests_ per owner
  std::vector<std::unique_ptr<TqvGetURLTh>> workers_;  // running
  std::vector<std::unique_ptr<TqvGetURLTh>> ended_;    // reported, their threads finishing
  int maxWorkers_ = 1;
  std::int64_t maxBytes_ = kMaxBytes;
  std::int64_t totalLimitMs_ = kTotalLimitMs;
  bool disabled_ = false;

  void ReportStarted(TqvGetURLTh& worker);
  void ReportError(TqvGetURLTh& worker);
  void ReportTermination(TqvGetURLTh& worker);
  void CopyLastFields(const TqvGetURLTh& worker);
  void JoinEnded();
};

}  // namespace qv
