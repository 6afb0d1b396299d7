// TqvGetURL: the central's web download queue. Each request writes one URL's
// content into one file; when it ends, URL, file, byte count, message, the
// caller's tag and the caller's context object go back to the bot that asked.
// The proxy settings of the settings file decide how downloads go out, and
// downloads can be switched off as a whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/string_list.h"

namespace qv {

class TqvReqUrl;

class TqvGetURL {
 public:
  // Access modes.
  static constexpr int kAccessPreconfig = 0;  // the system's own settings
  static constexpr int kAccessDirect = 1;
  static constexpr int kAccessProxy = 2;      // through the proxies set here

  // No requests, no context, access mode 0, downloads enabled.
  TqvGetURL();
  ~TqvGetURL();
  TqvGetURL(const TqvGetURL&) = delete;
  TqvGetURL& operator=(const TqvGetURL&) = delete;

  // Reports to the owner; the last fields below describe the download reported.
  std::function<void(TqvGetURL&)> OnStarted;
  std::function<void(TqvGetURL&)> OnError;
  std::function<void(TqvGetURL&)> OnFinished;

  // Queues a download of url into file for owner (the asking bot's slot + 1;
  // 0 = none) under tag. The request takes the context object over (context is
  // left empty); with downloads disabled nothing is queued and context stays
  // the caller's.
  void QueueRequest(const std::string& url, const std::string& file, std::unique_ptr<TObject>& context,
                    int owner, const std::string& tag);
  // Starts waiting downloads (not yet: requests wait in the queue).
  void Tick();
  int RequestCount() const { return static_cast<int>(requests_.size()); }
  // Hands the last download's context object over; the queue forgets it.
  std::unique_ptr<TObject> TakeContext();

  const std::string& GetLastUrl() const { return lastUrl_; }
  const std::string& GetLastFile() const { return lastFile_; }
  std::int64_t GetLastByteCount() const { return lastByteCount_; }
  const std::string& GetLastTag() const { return lastTag_; }
  int GetLastOwner() const { return lastOwner_; }
  const std::string& GetLastMessage() const { return lastMessage_; }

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
  bool disabled_ = false;
};

}  // namespace qv
