#include "net/get_url.h"

#include <gtest/gtest.h>

namespace qv {
namespace get_url_test {
namespace {

TEST(TqvGetURLTest, ProxyTextNamesTheProxiesInUse) {
  TqvGetURL downloads;
  downloads.SetHttpProxy(" proxy .example:3128 ");
  downloads.SetFtpProxy("ftp.example:21");
  downloads.SetOtherProxy("socks=other:1080");
  EXPECT_EQ(downloads.GetHttpProxy(), "proxy.example:3128");
  EXPECT_EQ(downloads.ProxyText(), "");

  downloads.SetUseHttp(true);
  EXPECT_EQ(downloads.ProxyText(), "http=http://proxy.example:3128");
  downloads.SetUseHttps(true);  // used but not set: left out
  downloads.SetUseFtp(true);
  downloads.SetUseOther(true);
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
  EXPECT_EQ(context.get(), raw);
  EXPECT_EQ(downloads.RequestCount(), 0);

  downloads.SetDisabled(false);
  EXPECT_TRUE(downloads.QueueRequest("http://x/a", "/tmp/a", context, 1, "tag"));
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(downloads.RequestCount(), 1);
}

TEST(TqvGetURLTest, TheQueueIsBounded) {
  TqvGetURL downloads;
  std::unique_ptr<TObject> none;
  for (int i = 1; i < TqvGetURL::kMaxQueued; ++i) downloads.QueueRequest("http://x/a", "/tmp/a", none, 1, "t");
  auto context = std::make_unique<TObject>();
  EXPECT_TRUE(downloads.QueueRequest("http://x/last", "/tmp/a", context, 1, "t"));
  context = std::make_unique<TObject>();
  EXPECT_FALSE(downloads.QueueRequest("http://x/over", "/tmp/a", context, 1, "t"));
  EXPECT_NE(context, nullptr);
  EXPECT_EQ(downloads.RequestCount(), TqvGetURL::kMaxQueued);
}

}  // namespace
}  // namespace get_url_test
}  // namespace qv
