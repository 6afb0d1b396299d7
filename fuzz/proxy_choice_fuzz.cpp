// The proxy text and bypass list of the settings: any bytes parse, and a
// chosen proxy is always one we can speak. Input lines: proxy text, bypass
// list, URL scheme, host.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/proxy_choice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string parts[4];
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    size_t end = i < 3 ? input.find('\n', at) : std::string::npos;
    if (at > input.size()) break;
    parts[i] = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  for (const qv::TqvProxyEntry& e : qv::ParseProxyText(parts[0])) {
    if (e.Usable && (e.Host.empty() || e.Port < 1 || e.Port > 65535)) std::abort();
  }
  qv::BypassMatches(parts[1], parts[2], parts[3]);
  for (int mode = 0; mode <= 2; ++mode) {
    qv::TqvProxyChoice way = qv::ChooseProxy(mode, parts[0], parts[1], parts[2], parts[3]);
    if (way.Proxy.empty()) continue;
    if (way.SystemDefault || !way.Problem.empty()) std::abort();
    bool known = false;
    for (const char* type : {"http://", "https://", "socks4://", "socks5://"})
      known = known || way.Proxy.rfind(type, 0) == 0;
    if (!known) std::abort();
  }
  return 0;
}
