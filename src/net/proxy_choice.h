// How one web download reaches its server when the settings name proxies:
// the proxy text gives a proxy per URL scheme ("http=http://host:port
// https=http://host ftp=ftp://host socks=host:1080 host:port"), and the bypass
// list names hosts reached directly ("<local>;*.example;127.*"). We decide
// this ourselves instead of handing the texts to the transfer library, whose
// no-proxy list has other rules (suffixes, no wildcards, no "<local>").
#pragma once

#include <string>
#include <vector>

namespace qv {

// One entry of a proxy text, as written and as understood.
struct TqvProxyEntry {
  std::string Text;    // the entry as written
  std::string Scheme;  // lower case: the URL scheme it serves, "socks", or "" for every scheme
  std::string Type;    // lower case: "http", "https", "socks4", "socks5" or "ftp"
  std::string Host;    // IPv6 addresses keep their brackets
  int Port = 0;
  bool Usable = false;  // a known type, a host and a port in 1..65535
};

// The entries of a proxy text, separated by blanks or ";". Linear in the text.
std::vector<TqvProxyEntry> ParseProxyText(const std::string& text);

// True when a bypass list names the host: entries are separated by blanks or
// ";"; "<local>" names every host without a "."; "*" stands for any run of
// characters; an entry may start with "scheme://", which must then be the
// URL's. Letters compare without case (A..Z).
bool BypassMatches(const std::string& bypass, const std::string& scheme, const std::string& host);

// "*" for any run of characters, the rest compared without case (A..Z).
bool HostPatternMatches(const std::string& pattern, const std::string& host);

struct TqvProxyChoice {
  bool SystemDefault = false;  // the environment's proxy settings decide
  std::string Proxy;           // the proxy to use ("type://host:port"); empty: direct
  std::string Problem;         // why the proxy named for the URL cannot be used; empty when fine
};

// The way for a URL of `scheme` to `host` under access mode 0 (the system's
// settings), 1 (direct) or 2 (the proxy text and the bypass list; an empty
// proxy text counts as mode 0). An entry for the scheme comes first, then an
// entry for every scheme, then a "socks" entry; with none, or an "ftp://"
// proxy (which we cannot speak), the download goes direct.
TqvProxyChoice ChooseProxy(int accessMode, const std::string& proxyText, const std::string& bypass,
                           const std::string& scheme, const std::string& host);

}  // namespace qv
