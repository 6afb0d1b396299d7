#include "net/get_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "net/get_url_worker.h"
#include "platform/service/event_loop.h"

namespace qv {

// One queued download.
class TqvReqUrl {
 public:
  static constexpr int kAccessQueue = 3;  // the queue's settings decide
  int AccessMode = kAccessQueue;
  std::string Proxy;
  std::string Bypass;
  std::string Url;
  std::string File;
  std::string Tag;
  int Owner = 0;
  bool Judged = false;
  std::string Within;
  std::unique_ptr<TObject> Context;
};

namespace {

}  // namespace

void TqvGetURL::GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void TqvGetURL::GlobalCleanup() { curl_global_cleanup(); }

TqvGetURL::TqvGetURL() { GlobalInit(); }

TqvGetURL::~TqvGetURL() {
  // The workers' objects are freed here, on the queue's thread; the workers
  // report nothing more and end at their next check.
  for (auto& worker : workers_) {
    worker->Context.reset();
    worker->OnStarted = nullptr;
    worker->OnError = nullptr;
    worker->OnTerminate = nullptr;
    worker->Detach();
  }
  for (auto& worker : workers_) worker->Join();
  workers_.clear();
  JoinEnded();
  requests_.clear();
  queuedOf_.Clear();
  lastContext_.reset();
}

bool TqvGetURL::QueueRequest(const std::string& url, const std::string& file, std::unique_ptr<TObject>& context,
                             int owner, const std::string& tag, bool judged, const std::string& within) {
  if (!Refusal(url, file, owner).empty()) return false;
  queuedOf_.Add(owner);
  auto request = std::make_unique<TqvReqUrl>();
  request->Url = url;
  request->File = file;
  request->Tag = tag;
  request->Owner = owner;
  request->Judged = judged;
  request->Within = within;
  request->Context = std::move(context);
  requests_.push_back(std::move(request));
  return true;
}

std::string TqvGetURL::Refusal(const std::string& url, const std::string& file, int owner) const {
  if (disabled_) return "downloads are off";
  // Before the counts: a request too long is refused whatever the queue holds.
  if (!UrlLengthFits(url))
    return "a URL has at most " + IntToStr(static_cast<std::int64_t>(kMaxUrlLength)) + " characters";
  if (!PathLengthFits(file))
    return "a path has at most " + IntToStr(static_cast<std::int64_t>(kMaxPathLength)) + " characters";
  if (!queuedOf_.Fits(owner))
    return IntToStr(kMaxQueuedPerOwner) + " downloads of this bot wait already";
  if (RequestCount() >= kMaxQueued) return IntToStr(kMaxQueued) + " downloads wait already";
  return std::string();
}

int TqvGetURL::QueueCountOf(int owner) const {
  return queuedOf_.CountOf(owner);
}

void TqvGetURL::DropOwner(int owner) {
  queuedOf_.Drop(owner);
  requests_.erase(std::remove_if(requests_.begin(), requests_.end(),
                                 [owner](const auto& request) { return request->Owner == owner; }),
                  requests_.end());
  // Only this thread reads a worker's owner, in its reports.
  for (auto& worker : workers_)
    if (worker->Owner == owner) worker->Owner = 0;
}

void TqvGetURL::Tick() {
  JoinEnded();
  EventLoop* loop = EventLoop::Current();
  if (!loop) return;
  int room = std::clamp(maxWorkers_, 1, 16) - RunningCount();
  int n = std::min(room, RequestCount());
  for (int i = 0; i < n; ++i) {
    TqvReqUrl& request = *requests_[static_cast<size_t>(i)];
    auto worker = std::make_unique<TqvGetURLTh>();
    worker->Agent = agent_;
    worker->MaxBytes = maxBytes_;
    worker->TotalLimitMs = totalLimitMs_;
    worker->AccessMode = accessMode_;  // requests use the queue's settings
    if (accessMode_ == kAccessProxy) worker->Proxy = ProxyText();
    worker->Bypass = BypassText();
    worker->File = request.File;
    worker->Url = request.Url;
    worker->Tag = request.Tag;
    worker->Owner = request.Owner;
    worker->Context = std::move(request.Context);
    queuedOf_.Remove(request.Owner);
    if (request.Judged && OpenJudgedFile) {
      errno = EACCES;
      worker->Folder = OpenJudgedFile(request.Owner, request.File, worker->Entry);
    } else {
      const std::string folder = ExtractParentDir(request.File);
      worker->Folder = MakeFolderInside(request.Within.empty() ? folder : request.Within, folder);
      // A folder that leads out of the service's own is refused.
      if (!worker->Folder.IsOpen() && errno == EXDEV) errno = EACCES;
      worker->Entry = ExtractFileName(request.File);
    }
    worker->FolderError = worker->Folder.IsOpen() ? 0 : errno;
    worker->OnStarted = [this](TqvGetURLTh& w) { ReportStarted(w); };
    worker->OnError = [this](TqvGetURLTh& w) { ReportError(w); };
    worker->OnTerminate = [this](TqvGetURLTh& w) { ReportTermination(w); };
    requests_[static_cast<size_t>(i)].reset();
    workers_.push_back(std::move(worker));
    workers_.back()->Start(*loop);
  }
  if (n > 0) requests_.erase(requests_.begin(), requests_.begin() + n);
}

void TqvGetURL::SetLimits(std::int64_t maxBytes, std::int64_t totalLimitMs) {
  maxBytes_ = maxBytes;
  totalLimitMs_ = totalLimitMs;
}

void TqvGetURL::CopyLastFields(const TqvGetURLTh& worker) {
  lastUrl_ = worker.Url;
  lastFile_ = worker.File;
  lastByteCount_ = worker.BytesRead;
  lastTag_ = worker.Tag;
  lastOwner_ = worker.Owner;
}

void TqvGetURL::ReportStarted(TqvGetURLTh& worker) {
  CopyLastFields(worker);
  lastMessage_.clear();
  if (OnStarted) OnStarted(*this);
}

void TqvGetURL::ReportError(TqvGetURLTh& worker) {
  CopyLastFields(worker);
  lastMessage_ = worker.ErrorClassName + ": " + worker.ErrorMessage;
  if (OnError) OnError(*this);
}

void TqvGetURL::ReportTermination(TqvGetURLTh& worker) {
  CopyLastFields(worker);
  lastContext_ = std::move(worker.Context);
  lastMessage_ = worker.ErrorMessage;
  auto it = std::find_if(workers_.begin(), workers_.end(), [&](const auto& w) { return w.get() == &worker; });
  if (it != workers_.end()) {
    // Its thread returns from this report and ends; the next tick joins it.
    ended_.push_back(std::move(*it));
    workers_.erase(it);
  }
  // Whatever the hook does, a context it did not take is freed.
  struct FreeLeft {
    std::unique_ptr<TObject>& context;
    ~FreeLeft() { context.reset(); }
  } freeLeft{lastContext_};
  if (OnFinished) OnFinished(*this);
}

void TqvGetURL::JoinEnded() {
  for (auto& worker : ended_) worker->Join();
  ended_.clear();
}

std::unique_ptr<TObject> TqvGetURL::TakeContext() { return std::move(lastContext_); }

void TqvGetURL::SetHttpProxy(const std::string& host) { httpProxy_ = WithoutBlanks(host); }
void TqvGetURL::SetHttpsProxy(const std::string& host) { httpsProxy_ = WithoutBlanks(host); }
void TqvGetURL::SetFtpProxy(const std::string& host) { ftpProxy_ = WithoutBlanks(host); }
void TqvGetURL::SetGopherProxy(const std::string& host) { gopherProxy_ = WithoutBlanks(host); }
void TqvGetURL::SetOtherProxy(const std::string& host) { otherProxy_ = WithoutBlanks(host); }

std::string TqvGetURL::ProxyText() const {
  std::string text;
  auto add = [&text](bool use, const std::string& prefix, const std::string& host) {
    if (use && !host.empty()) text += prefix + host;
  };
  add(useHttp_, " http=http://", httpProxy_);
  add(useHttps_, " https=http://", httpsProxy_);
  add(useFtp_, " ftp=ftp://", ftpProxy_);
  add(useGopher_, " gopher=http://", gopherProxy_);
  add(useOther_, " ", otherProxy_);
  return Trim(text);
}

std::string TqvGetURL::BypassText() const { return useBypass_ ? bypass_ : std::string(); }

}  // namespace qv
