// The download queue against real servers on 127.0.0.1: the reports run on
// this thread's event loop as the service's do between rounds; deadlines
// are on the manual clock, waits for the network in real time.
#include <dirent.h>
#include <unistd.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include "core/clock.h"
#include "core/dates.h"
#include "core/folder_walk.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "net/get_url.h"
#include "net/net_peer.h"
#include "net/web_peers.h"
#include "platform/service/event_loop.h"
#include "support/temp_dir.h"
#include "support/tracked_object.h"

namespace qv {
namespace web_download_test {
namespace {

using qvtest::TempDir;
using qvtest::TinyProxy;
using qvtest::WebOrigin;

using qvtest::Tracked;

// A copy of what the queue tells about its latest report, taken inside the hook, since the same
// getters serve the next report too. context is kept only to compare addresses; the object belongs
// to kept_.
struct Report {
  std::string kind, url, file, tag, message;
  std::int64_t bytes = 0;
  int owner = 0;
  TObject* context = nullptr;
};

// Real time, independent of clock_: moving the manual clock by a minute neither shortens nor
// lengthens the waits of a test.
long long RealMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The fixed seed gives the same bytes on each run. They cover the whole range 0 to 255, so a
// transfer that treated the content as text would be noticed.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

class WebDownloadTest : public ::testing::Test {
 protected:
  // Direct access is the starting point, so a proxy in the environment plays no part until a test
  // changes the mode. The agent name is the one the tests look for in the origin's log.
  WebDownloadTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    downloads_ = std::make_unique<TqvGetURL>();
    downloads_->SetAgent("SrvcQvl2");
    downloads_->SetAccessMode(TqvGetURL::kAccessDirect);
    Hook(*downloads_);
  }

  // Only the finished hook takes the context over. Its address is recorded before the move into
  // kept_, which keeps the object alive to the end of the test, so the recorded pointer stays
  // valid and a Tracked counter stays at 0.
  void Hook(TqvGetURL& q) {
    q.OnStarted = [this](TqvGetURL& g) { Record("started", g, nullptr); };
    q.OnError = [this](TqvGetURL& g) { Record("error", g, nullptr); };
    q.OnFinished = [this](TqvGetURL& g) {
      std::unique_ptr<TObject> context = g.TakeContext();
      Record("finished", g, context.get());
      kept_.push_back(std::move(context));
    };
  }

  void Record(const std::string& kind, TqvGetURL& g, TObject* context) {
    reports_.push_back({kind, g.GetLastUrl(), g.GetLastFile(), g.GetLastTag(), g.GetLastMessage(),
                        g.GetLastByteCount(), g.GetLastOwner(), context});
  }

  // The context is handed on by reference. If the queue does not take it, it is freed when this
  // helper returns, so a test that wants to see a refusal calls QueueRequest itself.
  void Queue(const std::string& url, const std::string& file, const std::string& tag, int owner = 1,
             std::unique_ptr<TObject> context = nullptr) {
    downloads_->QueueRequest(url, file, context, owner, tag);
  }

  // Ticks the queue and runs the hand-overs, as rounds do, until the
  // condition holds; false after 20 s of real time.
  template <class Condition>
  bool RunUntil(Condition done, int timeoutMs = 20000) {
    // The condition is tested before the deadline and before the first tick, so one that already
    // holds returns true without starting anything. Both calls in the loop are needed: Tick starts
    // a waiting request, and Pump runs the reports on this thread.
    long long deadline = RealMs() + timeoutMs;
    while (!done()) {
      if (RealMs() > deadline) return false;
      downloads_->Tick();
      loop_.Pump(20);
    }
    return true;
  }

  int Count(const std::string& kind) const {
    int n = 0;
    for (const Report& r : reports_) n += r.kind == kind;
    return n;
  }
  // The first match counts, so a test that looks up several downloads needs a tag for each. The
  // pointer leads into reports_ and is good only until another report is added.
  const Report* Finished(const std::string& tag) const {
    for (const Report& r : reports_)
      if (r.kind == "finished" && r.tag == tag) return &r;
    return nullptr;
  }

  // Files of the folder whose names hold ".~": unfinished downloads.
  std::vector<std::string> TempFiles(const std::string& folder) const {
    // A folder that cannot be opened gives an empty list, so tests can ask before the download has
    // made the folder.
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name).find(".~") != std::string::npos) names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }

