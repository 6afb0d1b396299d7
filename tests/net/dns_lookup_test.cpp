#include "net/dns_lookup.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(IsIPv4TextTest, FourPartsOfZeroTo255) {
  for (const std::string text : {"1.2.3.4", "0.0.0.0", "255.255.255.255", "192.168.1.30"}) {
    EXPECT_TRUE(IsIPv4Text(text)) << text;
  }
  for (const std::string text : {"192.168.1.300", "1.2.3", "1.2.3.4.5", "a.b.c.d", "1..3.4", "", "-1.2.3.4",
                                 "host.example.org"}) {
    EXPECT_FALSE(IsIPv4Text(text)) << text;
  }
}

struct Delivery {
  int requester;
  int code;
  std::string results;
  std::string name;
  std::string tag;
};

TEST(TqvDNSLookupTest, ACachedAddressIsDeliveredWithinTheTick) {
  TqvDNSLookup lookup;
  std::vector<Delivery> delivered;
  std::vector<std::string> started;
  lookup.OnCache = [](const std::string& name, TStringList& results) {
    if (name != "10.0.0.1") return false;
    results.Add("host.example");
    return true;
  };
  lookup.OnStarted = [&](TqvDNSLookup&, const std::string& name, bool fromCache) {
    started.push_back(name + (fromCache ? " cache" : " net"));
  };
  lookup.OnResult = [&](TqvDNSLookup&, int requester, int code, const TStringList& results,
                        const std::string& name, const std::string& tag) {
    delivered.push_back({requester, code, results.CommaText(), name, tag});
    throw std::runtime_error("the owner's trouble");
  };

  lookup.Queue(3, "rdns", "  10.0.0.1 ");
  lookup.Queue(4, "rdns", "10.0.0.1");
  EXPECT_TRUE(lookup.IsQueued("10.0.0.1"));
  lookup.Tick();  // one per tick, and the callback's exception stays inside
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].requester, 3);
  EXPECT_EQ(delivered[0].code, 0);
  EXPECT_EQ(delivered[0].results, "host.example");
  EXPECT_EQ(delivered[0].name, "10.0.0.1");
  EXPECT_EQ(delivered[0].tag, "rdns");
  EXPECT_EQ(started, std::vector<std::string>{"10.0.0.1 cache"});
  lookup.Tick();
  EXPECT_EQ(delivered.size(), 2u);
  EXPECT_FALSE(lookup.IsQueued("10.0.0.1"));
}

TEST(TqvDNSLookupTest, LookupsTheCacheCannotAnswerWait) {
  TqvDNSLookup lookup;
  int results = 0;
  lookup.OnCache = [](const std::string&, TStringList&) { return false; };
  lookup.OnResult = [&](TqvDNSLookup&, int, int, const TStringList&, const std::string&, const std::string&) {
    ++results;
  };
  lookup.Queue(0, "t", "Host.Example");
  lookup.Queue(0, "t", "10.0.0.2");
  lookup.Tick();
  EXPECT_EQ(results, 0);
  EXPECT_EQ(lookup.QueuedCount(), 2);
  EXPECT_TRUE(lookup.IsQueued("host.example"));
}

}  // namespace
}  // namespace qv
