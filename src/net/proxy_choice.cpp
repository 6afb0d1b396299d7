/*
 * Decides whether a download goes through a proxy, goes direct or follows the system's settings,
 * working on strings alone. ChooseProxy has ParseProxyText cut the proxy text into entries, picks
 * the one whose scheme fits best, and lets BypassMatches overrule it. A bad entry is neither
 * dropped nor reported while parsing: it comes back with Usable false and becomes a Problem only
 * when it is the one picked and the host is not bypassed. Nothing is kept between calls.
 */
#include "net/proxy_choice.h"

#include "core/numbers.h"
#include "core/text.h"
#include "net/host_name.h"

namespace qv {

namespace {

bool IsSeparator(char c) { return c == ';' || IsBlankChar(c); }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The runs between separators, in order.
std::vector<std::string> SplitEntries(const std::string& text) {
  std::vector<std::string> entries;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsSeparator(text[i])) ++i;
    // Leading, trailing and doubled separators give an empty run, which is dropped: "; a;;b "
    // gives "a" and "b".
    if (i > start) entries.push_back(text.substr(start, i - start));
  }
  return entries;
}

int DefaultPort(const std::string& type) {
  if (type == "http") return 80;
  if (type == "https") return 443;
  if (type == "ftp") return 21;
  return 1080;  // socks
}

bool IsKnownType(const std::string& type) {
  return type == "http" || type == "https" || type == "socks4" || type == "socks5" || type == "ftp";
}

// Digits only, 1..65535.
bool ReadPort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5) return false;
  // Checked by hand so that a sign or a blank is refused, whatever the conversion would take.
  for (char c : text)
    if (c < '0' || c > '9') return false;
  std::int32_t value = 0;
  if (!TryStrToInt(text, value) || value < 1 || value > 65535) return false;
  port = value;
  return true;
}

TqvProxyEntry ParseEntry(const std::string& text) {
  TqvProxyEntry entry;
  entry.Text = text;
  std::string rest = text;
  size_t eq = rest.find('=');
  if (eq != std::string::npos && eq > 0) {
    bool word = true;
    for (size_t i = 0; i < eq; ++i) word = word && IsAsciiLetter(rest[i]);
    if (word) {
      entry.Scheme = LowerCase(rest.substr(0, eq));
      rest.erase(0, eq + 1);
    }
  }
  size_t sep = rest.find("://");
  if (sep != std::string::npos) {
    entry.Type = LowerCase(rest.substr(0, sep));
    rest.erase(0, sep + 3);
  } else {
    // "https=px" is thus an HTTP proxy that serves https URLs.
    entry.Type = entry.Scheme == "socks" ? "socks4" : "http";
  }
  if (entry.Type == "socks") entry.Type = "socks4";
  // A path after the address means nothing to a proxy.
  size_t slash = rest.find('/');
  if (slash != std::string::npos) rest.erase(slash);
  std::string portText;
  bool hasPort = false;
  if (!rest.empty() && rest[0] == '[') {
    // An IPv6 address holds colons itself, so the port is looked for after the bracket:
    // "[::1]:3128" gives Host "[::1]" and port text "3128".
    size_t close = rest.find(']');
    if (close == std::string::npos) return entry;
    entry.Host = rest.substr(0, close + 1);
    std::string after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return entry;
      portText = after.substr(1);
      hasPort = true;
    }
  } else {
    size_t colon = rest.find(':');
    entry.Host = rest.substr(0, colon);
    if (colon != std::string::npos) {
      portText = rest.substr(colon + 1);
      hasPort = true;
    }
  }
  for (char c : entry.Host)
    if (c == '@' || c == '\\' || c == '?' || c == '#') return entry;
  entry.Port = DefaultPort(entry.Type);
  // ReadPort writes the port only on success. "px:" has a port text, though an empty one, so it is
  // refused and not given the default.
  if (hasPort && !ReadPort(portText, entry.Port)) return entry;
  // "[]" is an empty host too, so a bracketed one must be longer than its two brackets.
  entry.Usable = IsKnownType(entry.Type) && entry.Host.size() > (entry.Host[0] == '[' ? 2u : 0u);
  return entry;
}

}  // namespace

std::vector<TqvProxyEntry> ParseProxyText(const std::string& text) {
  std::vector<TqvProxyEntry> entries;
  for (const std::string& e : SplitEntries(text)) entries.push_back(ParseEntry(e));
  return entries;
}

bool HostPatternMatches(const std::string& pattern, const std::string& host) {
  // One pass with a single backtrack point: the last "*" seen.
  size_t p = 0, h = 0;
  size_t star = std::string::npos, mark = 0;
  while (h < host.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = h;
    } else if (p < pattern.size() && UpCaseChar(pattern[p]) == UpCaseChar(host[h])) {
      ++p;
      ++h;
    } else if (star != std::string::npos) {
      // Let the star take one more character and try the rest again. "*.b" on "a.b.b" first
      // matches ".b" in the middle, finds host text left over, and comes back here until the last
      // ".b" fits.
      p = star + 1;
      h = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool BypassMatches(const std::string& bypass, const std::string& scheme, const std::string& host) {
  // A longer text is no name to bypass.
  if (host.empty() || !HostNameLengthFits(host)) return false;
  for (std::string entry : SplitEntries(bypass)) {
    if (SameText(entry, "<local>")) {
      // An IPv6 address has no "." either, so the ":" keeps it from counting as local.
      if (host.find('.') == std::string::npos && host.find(':') == std::string::npos) return true;
      continue;
    }
    size_t sep = entry.find("://");
    if (sep != std::string::npos) {
      if (!SameText(entry.substr(0, sep), scheme)) continue;
      entry.erase(0, sep + 3);
    }
    if (!entry.empty() && HostPatternMatches(entry, host)) return true;
  }
  return false;
}

TqvProxyChoice ChooseProxy(int accessMode, const std::string& proxyText, const std::string& bypass,
                           const std::string& scheme, const std::string& host) {
  TqvProxyChoice choice;
  if (accessMode == 1) return choice;
  std::vector<TqvProxyEntry> entries = ParseProxyText(proxyText);
  // Any mode but 1 and 2 ends here, not just 0.
  if (accessMode != 2 || entries.empty()) {
    choice.SystemDefault = true;
    return choice;
  }
  std::string wanted = LowerCase(scheme);
  const TqvProxyEntry* found = nullptr;
  // One pass per kind, so the kind outranks the order in the text: "px:80 http=py:81" gives py for
  // an http URL. Within a kind the first entry wins.
  for (const char* kind : {"scheme", "every", "socks"}) {
    for (const TqvProxyEntry& e : entries) {
      std::string k = kind;
      bool fits = (k == "scheme" && e.Scheme == wanted) || (k == "every" && e.Scheme.empty()) ||
                  (k == "socks" && e.Scheme == "socks");
      if (fits) {
        found = &e;
        break;
      }
    }
    if (found) break;
  }
  // Asked before Usable, so a bypassed host goes direct even when its proxy entry is broken.
  if (!found || BypassMatches(bypass, wanted, host)) return choice;
  if (!found->Usable) {
    choice.Problem = "The proxy setting \"" + found->Text + "\" cannot be used";
    return choice;
  }
  if (found->Type == "ftp") return choice;
  choice.Proxy = found->Type + "://" + found->Host + ":" + IntToStr(found->Port);
  return choice;
}

}  // namespace qv