  ManualClock clock_;
  ScopedClock scope_;
  EventLoop loop_;
  TempDir dir_;
  std::vector<Report> reports_;
  std::vector<std::unique_ptr<TObject>> kept_;
  // Declared last and so destroyed first: the queue goes while the loop, the folder and the report
  // list its hooks write to still exist.
  std::unique_ptr<TqvGetURL> downloads_;
};

TEST_F(WebDownloadTest, DirectDownloadArrivesWholeAndReportsToItsOwner) {
  std::string content = RandomBytes(3 * 1024 * 1024, 7);
  dir_.Write("www/big.bin", content);
  WebOrigin origin(dir_.File("www"));
  ASSERT_TRUE(origin.Ready());
  int freed = 0;
  auto context = std::make_unique<Tracked>(&freed);
  // The address is taken now because the pointer is empty once moved into the queue.
  TObject* raw = context.get();
  std::string target = dir_.File("got/sub/big.bin");  // missing folders are made
  Queue(origin.Url("/files/big.bin"), target, "URL_AS", 3, std::move(context));
  ASSERT_TRUE(RunUntil([&] { return Count("finished") == 1; }));

  // Exactly two reports, started and finished, also means that no error was reported.
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[0].kind, "started");
  EXPECT_EQ(reports_[0].message, "");
  const Report& done = reports_[1];
  EXPECT_EQ(done.message, "");
  EXPECT_EQ(done.bytes, 3 * 1024 * 1024);
  EXPECT_EQ(done.tag, "URL_AS");
  EXPECT_EQ(done.owner, 3);
  EXPECT_EQ(done.url, origin.Url("/files/big.bin"));
  EXPECT_EQ(done.file, target);
  EXPECT_EQ(done.context, raw);
  EXPECT_EQ(freed, 0);  // taken by the hook, not freed behind its back
  EXPECT_TRUE(dir_.Read("got/sub/big.bin") == content);
  EXPECT_TRUE(TempFiles(dir_.File("got/sub")).empty());
  // "via=-" is the origin's mark for a request that came without a proxy, and the agent is the one
  // set in the fixture.
  EXPECT_NE(origin.Log().find("REQUEST /files/big.bin agent=SrvcQvl2 via=-"), std::string::npos);
  EXPECT_EQ(downloads_->RunningCount(), 0);
}

TEST_F(WebDownloadTest, AnEmptyBodyGivesAnEmptyFileAndAContextNotTakenIsFreed) {
  WebOrigin origin(dir_.Path());
  ASSERT_TRUE(origin.Ready());
  int freed = 0;
  // This hook replaces the fixture's and leaves the context alone, so the queue itself has to free
  // it once the report is done.
  downloads_->OnFinished = [this](TqvGetURL& g) { Record("finished", g, nullptr); };
  Queue(origin.Url("/empty"), dir_.File("empty.txt"), "e", 1, std::make_unique<Tracked>(&freed));
  ASSERT_TRUE(RunUntil([&] { return Count("finished") == 1; }));
  EXPECT_EQ(Finished("e")->message, "");
  EXPECT_EQ(Finished("e")->bytes, 0);
  EXPECT_TRUE(dir_.Exists("empty.txt"));
  EXPECT_EQ(dir_.Read("empty.txt"), "");
  EXPECT_EQ(freed, 1);
}

TEST_F(WebDownloadTest, TwoDownloadsQueuedInOneTickRunInTurn) {
  dir_.Write("www/a.txt", "first");
  dir_.Write("www/b.txt", "second");
  WebOrigin origin(dir_.File("www"));
  ASSERT_TRUE(origin.Ready());
  Queue(origin.Url("/files/a.txt"), dir_.File("a.txt"), "a");
  Queue(origin.Url("/files/b.txt"), dir_.File("b.txt"), "b");
  downloads_->Tick();
  // One tick moves a single request from waiting to running: of the two queued, one is running and
  // one is still counted as a request.
  EXPECT_EQ(downloads_->RunningCount(), 1);
  EXPECT_EQ(downloads_->RequestCount(), 1);
  ASSERT_TRUE(RunUntil([&] { return Count("finished") == 2; }));
  std::vector<std::string> order;
  for (const Report& r : reports_) order.push_back(r.kind + ":" + r.tag);
  // The second download is not even reported as started until the first has reported its end.
  EXPECT_EQ(order, (std::vector<std::string>{"started:a", "finished:a", "started:b", "finished:b"}));
  EXPECT_EQ(dir_.Read("a.txt"), "first");
  EXPECT_EQ(dir_.Read("b.txt"), "second");
  std::string log = origin.Log();
  EXPECT_LT(log.find("/files/a.txt"), log.find("/files/b.txt"));
}

