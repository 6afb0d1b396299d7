/*
 * Checks how a proxy setting, a bypass list and a target turn into the way a download takes. The
 * first tests cover the building blocks: splitting the setting into entries, matching a host
 * against a pattern, and applying a bypass list. The last one puts them together through
 * ChooseProxy, which answers with the system's settings, a direct connection, a proxy address or a
 * problem text. The tests pass plain values and share no state.
 */
#include "net/proxy_choice.h"

#include <gtest/gtest.h>

namespace qv {
namespace proxy_choice_test {
namespace {

TEST(ProxyChoiceTest, EntriesOfAProxyText) {
  std::vector<TqvProxyEntry> e =
      ParseProxyText("http=http://proxy:3128;https=http://secure ftp=ftp://files:21  socks=sock:1080 any:8080 "
                     "http=http://bad:99999 HTTP=SOCKS5://[::1]:9050/ x=http://user@host:1");
  // Unusable entries are kept in the list, so they count here. The check must stop the test on
  // failure, as the lines below index up to e[7].
  ASSERT_EQ(e.size(), 8u);
  auto is = [](const TqvProxyEntry& x, const char* scheme, const char* type, const char* host, int port) {
    return x.Usable && x.Scheme == scheme && x.Type == type && x.Host == host && x.Port == port;
  };
  EXPECT_TRUE(is(e[0], "http", "http", "proxy", 3128));
  EXPECT_TRUE(is(e[1], "https", "http", "secure", 80));  // the default port of its type
  EXPECT_TRUE(is(e[2], "ftp", "ftp", "files", 21));
  EXPECT_TRUE(is(e[3], "socks", "socks4", "sock", 1080));
  EXPECT_TRUE(is(e[4], "", "http", "any", 8080));
  EXPECT_FALSE(e[5].Usable);  // port out of range
  EXPECT_TRUE(is(e[6], "http", "socks5", "[::1]", 9050));
  EXPECT_FALSE(e[7].Usable);  // credentials are no host
  // The entry's text is kept as written, even when it is unusable.
  EXPECT_EQ(e[5].Text, "http=http://bad:99999");
  EXPECT_TRUE(ParseProxyText(" ;; ").empty());
}

TEST(ProxyChoiceTest, HostPatterns) {
  struct Case {
    const char* pattern;
    const char* host;
    bool match;
  };
  // A star stands for any run of characters, also an empty one, and the pattern must cover the
  // whole host. "a*b*c" fails on "aXXbYY" because nothing is left for the "c".
  const Case cases[] = {
      {"127.*", "127.0.0.1", true},        {"127.*", "10.127.0.1", false},
      {"*.example.test", "a.example.test", true}, {"*.example.test", "example.test", false},
      {"*.EXAMPLE.test", "www.Example.TEST", true}, {"*", "anything", true},
      {"a*b*c", "aXXbYYc", true},          {"a*b*c", "aXXbYY", false},
      {"exact.host", "exact.host", true},  {"exact.host", "exact.hostx", false},
      {"**", "", true},                    {"a*", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HostPatternMatches(c.pattern, c.host), c.match) << c.pattern << " / " << c.host;
}

TEST(ProxyChoiceTest, BypassList) {
  std::string bypass = "<local>; *.example.test\t127.*;https://secure.*";
  EXPECT_TRUE(BypassMatches(bypass, "http", "intranet"));     // no dot: local
  EXPECT_FALSE(BypassMatches(bypass, "http", "www.other.org"));
  EXPECT_TRUE(BypassMatches(bypass, "http", "a.example.test"));
  EXPECT_TRUE(BypassMatches(bypass, "ftp", "127.0.0.1"));
  EXPECT_TRUE(BypassMatches(bypass, "https", "secure.org"));
  EXPECT_FALSE(BypassMatches(bypass, "http", "secure.org"));  // the entry names its scheme
  EXPECT_FALSE(BypassMatches("", "http", "intranet"));
  // An IPv6 address has no dot either, yet it does not count as local.
  EXPECT_FALSE(BypassMatches("<local>", "http", "[::1]"));
  EXPECT_FALSE(BypassMatches("*", "http", std::string(300, 'a')));  // no host name is that long
  EXPECT_FALSE(BypassMatches("*", "http", std::string(254, 'a')));
  EXPECT_TRUE(BypassMatches("*", "http", std::string(253, 'a')));
  // The final dot of a full name is not counted, so these 254 characters still fit the limit of
  // 253.
  EXPECT_TRUE(BypassMatches("*", "http", std::string(253, 'a') + "."));
}

TEST(ProxyChoiceTest, TheWayOfADownload) {
  const std::string text = "http=http://web:3128 socks=sock:1080";
  struct Case {
    int mode;
    std::string text, bypass, scheme, host;
    bool systemDefault;
    std::string proxy;
  };
  // Mode 0 leaves the choice to the system, 1 goes direct and 2 uses the text. In mode 2 an https
  // download finds no https entry in the first text and falls back to the socks one; an entry
  // without a scheme serves it too.
  const Case cases[] = {
      {0, text, "", "http", "a.org", true, ""},
      {1, text, "", "http", "a.org", false, ""},
      {2, "", "", "http", "a.org", true, ""},  // no proxy text: the system's settings
      {2, text, "", "http", "a.org", false, "http://web:3128"},
      {2, text, "", "https", "a.org", false, "socks4://sock:1080"},
      {2, "http=http://web:3128", "", "https", "a.org", false, ""},  // none for https: direct
      {2, "http=http://web:3128 any:8080", "", "https", "a.org", false, "http://any:8080"},
      {2, text, "*.org", "http", "a.org", false, ""},
      {2, "ftp=ftp://files:21", "", "ftp", "a.org", false, ""},  // an FTP proxy cannot be spoken: direct
  };
  for (const Case& c : cases) {
    TqvProxyChoice way = ChooseProxy(c.mode, c.text, c.bypass, c.scheme, c.host);
    EXPECT_EQ(way.SystemDefault, c.systemDefault) << c.mode << " " << c.text << " " << c.scheme;
    EXPECT_EQ(way.Proxy, c.proxy) << c.mode << " " << c.text << " " << c.scheme;
    EXPECT_EQ(way.Problem, "");
  }
  // "port" is no number, so the entry is unusable. The choice reports it as a problem, which keeps
  // a mistyped setting from passing as a direct connection.
  TqvProxyChoice bad = ChooseProxy(2, "http=http://web:port", "", "http", "a.org");
  EXPECT_EQ(bad.Problem, "The proxy setting \"http=http://web:port\" cannot be used");
  EXPECT_EQ(bad.Proxy, "");
  EXPECT_EQ(ChooseProxy(2, "http=http://web:port", "a.org", "http", "a.org").Problem, "");  // bypassed anyway
}

}  // namespace
}  // namespace proxy_choice_test
}  // namespace qv
