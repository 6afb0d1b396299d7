#include "net/get_url.h"

#include "core/text.h"

namespace qv {

// One queued download.
class TqvReqUrl {
 public:
  std::string Url;
  std::string File;
  std::string Tag;
  int Owner = 0;
  std::unique_ptr<TObject> Context;
};

namespace {

std::string WithoutBlanks(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (!IsBlankChar(c)) out.push_back(c);
  }
  return out;
}

}  // namespace

TqvGetURL::TqvGetURL() = default;

TqvGetURL::~TqvGetURL() = default;

void TqvGetURL::QueueRequest(const std::string& url, const std::string& file, std::unique_ptr<TObject>& context,
                             int owner, const std::string& tag) {
  if (disabled_) return;
  auto request = std::make_unique<TqvReqUrl>();
  request->Url = url;
  request->File = file;
  request->Tag = tag;
  request->Owner = owner;
  request->Context = std::move(context);
  requests_.push_back(std::move(request));
}

void TqvGetURL::Tick() {
  // Downloading comes with the workers; until then requests wait.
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