TEST_F(WebDownloadTest, FailuresWriteNoFileAndLeaveAnEarlierOneAsItWas) {
  WebOrigin origin(dir_.Path());
  ASSERT_TRUE(origin.Ready());
  std::string closed = "http://127.0.0.1:" + std::to_string(qvtest::ClosedPort()) + "/x";
  struct Case {
    std::string tag, url, message;
  };
  // A message joins a code, a text and the step that failed. The "short" case breaks off inside
  // the body and names InternetReadFile; the others name InternetOpenURL.
  const std::vector<Case> cases = {
      {"404", origin.Url("/missing"), "12003 HTTP/1.1 404 Not Found - InternetOpenURL failed"},
      {"loop", origin.Url("/loop"), "12156 The redirection failed - InternetOpenURL failed"},
      {"file", "file:///etc/passwd", "12006 The URL does not use a recognized protocol - InternetOpenURL failed"},
      {"to-file", origin.Url("/to-file"),
       "12006 The URL does not use a recognized protocol - InternetOpenURL failed"},
      {"short", origin.Url("/short"),
       "12030 The connection with the server was terminated abnormally - InternetReadFile failed"},
      {"closed", closed, "12029 A connection with the server could not be established - InternetOpenURL failed"},
      {"huge", origin.Url("/huge"), "12004 The download is larger than 1073741824 bytes - InternetOpenURL failed"},
      {"no-scheme", "example.test/x", "12006 The URL does not use a recognized protocol - InternetOpenURL failed"},
  };
  for (const Case& c : cases) {
    // Each target exists beforehand with known content, so a failure that truncated, replaced or
    // removed it would show.
    dir_.Write("out/" + c.tag, "earlier");
    Queue(c.url, dir_.File("out/" + c.tag), c.tag);
  }
  ASSERT_TRUE(RunUntil([&] { return Count("finished") == static_cast<int>(cases.size()); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const Report* r = Finished(c.tag);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->message, c.message);
    EXPECT_EQ(dir_.Read("out/" + c.tag), "earlier");
  }
  // The 404 answer must not count as received content.
  EXPECT_EQ(Finished("404")->bytes, 0);
  EXPECT_EQ(Count("error"), static_cast<int>(cases.size()));
  for (const Report& r : reports_) {
    if (r.kind == "error") {
      // rfind with position 0 tests for a prefix. The error report puts the exception's class in
      // front of the text, which the finished report leaves out.
      EXPECT_EQ(r.message.rfind("EqvGetURLError: ", 0), 0u) << r.message;
    }
  }
  EXPECT_TRUE(TempFiles(dir_.File("out")).empty());
  // The loop is followed ten times, then refused.
  std::string log = origin.Log();
  int loops = 0;
  // The space after the path keeps longer paths that begin with /loop out of the count. The first
  // request and the ten redirects followed make 11.
  for (size_t p = log.find("REQUEST /loop "); p != std::string::npos; p = log.find("REQUEST /loop ", p + 1)) ++loops;
  EXPECT_EQ(loops, 11);
}

TEST_F(WebDownloadTest, AFileThatCannotBeWrittenGivesThatFailuresMessage) {
  dir_.Write("www/a.txt", "content");
  WebOrigin origin(dir_.File("www"));
  ASSERT_TRUE(origin.Ready());
  // The two requests fail at different steps. "create" has a plain file in the middle of its path,
  // so no file can be made there; "replace" can be downloaded, but the result cannot take the
  // place of a folder.
  dir_.Write("blocker", "a file where a folder should be");
  dir_.Write("folder/inside.txt", "kept");  // a folder where the file should be
  Queue(origin.Url("/files/a.txt"), dir_.File("blocker/a.txt"), "create");
  Queue(origin.Url("/files/a.txt"), dir_.File("folder"), "replace");
  ASSERT_TRUE(RunUntil([&] { return Count("finished") == 2; }));
  EXPECT_EQ(Finished("create")->message,
            "Cannot create file \"" + dir_.File("blocker/a.txt") + "\". Not a directory");
  EXPECT_EQ(Finished("replace")->message, "Cannot replace file \"" + dir_.File("folder") + "\". Is a directory");
  std::vector<std::string> errors;
  // Keeps what stands before the first colon of each error, which is the class: creating and
  // replacing fail with different ones.
  for (const Report& r : reports_)
    if (r.kind == "error") errors.push_back(r.message.substr(0, r.message.find(':')));
  EXPECT_EQ(errors, (std::vector<std::string>{"EFCreateError", "EInOutError"}));
  EXPECT_EQ(dir_.Read("blocker"), "a file where a folder should be");
  EXPECT_EQ(dir_.Read("folder/inside.txt"), "kept");
  EXPECT_TRUE(TempFiles(dir_.Path()).empty());
}

// A judged request writes only through the folder opened for it as it
// starts: a folder of its path swapped for a link once opened gets no file
// and no folder made through the link.
TEST_F(WebDownloadTest, AJudgedDownloadMakesNoFolderThroughAFolderSwappedForALink) {
  dir_.Write("www/a.txt", "content");
  WebOrigin origin(dir_.File("www"));
  ASSERT_TRUE(origin.Ready());
  dir_.Write("victims/keep.txt", "outside");
  dir_.Write("mine/new/keep.txt", "inside");
  const std::string mine = dir_.File("mine");
  std::vector<std::string> asked;
  // The swap is made inside the hook, right after the folder is opened, so it falls between
  // opening and writing on each run and does not depend on timing.
  downloads_->OpenJudgedFile = [&](int owner, const std::string& file, std::string& name) {
    asked.push_back(IntToStr(owner) + " " + file);
    // The file's bare name goes back through the reference, here "a.txt", and is used together
    // with the returned folder.
    name = ExtractFileName(file);
    TqvFolderHandle folder = TqvFolderHandle::Open(ExtractParentDir(file));
    // An open handle follows the folder itself, not its path. After the rename it still stands for
    // the folder now called mine.real/new, while the old path leads through the link to victims.
    EXPECT_EQ(::rename(mine.c_str(), (mine + ".real").c_str()), 0);
    EXPECT_EQ(::symlink(dir_.File("victims").c_str(), mine.c_str()), 0);
    return folder;
  };
  std::unique_ptr<TObject> none;
  // The final true marks the request as judged, which is what makes the queue call OpenJudgedFile.
  // The empty context is a variable because the queue takes it by reference.
  ASSERT_TRUE(downloads_->QueueRequest(origin.Url("/files/a.txt"), mine + "/new/a.txt", none, 2, "URL_AS", true));
  ASSERT_TRUE(RunUntil([&] { return Count("finished") == 1; }));
  EXPECT_EQ(asked, (std::vector<std::string>{"2 " + mine + "/new/a.txt"}));
  EXPECT_EQ(Finished("URL_AS")->message, "");
  EXPECT_EQ(dir_.Read("mine.real/new/a.txt"), "content");
  // This folder would exist if the download had walked the path again and made what was missing on
  // the way.
  EXPECT_FALSE(dir_.Exists("victims/new"));
  EXPECT_EQ(dir_.Read("victims/keep.txt"), "outside");
}

// A request not judged lies in a folder of the service's own: a folder
// between that one and the file, swapped for a link to a folder outside, gets
// no folder and no file made through the link, and the download says so.
TEST_F(WebDownloadTest, AnOwnFoldersDownloadWritesNothingThroughAFolderSwappedForALink) {
  dir_.Write("www/a.txt", "content");
  WebOrigin origin(dir_.File("www"));
  ASSERT_TRUE(origin.Ready());
  TempDir outside;
  const struct {
    const char* swapped;
    const char* file;
  } cases[] = {
      {"home/_Downloads", "home/_Downloads/a.txt"},  // the file's own folder
      {"home/deep", "home/deep/new/a.txt"},          // a folder the download would make below it
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.swapped);
    const std::string swapped = dir_.File(c.swapped);
    // Writing the marker file also makes the folder, which then moves aside to make room for the
    // link.
    dir_.Write(std::string(c.swapped) + "/keep.txt", "inside");
    ASSERT_EQ(::rename(swapped.c_str(), (swapped + ".real").c_str()), 0);
    ASSERT_EQ(::symlink(outside.Path().c_str(), swapped.c_str()), 0);
    std::unique_ptr<TObject> none;
    const std::string tag = "URL_CHAT" + IntToStr(++n);
    // Here false means not judged, and the last argument names the service's own folder, below
    // which no link may be followed to the file.
    ASSERT_TRUE(downloads_->QueueRequest(origin.Url("/files/a.txt"), dir_.File(c.file), none, 2, tag, false,
                                         dir_.File("home")));
    ASSERT_TRUE(RunUntil([&] { return Count("finished") == n; }));
    EXPECT_EQ(Finished(tag)->message,
              "Cannot create file \"" + dir_.File(c.file) + "\". " + std::strerror(EACCES));
    // Everything but the two dot entries is collected, so a folder made through the link would be
    // seen as well as a file. Both cases share the outside folder, and it must be empty after
    // each.
    DIR* d = opendir(outside.Path().c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
    EXPECT_EQ(names, std::vector<std::string>{});
    EXPECT_EQ(dir_.Read(std::string(c.swapped) + ".real/keep.txt"), "inside");
  }
  // Without the link the same request lands where it should.
  ASSERT_EQ(::unlink(dir_.File("home/deep").c_str()), 0);
  ASSERT_EQ(::rename(dir_.File("home/deep.real").c_str(), dir_.File("home/deep").c_str()), 0);
  std::unique_ptr<TObject> none;
  // The bare tag differs from URL_CHAT1 and URL_CHAT2 used in the loop, so Finished cannot pick
  // one of the earlier reports. The missing folder "new" has to be made on the way.
  ASSERT_TRUE(downloads_->QueueRequest(origin.Url("/files/a.txt"), dir_.File("home/deep/new/a.txt"), none, 2,
                                       "URL_CHAT", false, dir_.File("home")));
  ASSERT_TRUE(RunUntil([&] { return Count("finished") == n + 1; }));
  EXPECT_EQ(Finished("URL_CHAT")->message, "");
  EXPECT_EQ(dir_.Read("home/deep/new/a.txt"), "content");
}

TEST_F(WebDownloadTest, RedirectsAreFollowed) {
  dir_.Write("www/small.txt", "small");
  WebOrigin origin(dir_.File("www"));
  ASSERT_TRUE(origin.Ready());
  Queue(origin.Url("/chain/2/small.txt"), dir_.File("small.txt"), "chain");
  ASSERT_TRUE(RunUntil([&] { return Count("finished") == 1; }));
  EXPECT_EQ(Finished("chain")->message, "");
  // The report keeps the URL that was queued, not the one the redirects led to.
  EXPECT_EQ(Finished("chain")->url, origin.Url("/chain/2/small.txt"));
  EXPECT_EQ(dir_.Read("small.txt"), "small");
  EXPECT_TRUE(origin.WaitFor("REQUEST /files/small.txt"));
}

TEST_F(WebDownloadTest, ASelfSignedServerFailsOnItsCertificate) {
  std::string cert, key;
  ASSERT_TRUE(qvtest::MakeSelfSignedCertificate(dir_.Path(), cert, key));
  dir_.Write("www/secret.txt", "secret");
  // With a certificate and key the origin is reached over TLS. No authority known to the client
  // has signed the certificate, so the download must fail while opening, before the earlier file
  // is touched.
  WebOrigin origin(dir_.File("www"), cert, key);
  ASSERT_TRUE(origin.Ready());
  dir_.Write("secret.txt", "earlier");
  Queue(origin.Url("/files/secret.txt"), dir_.File("secret.txt"), "tls");
  ASSERT_TRUE(RunUntil([&] { return Count("finished") == 1; }));
  EXPECT_EQ(Finished("tls")->message,
            "12045 The certificate authority is invalid or incorrect - InternetOpenURL failed");
  EXPECT_EQ(dir_.Read("secret.txt"), "earlier");
}

TEST_F(WebDownloadTest, OnlyTheHttpProxyIsUsedUnlessTheBypassNamesTheHost) {
  dir_.Write("www/a.txt", "via proxy");
  dir_.Write("www/b.txt", "direct");
  WebOrigin origin(dir_.File("www"));
  TinyProxy proxy(dir_.Path());
  ASSERT_TRUE(origin.Ready());
  ASSERT_TRUE(proxy.Ready());
  downloads_->SetAccessMode(TqvGetURL::kAccessProxy);
  downloads_->SetHttpProxy("127.0.0.1:" + std::to_string(proxy.Port()));
  downloads_->SetUseHttp(true);
  downloads_->SetHttpsProxy("127.0.0.1:1");  // set but not used
  // Only the entry that was switched on appears in the text; the https one was set, but nothing
  // enabled it.
  EXPECT_EQ(downloads_->ProxyText(), "http=http://127.0.0.1:" + std::to_string(proxy.Port()));
  Queue(origin.Url("/files/a.txt"), dir_.File("a.txt"), "a");
  ASSERT_TRUE(RunUntil([&] { return Count("finished") == 1; }));
  EXPECT_EQ(Finished("a")->message, "");
  EXPECT_EQ(dir_.Read("a.txt"), "via proxy");
  // A client talking to an HTTP proxy puts the whole URL into the request line. The Via entry in
  // the origin's log then shows that the request came through the proxy.
  EXPECT_TRUE(proxy.WaitFor("GET " + origin.Url("/files/a.txt")));
  EXPECT_TRUE(origin.WaitFor("REQUEST /files/a.txt agent=SrvcQvl2 via=1.1 "));
  EXPECT_NE(origin.Log().find("(tinyproxy/"), std::string::npos);

  // The list is divided at semicolons and at spaces, and 127.* is the entry that fits the origin's
  // address. The proxy settings stay as they are, so the bypass alone sends the second request
  // direct.
  downloads_->SetBypass("<local>; *.example.test 127.*");
  downloads_->SetUseBypass(true);
  Queue(origin.Url("/files/b.txt"), dir_.File("b.txt"), "b");
  ASSERT_TRUE(RunUntil([&] { return Count("finished") == 2; }));
  EXPECT_EQ(Finished("b")->message, "");
  EXPECT_EQ(dir_.Read("b.txt"), "direct");
  EXPECT_TRUE(origin.WaitFor("REQUEST /files/b.txt agent=SrvcQvl2 via=-"));
  EXPECT_EQ(proxy.Log().find("/files/b.txt"), std::string::npos);
}

// Through an HTTP proxy an ftp URL is answered in HTTP: a failure there is a failure.
TEST_F(WebDownloadTest, AnFtpUrlThroughAnHttpProxyFailsOnTheProxysErrorAndKeepsTheFile) {
  qvtest::TcpPeer proxy([](int fd) {
    std::string request;
    char c;
    // Reading one byte at a time stops exactly at the blank line that ends the headers. The size
    // limit and a failed read end the loop as well.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 8192 && ::read(fd, &c, 1) == 1)
      request += c;
    // The body is 20 bytes, 4 + 11 + 5, as the length header says. Had the answer been taken for
    // the ftp file's content, data.bin would now hold this HTML.
    qvtest::WriteAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 20\r\nConnection: close\r\n\r\n"
                         "<h1>Bad Gateway</h1>");
  });
  downloads_->SetAccessMode(TqvGetURL::kAccessProxy);
  downloads_->SetOtherProxy("127.0.0.1:" + proxy.PortText());  // an entry for every scheme
  downloads_->SetUseOther(true);
  dir_.Write("data.bin", "earlier");
  Queue("ftp://ftp.example.test/data.bin", dir_.File("data.bin"), "ftp");
  ASSERT_TRUE(RunUntil([&] { return Count("finished") == 1; }));
  EXPECT_TRUE(proxy.Accepted());
  EXPECT_EQ(Finished("ftp")->message, "12003 HTTP/1.1 502 Bad Gateway - InternetOpenURL failed");
  EXPECT_EQ(Count("error"), 1);
  EXPECT_EQ(dir_.Read("data.bin"), "earlier");
  EXPECT_TRUE(TempFiles(dir_.Path()).empty());
}

