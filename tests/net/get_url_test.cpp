/*
 * Checks how TqvGetURL words its proxy settings and how it takes in, bounds, starts and drops
 * downloads, without any server to answer. QueueRequest either takes a request together with its
 * context or refuses it and leaves the context with the caller, and the counts show which
 * happened. Tick moves a waiting download to the running ones. The tests that call it first bind
 * an EventLoop to the thread and replace OpenJudgedFile, so that a download is refused as it
 * starts. Its end is then reported through OnFinished, where the owner and tag can be read.
 */
#include "net/get_url.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/folder_walk.h"
#include "core/paths.h"
#include "platform/service/event_loop.h"
#include "support/tracked_object.h"

namespace qv {
namespace get_url_test {
namespace {

TEST(TqvGetURLTest, ProxyTextNamesTheProxiesInUse) {
  TqvGetURL downloads;
  // The spaces around the text and the one inside it are all removed before the value is kept.
  downloads.SetHttpProxy(" proxy .example:3128 ");
  downloads.SetFtpProxy("ftp.example:21");
  downloads.SetOtherProxy("socks=other:1080");
  EXPECT_EQ(downloads.GetHttpProxy(), "proxy.example:3128");
  // Setting a proxy does not bring it into use; its own switch must be on as well.
  EXPECT_EQ(downloads.ProxyText(), "");

  downloads.SetUseHttp(true);
  EXPECT_EQ(downloads.ProxyText(), "http=http://proxy.example:3128");
  downloads.SetUseHttps(true);  // used but not set: left out
  downloads.SetUseFtp(true);
  downloads.SetUseOther(true);
  // The http and ftp entries get their name and scheme put in front, while the other proxy's text
  // goes in as it was given, so it must already carry its own name.
  EXPECT_EQ(downloads.ProxyText(), "http=http://proxy.example:3128 ftp=ftp://ftp.example:21 socks=other:1080");
}

TEST(TqvGetURLTest, BypassTakesPartOnlyWhenUsed) {
  TqvGetURL downloads;
  downloads.SetBypass("<local>;*.example");
  EXPECT_EQ(downloads.BypassText(), "");
  downloads.SetUseBypass(true);
  EXPECT_EQ(downloads.BypassText(), "<local>;*.example");
}

TEST(TqvGetURLTest, DisabledDownloadsLeaveTheContextWithTheCaller) {
  TqvGetURL downloads;
  auto context = std::make_unique<TObject>();
  TObject* raw = context.get();
  downloads.SetDisabled(true);
  EXPECT_FALSE(downloads.QueueRequest("http://x/a", "/tmp/a", context, 1, "tag"));
  // The context is passed by reference and moved out only on success, so after a refusal the
  // caller still owns the very same object.
  EXPECT_EQ(context.get(), raw);
  EXPECT_EQ(downloads.RequestCount(), 0);

  downloads.SetDisabled(false);
  EXPECT_TRUE(downloads.QueueRequest("http://x/a", "/tmp/a", context, 1, "tag"));
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(downloads.RequestCount(), 1);
}

TEST(TqvGetURLTest, TheQueueIsBounded) {
  TqvGetURL downloads;
  // Stays null after a successful call too, so one variable can serve every request that has no
  // context.
  std::unique_ptr<TObject> none;
  // Twenty bots, each within its share.
  for (int i = 1; i < TqvGetURL::kMaxQueued; ++i)
    ASSERT_TRUE(downloads.QueueRequest("http://x/a", "/tmp/a", none, 1 + i % 20, "t"));
  // The loop has queued kMaxQueued - 1 requests for owners 1 to 20, so this one takes the last
  // place. Owner 22 then has nothing waiting, which leaves the bound on the whole queue as the
  // only ground for refusing it.
  auto context = std::make_unique<TObject>();
  EXPECT_TRUE(downloads.QueueRequest("http://x/last", "/tmp/a", context, 21, "t"));
  context = std::make_unique<TObject>();
  EXPECT_FALSE(downloads.QueueRequest("http://x/over", "/tmp/a", context, 22, "t")) << "a bot without any waiting";
  EXPECT_NE(context, nullptr);
  EXPECT_EQ(downloads.RequestCount(), TqvGetURL::kMaxQueued);
}

// A URL or file longer than its rule allows is refused before it takes a
// place, whoever asks, and Refusal says which rule it met.
TEST(TqvGetURLTest, AUrlOrFileLongerThanItsRuleIsNotQueued) {
  // The prefixes are 9 and 5 characters long. Taking their size off the limit makes a text of
  // exactly the longest length allowed, and one more character makes the shortest that is refused.
  const std::string url = "http://x/", file = "/tmp/";
  const struct {
    std::string url, file, refusal;
  } cases[] = {
      {url + std::string(kMaxUrlLength - url.size(), 'u'), "/tmp/a", ""},
      {url + std::string(kMaxUrlLength - url.size() + 1, 'u'), "/tmp/a", "a URL has at most 8192 characters"},
      {url + std::string(1 << 20, 'u'), "/tmp/a", "a URL has at most 8192 characters"},
      {"http://x/a", file + std::string(kMaxPathLength - file.size(), 'f'), ""},
      {"http://x/a", file + std::string(kMaxPathLength - file.size() + 1, 'f'),
       "a path has at most " + std::to_string(kMaxPathLength) + " characters"},
  };
  for (const auto& c : cases) {
    // A fresh object for each case keeps the expected counts at 1 or 0, whatever the cases before
    // it queued.
    TqvGetURL downloads;
    EXPECT_EQ(downloads.Refusal(c.url, c.file, 1), c.refusal) << c.url.size() << " " << c.file.size();
    auto context = std::make_unique<TObject>();
    EXPECT_EQ(downloads.QueueRequest(c.url, c.file, context, 1, "t"), c.refusal.empty());
    EXPECT_EQ(context == nullptr, c.refusal.empty());
    EXPECT_EQ(downloads.RequestCount(), c.refusal.empty() ? 1 : 0);
    EXPECT_EQ(downloads.QueueCountOf(1), c.refusal.empty() ? 1 : 0);
  }
  // PATH_MAX counts the terminating null, so the longest path itself is one character shorter.
  EXPECT_EQ(kMaxPathLength, static_cast<std::size_t>(PATH_MAX - 1));
}

// One bot's script filling the queue would leave the crew's chat and avatar
// downloads without room: each owner has only its share.
TEST(TqvGetURLTest, OneOwnerHasOnlyItsShareOfTheQueue) {
  EventLoop loop;
  loop.BindToCurrentThread();
  TqvGetURL downloads;
  // Refused as it starts: nothing is written, and nothing need answer.
  downloads.OpenJudgedFile = [](int, const std::string&, std::string&) { return TqvFolderHandle(); };
  std::unique_ptr<TObject> none;
  int queued = 0;
  // The bound lets the loop try one request more than the share. If the share were not enforced,
  // queued would end one too high and fail the check below instead of looping on.
  while (queued <= TqvGetURL::kMaxQueuedPerOwner &&
         downloads.QueueRequest("http://127.0.0.1:9/a", "/tmp/a", none, 1, "URL_AS", true))
    ++queued;
  EXPECT_EQ(queued, TqvGetURL::kMaxQueuedPerOwner);
  EXPECT_EQ(downloads.QueueCountOf(1), TqvGetURL::kMaxQueuedPerOwner);
  EXPECT_EQ(downloads.QueueCountOf(2), 0);
  auto context = std::make_unique<TObject>();
  EXPECT_FALSE(downloads.QueueRequest("http://127.0.0.1:9/b", "/tmp/b", context, 1, "URL_CHAT", true));
  EXPECT_NE(context, nullptr) << "a refused request leaves the context with the caller";
  EXPECT_TRUE(downloads.QueueRequest("http://127.0.0.1:9/b", "/tmp/b", context, 2, "URL_CHAT", true))
      << "another bot is still served";
  EXPECT_EQ(downloads.QueueCountOf(2), 1);
  downloads.Tick();  // owner 1's first download starts: its room comes back
  EXPECT_EQ(downloads.RunningCount(), 1);
  EXPECT_EQ(downloads.QueueCountOf(1), TqvGetURL::kMaxQueuedPerOwner - 1);
  EXPECT_TRUE(downloads.QueueRequest("http://127.0.0.1:9/c", "/tmp/c", none, 1, "URL_AS", true));
  EXPECT_FALSE(downloads.QueueRequest("http://127.0.0.1:9/d", "/tmp/d", none, 1, "URL_AS", true));
  // Owner 1 is back at its full share and owner 2 has one waiting; the running download is not
  // counted.
  EXPECT_EQ(downloads.RequestCount(), TqvGetURL::kMaxQueuedPerOwner + 1);
}

using qvtest::Tracked;

// An owner gone away gets nothing more: its waiting downloads go with their
// contexts, the one running reports to no owner, and its count starts afresh.
TEST(TqvGetURLTest, ADroppedOwnersDownloadsGoAndItsRunningOneReportsToNoOne) {
  EventLoop loop;
  loop.BindToCurrentThread();
  TqvGetURL downloads;
  // Refused as it starts: nothing is written, and nothing need answer.
  downloads.OpenJudgedFile = [](int, const std::string&, std::string&) { return TqvFolderHandle(); };
  std::vector<std::pair<int, std::string>> finished;
  // Notes the owner and tag of each download as it ends, so that both the order and the owner
  // reported can be compared.
  downloads.OnFinished = [&](TqvGetURL& g) { finished.push_back({g.GetLastOwner(), g.GetLastTag()}); };
  int freed = 0;
  for (const auto& [owner, tag] : std::vector<std::pair<int, std::string>>{{1, "a"}, {1, "b"}, {1, "c"}, {2, "d"}}) {
    std::unique_ptr<TObject> context = std::make_unique<Tracked>(&freed);
    ASSERT_TRUE(downloads.QueueRequest("http://127.0.0.1:9/" + tag, "/tmp/" + tag, context, owner, tag, true));
  }
  downloads.Tick();  // owner 1's first starts
  ASSERT_EQ(downloads.RunningCount(), 1);
  // At this point a is running while b and c wait. Dropping the owner removes those two and frees
  // their contexts, leaving only d of owner 2 in the queue.
  downloads.DropOwner(1);
  EXPECT_EQ(downloads.QueueCountOf(1), 0);
  EXPECT_EQ(downloads.RequestCount(), 1);
  EXPECT_EQ(freed, 2) << "the waiting ones' contexts are freed";
  std::unique_ptr<TObject> none;
  EXPECT_TRUE(downloads.QueueRequest("http://127.0.0.1:9/e", "/tmp/e", none, 1, "e", true));
  EXPECT_EQ(downloads.QueueCountOf(1), 1);
  // Tick starts what is waiting and Pump lets the loop deliver events. The limit of 500 rounds
  // turns a report that never comes into a failed check instead of a hang.
  for (int i = 0; i < 500 && finished.size() < 3; ++i) {
    downloads.Tick();
    loop.Pump(10);
  }
  // The download a was running when its owner was dropped, so it reports owner 0. The later e was
  // queued after the drop and keeps owner 1.
  const std::vector<std::pair<int, std::string>> expected = {{0, "a"}, {2, "d"}, {1, "e"}};
  EXPECT_EQ(finished, expected);
  // Two contexts went with b and c at the drop, and two more with a and d once they had ended; e
  // carried none.
  EXPECT_EQ(freed, 4);
}

}  // namespace
}  // namespace get_url_test
}  // namespace qv
