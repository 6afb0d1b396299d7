/*
 * Runs one download on a thread of its own and tells the queue how it went. Execute wraps
 * Download, which drives libcurl through one Perform per hop and follows redirects itself, so that
 * each new address passes the same scheme check and proxy choice. During a hop the library calls
 * back into OnHeader, OnData and GoOn; these stop a transfer by their return value and leave the
 * reason in flags, the Hop or fileError_. Download turns that reason into an exception once the
 * loop has ended, and Execute reports it through the event loop. The target file is committed only
 * after the whole transfer succeeded.
 */
#include "net/get_url_worker.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>

#include "core/clock.h"
#include "core/exceptions.h"
#include "core/file_io.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "net/get_url.h"
#include "net/proxy_choice.h"

namespace qv {

namespace {

// Codes of the platform's download errors, as callers and scripts know them.
constexpr int kErrTimeout = 12002;
constexpr int kErrExtended = 12003;
constexpr int kErrInternal = 12004;
constexpr int kErrInvalidUrl = 12005;
constexpr int kErrUnknownScheme = 12006;
constexpr int kErrNameNotResolved = 12007;
constexpr int kErrCancelled = 12017;
constexpr int kErrCannotConnect = 12029;
constexpr int kErrConnectionAborted = 12030;
constexpr int kErrConnectionReset = 12031;
constexpr int kErrInvalidCa = 12045;
constexpr int kErrRedirectFailed = 12156;
constexpr int kErrSecureChannel = 12157;
constexpr int kErrInvalidParameter = 87;
// Our own: a body over the size limit.
constexpr int kErrTooLarge = 12004;

// A code not listed gives an empty text. kErrTooLarge has the same number as kErrInternal and so
// no case here; Fail supplies its words.
const char* CodeText(int code) {
  switch (code) {
    case kErrTimeout: return "The operation timed out";
    case kErrExtended: return "An extended error was returned from the server";
    case kErrInternal: return "An internal error occurred";
    case kErrInvalidUrl: return "The URL is invalid";
    case kErrUnknownScheme: return "The URL does not use a recognized protocol";
    case kErrNameNotResolved: return "The server name or address could not be resolved";
    case kErrCancelled: return "The operation was cancelled";
    case kErrCannotConnect: return "A connection with the server could not be established";
    case kErrConnectionAborted: return "The connection with the server was terminated abnormally";
    case kErrConnectionReset: return "The connection with the server was reset";
    case kErrInvalidCa: return "The certificate authority is invalid or incorrect";
    case kErrRedirectFailed: return "The redirection failed";
    case kErrSecureChannel: return "An error occurred in the secure channel support";
    case kErrInvalidParameter: return "The parameter is incorrect";
    default: return "";
  }
}

// The code a transfer result stands for.
int CodeOf(CURLcode rc) {
  // A transfer stopped by OnHeader or OnData returning 0 would end in the default case, so
  // Download looks at the flags and fileError_ before it asks here.
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL: return kErrUnknownScheme;
    case CURLE_URL_MALFORMAT: return kErrInvalidUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: return kErrNameNotResolved;
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY: return kErrCannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return kErrTimeout;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR: return kErrConnectionAborted;
    case CURLE_SEND_ERROR: return kErrConnectionReset;
    case CURLE_SSL_CONNECT_ERROR: return kErrSecureChannel;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return kErrInvalidCa;
    case CURLE_TOO_MANY_REDIRECTS: return kErrRedirectFailed;
    // Refusals by the server itself: as an extended error, ErrorText can show the server's last
    // reply instead of the general text.
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_CANT_GET_HOST: return kErrExtended;
    default: return kErrInternal;
  }
}

// "<code> <text>": the server's reply instead of the text for an extended
// error that has one; line breaks become blanks.
std::string ErrorText(int code, const std::string& response, const std::string& ownText = "") {
  std::string text = ownText.empty() ? CodeText(code) : ownText;
  if (code == kErrExtended && !response.empty()) text = response;
  if (text.size() > 256) text.resize(256);
  // The pair "\r\n" goes first so that it becomes one blank, not two. With code 12003 and the
  // reply "550 No such file" the result is "12003 550 No such file".
  text = ReplaceAll(ReplaceAll(ReplaceAll(text, "\r\n", " "), "\r", " "), "\n", " ");
  return IntToStr(code) + " " + text;
}

// Any other 3xx status, such as 304, is not followed and counts as a failed status in OnHeader.
bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The parts of a URL we decide on; false when it does not parse.
struct UrlParts {
  std::string Scheme;  // lower case
  std::string Host;
  std::string Text;    // the URL as the library will use it
};

bool ParseUrl(const std::string& url, UrlParts& parts, const std::string& base = "") {
  CURLU* u = curl_url();
  if (!u) return false;
  bool ok = true;
  if (!base.empty()) ok = curl_url_set(u, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  ok = ok && curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  char* scheme = nullptr;
  char* host = nullptr;
  char* full = nullptr;
  ok = ok && curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
  ok = ok && curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK;
  if (ok) {
    parts.Scheme = LowerCase(scheme);
    parts.Text = full;
    // A file: URL has no host; that is decided by its scheme.
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) parts.Host = host;
  }
  // The library allocated these strings, so they go back through its own free, which accepts null
  // for the parts that were not fetched.
  curl_free(scheme);
  curl_free(host);
  curl_free(full);
  curl_url_cleanup(u);
  return ok;
}

// A scheme is the letters (digits, "+", "-", ".") before the first ":".
bool HasScheme(const std::string& url) {
  // Only picks the error code when parsing failed: "example.com/x" has no scheme, while a broken
  // "http:" address is an invalid URL. The first character must be a letter.
  std::string t = Trim(url);
  size_t colon = t.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    char c = t[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' ||
                                                                          c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

// Compares exactly, so it needs the lower-case scheme ParseUrl delivers.
bool IsAllowedScheme(const std::string& scheme) { return scheme == "http" || scheme == "https" || scheme == "ftp"; }

}  // namespace

// The library's entry points, forwarding to the worker.
struct GetUrlCallbacks {
  // A return value other than the byte count makes the library end the transfer, as does a
  // non-zero one from Progress. All three run on the worker's thread, inside Perform.
  static size_t Header(char* data, size_t size, size_t count, void* self) {
    return static_cast<TqvGetURLTh*>(self)->OnHeader(data, size * count);
  }
  static size_t Data(char* data, size_t size, size_t count, void* self) {
    return static_cast<TqvGetURLTh*>(self)->OnData(data, size * count);
  }
  static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<TqvGetURLTh*>(self)->GoOn() ? 0 : 1;
  }
};

// What one request-and-answer of a download gave.
struct TqvGetURLTh::Hop {
  // Starts from the URL's scheme and is switched on by a first "HTTP/" line, when a proxy answers
  // for an ftp URL.
  bool Http = false;
  int Status = 0;
  std::string StatusLine;
  std::string Location;
  std::string RedirectTo;  // a redirect we follow ourselves
  // The final status was neither 2xx nor a redirect with a Location.
  bool StatusFailed = false;
  std::string LastReply;  // the server's last reply line (FTP)
};

TqvGetURLTh::TqvGetURLTh() = default;

// Destroying a std::thread that is still joinable ends the program, so it is joined here; Detach
// comes first so that the join does not wait for the transfer's time limits.
TqvGetURLTh::~TqvGetURLTh() {
  if (thread_.joinable()) {
    Detach();
    thread_.join();
  }
}

// loop_ and ticket_ must be set before the thread exists, since Execute reports at once and reads
// both. The loop is kept as a plain pointer and must outlive its use here.
void TqvGetURLTh::Start(EventLoop& loop) {
  loop_ = &loop;
  ticket_ = std::make_shared<EventLoop::HandOverTicket>();
  thread_ = std::thread([this] { Execute(); });
}

// The flag is set before the wake-up, so the woken Perform finds it in GoOn. The mutex keeps the
// thread from freeing multi_ while it is being woken.
void TqvGetURLTh::Detach() {
  detached_ = true;
  if (loop_) loop_->CancelHandOvers(ticket_);
  std::lock_guard<std::mutex> lock(multiMutex_);
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void TqvGetURLTh::Join() {
  if (thread_.joinable()) thread_.join();
}

// The hook is looked up when the loop runs the report, not when it is handed over; an empty one
// does nothing. The lambda holds a bare this, which is why Detach cancels by ticket.
bool TqvGetURLTh::Report(std::function<void(TqvGetURLTh&)> TqvGetURLTh::*hook) {
  if (detached_ || !loop_) return false;
  return loop_->HandOver(
      [this, hook] {
        if (this->*hook) (this->*hook)(*this);
      },
      ticket_);
}

// An exception leaving a thread's function would end the program, so a failure becomes an error
// report here. OnTerminate is handed over last, after success and failure alike.
void TqvGetURLTh::Execute() {
  LastError = 0;
  Report(&TqvGetURLTh::OnStarted);
  try {
    Download();
  } catch (const std::exception& e) {
    ErrorClassName = ExceptionClassName(e);
    ErrorMessage = e.what();
    Report(&TqvGetURLTh::OnError);
    toldToEnd_ = true;
  }
  Report(&TqvGetURLTh::OnTerminate);
}

// Always throws. With MaxBytes at 1000 and tooLarge_ set, the message is "12004 The download is
// larger than 1000 bytes - InternetReadFile failed"; without the flag, 12004 reads as an internal
// error.
void TqvGetURLTh::Fail(int code, const std::string& response, const char* stage) {
  LastError = code;
  std::string own;
  if (code == kErrTooLarge && tooLarge_) own = "The download is larger than " + IntToStr(MaxBytes) + " bytes";
  if (code == kErrTimeout && overTime_)
    own = "The download did not end within " + IntToStr(TotalLimitMs / 60000) + " minutes";
  throw EqvGetURLError(ErrorText(code, response, own) + " - " + stage + " failed");
}

// Besides answering, it records why the transfer must stop; Download reads aborted_ and timedOut_
// afterwards to choose the error.
bool TqvGetURLTh::GoOn() {
  if (detached_ || toldToEnd_) {
    aborted_ = true;
    return false;
  }
  const std::int64_t now = CurrentClock().TickMs();
  // The overall limit first: a trickle that resets the idle limit never passes it.
  if (now - startedMs_ >= TotalLimitMs) {
    overTime_ = timedOut_ = true;
    return false;
  }
  // Each header line, each data block and each new hop restarts this count, while startedMs_ is
  // set once for all hops together.
  if (now - lastActivityMs_ >= TqvGetURL::kIdleLimitMs) {
    timedOut_ = true;
    return false;
  }
  return true;
}

void TqvGetURLTh::Touch() { lastActivityMs_ = CurrentClock().TickMs(); }

// Keeps the exception instead of throwing it, because it also runs inside the library's callbacks,
// and C code must not be unwound; Download rethrows it. The file is opened by Entry below the
// folder's descriptor; the path in File serves only the message.
bool TqvGetURLTh::OpenTarget() {
  if (!Folder.IsOpen()) {
    fileError_ = std::make_exception_ptr(
        EFCreateError("Cannot create file \"" + File + "\". " + WriteFailureText(File, FolderError)));
    return false;
  }
  if (target_.OpenAt(Folder.Fd(), Entry)) {
    opened_ = true;
    return true;
  }
  fileError_ = std::make_exception_ptr(
      EFCreateError("Cannot create file \"" + File + "\". " + WriteFailureText(File, target_.Error())));
  return false;
}

size_t TqvGetURLTh::OnHeader(const char* data, size_t size) {
  Touch();
  Hop& hop = *hop_;
  std::string line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // An ftp URL through an HTTP proxy is answered in HTTP: its status counts,
  // or the proxy's error page would be kept as the file.
  if (!hop.Http && StartsStr("HTTP/", line)) hop.Http = true;
  // Plain FTP replies have no status to judge; the last one that is not empty is kept for the
  // error text.
  if (!hop.Http) {
    if (!line.empty()) hop.LastReply = line.substr(0, 512);
    return size;
  }
  if (StartsStr("HTTP/", line)) {
    hop.StatusLine = line.substr(0, 512);
    // The search starts at the first blank so that the version's digits are not taken: "HTTP/1.1
    // 404 Not Found" gives 404.
    hop.Status = ExtractFirstInteger(line.substr(line.find(' ') == std::string::npos ? line.size() : line.find(' ')));
    // A status line begins a new header block, so a Location from an earlier block must not count.
    hop.Location.clear();
    return size;
  }
  if (StartsText("Location:", line)) {
    hop.Location = Trim(line.substr(9));
    return size;
  }
  if (!line.empty()) return size;
  // The end of a header block.
  if (hop.Status >= 100 && hop.Status < 200) return size;
  // A redirect status without a Location is not caught here and fails as a status below.
  if (IsRedirectStatus(hop.Status) && !hop.Location.empty()) {
    hop.RedirectTo = hop.Location;
    return 0;  // ends this answer; the next request follows it
  }
  if (hop.Status < 200 || hop.Status > 299) {
    hop.StatusFailed = true;
    return 0;
  }
  // The target is opened only for a 2xx answer, so an error page or a redirect never touches the
  // file.
  return opened_ || OpenTarget() ? size : 0;
}

size_t TqvGetURLTh::OnData(const char* data, size_t size) {
  Touch();
  if (!opened_) {
    // An HTTP body comes only after the header block opened the target.
    if (hop_->Http || !OpenTarget()) return 0;
  }
  // Checked before writing: a body of exactly MaxBytes passes, one byte more ends the transfer.
  // This also covers bodies whose size was not announced.
  if (BytesRead + static_cast<std::int64_t>(size) > MaxBytes) {
    tooLarge_ = true;
    return 0;
  }
  BytesRead += static_cast<std::int64_t>(size);
  if (!target_.Write(data, size)) {
    fileError_ = std::make_exception_ptr(
        EInOutError("Cannot write file \"" + File + "\". " + WriteFailureText(File, target_.Error())));
    return 0;
  }
  return size;
}

// Runs one hop to its end and returns a CURLcode as int. hop_ points at the caller's Hop while the
// callbacks may run.
int TqvGetURLTh::Perform(void* handle, Hop& hop) {
  CURL* easy = static_cast<CURL*>(handle);
  CURLM* multi = static_cast<CURLM*>(multi_);
  hop_ = &hop;
  Touch();
  CURLcode result = CURLE_OK;
  bool done = false;
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  while (!done) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done) break;
    // Nothing runs any more, yet no completion message came: without this exit the loop would go
    // on until a time limit.
    if (running == 0) {
      result = CURLE_FAILED_INIT;
      break;
    }
    // The same check as the library's progress calls, so an abort never
    // waits for the library to call back.
    if (!GoOn()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    // Waits at most 200 ms, so GoOn is asked several times a second even on a silent connection;
    // Detach's wake-up ends the wait sooner.
    curl_multi_poll(multi, nullptr, 0, 200, nullptr);
  }
  // Also cuts off a transfer left unfinished by a break, and frees the easy handle to be added
  // again for the next hop.
  curl_multi_remove_handle(multi, easy);
  hop_ = nullptr;
  return result;
}

void TqvGetURLTh::Download() {
  startedMs_ = CurrentClock().TickMs();
  // The file's folder was made and opened by the queue; making it again by
  // name here would follow a folder swapped for a link since.

  struct Handles {
    // The destructor runs on every way out, exceptions included, so no failure below needs
    // clean-up of its own.
    CURL* easy = nullptr;
    TqvGetURLTh* owner;
    ~Handles() {
      owner->target_.Abort();  // an unfinished file never replaces the old one
      std::lock_guard<std::mutex> lock(owner->multiMutex_);
      if (owner->multi_) curl_multi_cleanup(static_cast<CURLM*>(owner->multi_));
      // Null tells a later Detach that there is nothing left to wake.
      owner->multi_ = nullptr;
      if (easy) curl_easy_cleanup(easy);
    }
  } handles{nullptr, this};

  handles.easy = curl_easy_init();
  {
    std::lock_guard<std::mutex> lock(multiMutex_);
    multi_ = curl_multi_init();
  }
  if (!handles.easy || !multi_) Fail(kErrInternal, "", "InternetOpen");
  // A Detach that came before multi_ was set had nothing to wake; its flag is noticed here, before
  // any connection is made.
  if (detached_) Fail(kErrCancelled, "", "InternetOpen");
  CURL* easy = handles.easy;
  curl_easy_setopt(easy, CURLOPT_USERAGENT, Agent.c_str());
  // Keeps the library from using signals for its timeouts, which does not suit a program with
  // several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // An abort must not wait for a name look-up still running.
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // each hop is checked here
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 60L);
  // Otherwise a proxy's "200" to the CONNECT request would reach OnHeader and open the target
  // before the server itself had answered.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Lets the library refuse at once when the server announces a larger size; OnData counts the
  // bytes that really come.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxBytes));
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &GetUrlCallbacks::Header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &GetUrlCallbacks::Data);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &GetUrlCallbacks::Progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  // The progress callback is off by default; this turns it on.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

  std::string url = Trim(Url);
  std::string previous;
  Hop hop;
  CURLcode rc = CURLE_OK;
  // The first request runs with redirects at 0, so with a limit of 10 up to eleven requests are
  // made, and a redirect in the eleventh answer fails.
  for (int redirects = 0;; ++redirects) {
    UrlParts parts;
    if (!ParseUrl(url, parts, previous)) {
      Fail(previous.empty() && !HasScheme(url) ? kErrUnknownScheme : kErrInvalidUrl, "", "InternetOpenURL");
    }
    // Only web and file-transfer servers: never a local file or another service.
    if (!IsAllowedScheme(parts.Scheme)) Fail(kErrUnknownScheme, "", "InternetOpenURL");
    // Chosen anew for each hop, since a redirect may change scheme and host and with them the
    // proxy or the bypass.
    TqvProxyChoice way = ChooseProxy(AccessMode, Proxy, Bypass, parts.Scheme, parts.Host);
    if (!way.Problem.empty()) {
      LastError = kErrInvalidParameter;
      throw EqvGetURLError(ErrorText(kErrInvalidParameter, "", way.Problem) + " - InternetOpen failed");
    }
    if (way.SystemDefault) {
      // Null puts the library's default back, which takes proxies from the environment variables.
      curl_easy_setopt(easy, CURLOPT_PROXY, nullptr);
      curl_easy_setopt(easy, CURLOPT_NOPROXY, nullptr);
    } else {
      // An empty proxy means direct, whatever the environment says.
      curl_easy_setopt(easy, CURLOPT_PROXY, way.Proxy.c_str());
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    }
    curl_easy_setopt(easy, CURLOPT_URL, parts.Text.c_str());
    hop = Hop();
    hop.Http = parts.Scheme == "http" || parts.Scheme == "https";
    rc = static_cast<CURLcode>(Perform(easy, hop));
    // OnHeader ended a redirected answer on purpose, so rc holds an error here that does not count
    // while RedirectTo is set.
    if (hop.RedirectTo.empty() || aborted_ || timedOut_) break;
    if (redirects >= TqvGetURL::kMaxRedirects) Fail(kErrRedirectFailed, "", "InternetOpenURL");
    // The base for a relative Location in the next pass.
    previous = parts.Text;
    url = hop.RedirectTo;
  }

  // Causes noted by the callbacks come before rc, which would show only that a callback stopped
  // the transfer.
  if (fileError_) std::rethrow_exception(fileError_);
  const char* stage = opened_ ? "InternetReadFile" : "InternetOpenURL";
  if (aborted_) Fail(kErrCancelled, "", stage);
  if (timedOut_) Fail(kErrTimeout, "", stage);
  if (tooLarge_ || rc == CURLE_FILESIZE_EXCEEDED) {
    // When the library refused by the announced size, OnData never set the flag, and Fail needs it
    // for the size text.
    tooLarge_ = true;
    Fail(kErrTooLarge, "", stage);
  }
  if (hop.StatusFailed) Fail(kErrExtended, hop.StatusLine, "InternetOpenURL");
  if (rc != CURLE_OK) Fail(CodeOf(rc), hop.LastReply, stage);
  // Catches an HTTP transfer that ended without error but also without a 2xx status, such as one
  // whose status is still 0.
  if (hop.Http && hop.Status / 100 != 2) Fail(kErrExtended, hop.StatusLine, "InternetOpenURL");
  // An empty body opens the target only now.
  if (!opened_ && !OpenTarget()) std::rethrow_exception(fileError_);
  // Reached only with the body complete. If it fails, the exception still passes through the Abort
  // in Handles.
  if (!target_.Commit()) {
    throw EInOutError("Cannot replace file \"" + File + "\". " + WriteFailureText(File, target_.Error()));
  }
}

}  // namespace qv