TEST_F(WebDownloadTest, ProxyModeWithoutProxiesFollowsTheEnvironment) {
  dir_.Write("www/env.txt", "through the environment's proxy");
  WebOrigin origin(dir_.File("www"));
  TinyProxy proxy(dir_.Path());
  ASSERT_TRUE(origin.Ready());
  ASSERT_TRUE(proxy.Ready());
  // This test binary runs alone in its process; no worker runs yet.
  std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
  // The variables are changed before anything is queued, because changing the environment while
  // another thread reads it is not allowed. The no_proxy variables are removed, since they could
  // exempt the origin's address.
  setenv("http_proxy", proxyUrl.c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  downloads_->SetAccessMode(TqvGetURL::kAccessProxy);
  downloads_->SetHttpProxy("127.0.0.1:1");  // set but not used: no proxy text
  EXPECT_EQ(downloads_->ProxyText(), "");
  Queue(origin.Url("/files/env.txt"), dir_.File("env.txt"), "env");
  // The result is kept instead of asserted at once, so that http_proxy is removed again even when
  // the download did not finish.
  bool finished = RunUntil([&] { return Count("finished") == 1; });
  unsetenv("http_proxy");
  ASSERT_TRUE(finished);
  EXPECT_EQ(Finished("env")->message, "");
  EXPECT_EQ(dir_.Read("env.txt"), "through the environment's proxy");
  EXPECT_TRUE(proxy.WaitFor("GET " + origin.Url("/files/env.txt")));
}

TEST_F(WebDownloadTest, SilenceAfterTheHeadersEndsTheDownloadAfterSixtySecondsAndTheNextStarts) {
  dir_.Write("www/next.txt", "next");
  WebOrigin origin(dir_.File("www"));
  ASSERT_TRUE(origin.Ready());
  dir_.Write("out/stall.txt", "earlier");
  Queue(origin.Url("/stall"), dir_.File("out/stall.txt"), "stall");
  Queue(origin.Url("/files/next.txt"), dir_.File("out/next.txt"), "next");
  // The headers have arrived once the unfinished file exists.
  ASSERT_TRUE(RunUntil([&] { return !TempFiles(dir_.File("out")).empty(); }));
  clock_.AdvanceSeconds(59);
  // 59 s is just under the limit. The 600 ms of real time give the worker the chance to time out
  // too early, which the count of 0 rules out; RunUntil serves only as a pump here, so its result
  // is not used.
  long long until = RealMs() + 600;
  RunUntil([&] { return RealMs() > until; });
  EXPECT_EQ(Count("finished"), 0);
  // 59 + 2 = 61 s without a byte passes the limit of sixty. The second download must then start
  // and finish without further help.
  clock_.AdvanceSeconds(2);
  ASSERT_TRUE(RunUntil([&] { return Count("finished") == 2; }));
  EXPECT_EQ(Finished("stall")->message, "12002 The operation timed out - InternetReadFile failed");
  EXPECT_EQ(dir_.Read("out/stall.txt"), "earlier");
  EXPECT_EQ(Finished("next")->message, "");
  EXPECT_EQ(dir_.Read("out/next.txt"), "next");
  EXPECT_TRUE(TempFiles(dir_.File("out")).empty());
}

TEST_F(WebDownloadTest, ATrickleThatKeepsTheIdleLimitAwayEndsAtTheOverallLimitAndTheNextStarts) {
  dir_.Write("www/next.txt", "next");
  WebOrigin origin(dir_.File("www"));
  ASSERT_TRUE(origin.Ready());
  // Leaves the size limit at its normal value and sets the overall time to 180,000 ms, which is 3
  // minutes.
  downloads_->SetLimits(TqvGetURL::kMaxBytes, 3 * 60 * 1000);
  dir_.Write("out/trickle.txt", "earlier");
  Queue(origin.Url("/trickle"), dir_.File("out/trickle.txt"), "trickle");
  Queue(origin.Url("/files/next.txt"), dir_.File("out/next.txt"), "next");
  // Gives the size of the unfinished file, or -1 when there is none or when it vanishes between
  // the listing and the stat.
  auto received = [&] {
    const std::vector<std::string> temp = TempFiles(dir_.File("out"));
    struct stat st {};
    return temp.empty() || ::stat(dir_.File("out/" + temp[0]).c_str(), &st) != 0 ? -1 : st.st_size;
  };
  ASSERT_TRUE(RunUntil([&] { return received() > 0; }));
  // 50 s at a time, each followed by a byte: the idle limit never comes.
  int steps = 0;
  // After three steps the clock has moved 150 s, still under 180. The bound of ten steps ends the
  // loop if the overall limit should not take effect.
  while (Count("finished") == 0 && steps < 10) {
    const long long before = received();
    clock_.AdvanceSeconds(50);
    ++steps;
    // Waiting for a new byte before the clock moves again restarts the idle time, so no gap
    // exceeds 50 s. The second condition is needed for the step that passes the overall limit,
    // after which no byte may come.
    ASSERT_TRUE(RunUntil([&] { return received() > before || Count("finished") > 0; }));
  }
  ASSERT_TRUE(RunUntil([&] { return Count("finished") == 2; }));
  EXPECT_EQ(steps, 4);  // 200 s: past the 180 s in all
  EXPECT_EQ(Finished("trickle")->message,
            "12002 The download did not end within 3 minutes - InternetReadFile failed");
  EXPECT_EQ(dir_.Read("out/trickle.txt"), "earlier");
  EXPECT_EQ(Finished("next")->message, "");
  EXPECT_EQ(dir_.Read("out/next.txt"), "next");
}

TEST_F(WebDownloadTest, TheSizeLimitNamesItselfInTheFailure) {
  dir_.Write("www/five.txt", std::string(5000, 'v'));
  WebOrigin origin(dir_.File("www"));
  ASSERT_TRUE(origin.Ready());
  // The file has 5000 bytes against a limit of 1000, while the time limit keeps its normal value.
  downloads_->SetLimits(1000, TqvGetURL::kTotalLimitMs);
  Queue(origin.Url("/files/five.txt"), dir_.File("five.txt"), "five");
  ASSERT_TRUE(RunUntil([&] { return Count("finished") == 1; }));
  // Only the beginning is compared, so the test leaves open which step the message names.
  EXPECT_EQ(Finished("five")->message.rfind("12004 The download is larger than 1000 bytes - ", 0), 0u)
      << Finished("five")->message;
  EXPECT_FALSE(dir_.Exists("five.txt"));
}

TEST_F(WebDownloadTest, AServerThatNeverAnswersIsLeftAfterSixtySeconds) {
  WebOrigin origin(dir_.Path());
  ASSERT_TRUE(origin.Ready());
  Queue(origin.Url("/silent"), dir_.File("silent.txt"), "silent");
  bool asked = false;
  // Once the request has been seen, the stored flag saves asking the log again. The clock moves
  // only after that, so the time that runs out is the wait for the answer and not the connecting.
  ASSERT_TRUE(RunUntil([&] { return asked = asked || origin.WaitFor("REQUEST /silent", 1); }));
  clock_.AdvanceSeconds(61);
  ASSERT_TRUE(RunUntil([&] { return Count("finished") == 1; }));
  // Without any headers the failure belongs to opening the URL; a stall after the headers names
  // InternetReadFile instead.
  EXPECT_EQ(Finished("silent")->message, "12002 The operation timed out - InternetOpenURL failed");
  EXPECT_FALSE(dir_.Exists("silent.txt"));
}

TEST_F(WebDownloadTest, DestroyingTheQueueDuringAStallEndsQuicklyAndFreesTheContext) {
  WebOrigin origin(dir_.Path());
  ASSERT_TRUE(origin.Ready());
  // One counter follows the context of the running download, the other that of the request still
  // waiting behind it; destroying the queue must free both.
  int freed = 0;
  int queuedFreed = 0;
  Queue(origin.Url("/stall"), dir_.File("stall.txt"), "stall", 1, std::make_unique<Tracked>(&freed));
  Queue(origin.Url("/empty"), dir_.File("later.txt"), "later", 1, std::make_unique<Tracked>(&queuedFreed));
  // The unfinished file shows that the transfer is under way, so the destruction really meets a
  // stalled worker.
  ASSERT_TRUE(RunUntil([&] { return !TempFiles(dir_.Path()).empty(); }));
  long long start = RealMs();
  downloads_.reset();
  EXPECT_LT(RealMs() - start, 2000);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(queuedFreed, 1);
  // Gives a late report from the worker the chance to run before the count is checked.
  loop_.Pump(50);
  EXPECT_EQ(Count("finished"), 0);  // a detached worker reports nothing
  EXPECT_TRUE(TempFiles(dir_.Path()).empty());
  EXPECT_FALSE(dir_.Exists("stall.txt"));
}

TEST_F(WebDownloadTest, DisablingKeepsNewRequestsOutButLetsTheRunningOneFinish) {
  dir_.Write("www/a.txt", "running");
  WebOrigin origin(dir_.File("www"));
  ASSERT_TRUE(origin.Ready());
  Queue(origin.Url("/files/a.txt"), dir_.File("a.txt"), "a");
  // The tick makes the first request a running one before the queue is disabled; it must not be
  // treated like a new one.
  downloads_->Tick();
  ASSERT_EQ(downloads_->RunningCount(), 1);
  downloads_->SetDisabled(true);
  int freed = 0;
  std::unique_ptr<TObject> context = std::make_unique<Tracked>(&freed);
  // Called directly and not through Queue, which would take the context by value and hide whether
  // the queue had accepted it.
  downloads_->QueueRequest(origin.Url("/files/a.txt"), dir_.File("b.txt"), context, 1, "b");
  EXPECT_NE(context, nullptr);  // still the caller's
  EXPECT_EQ(downloads_->RequestCount(), 0);
  ASSERT_TRUE(RunUntil([&] { return Count("finished") == 1; }));
  EXPECT_EQ(Finished("a")->message, "");
  EXPECT_EQ(dir_.Read("a.txt"), "running");
  // The refused context is still held by this test, so nothing has been freed yet.
  EXPECT_EQ(freed, 0);
}

}  // namespace
}  // namespace web_download_test
}  // namespace qv
