// The text codecs on any bytes: every encoder's text decodes to the original,
// the decoders take any bytes, the password cipher reads back what it stored,
// and the terminal's code-page conversions are stable after one round.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/cipher.h"
#include "core/string_list.h"
#include "core/text.h"
#include "core/text_file.h"
#include "platform/aw/sim_terminal_text.h"
#include "world/rwx.h"
#include "support/checks.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  qvfuzz::Check(qv::UrlDecode(qv::UrlEncode(text)) == text);
  qv::UrlDecode(text);
  qv::TStringList params;
  qv::ParseUrlParams(text, &params);
  // Name=value lines (a decoded name may itself hold "=", and is then out of reach).
  for (int i = 0; i < params.Count(); ++i) qvfuzz::Check(params[i].find('=') != std::string::npos);

  qvfuzz::Check(qv::DbDecode(qv::DbEncode(text)) == text);
  qv::DbDecode(text);
  qvfuzz::Check(qv::HtmlEncode(text).size() <= 6 * text.size());
  qvfuzz::Check(qv::EscapeCharsInSet(text, ",;", "\\").size() <= 2 * text.size());

  std::string bom = text;
  if (qv::StripUtf8Bom(bom)) qvfuzz::Check(bom.size() + 3 == text.size());
  // A text file's bytes: readied without the mark, or refused untouched for a
  // NUL byte or a wide mark, with words that hold no NUL.
  std::string file = text, problem;
  if (qv::DecodeTextFile(file, &problem)) {
    qvfuzz::Check(file == bom && file.find('\0') == std::string::npos && problem.empty());
  } else {
    qvfuzz::Check(file == text && !problem.empty() && problem.find('\0') == std::string::npos);
    qvfuzz::Check(text.find('\0') != std::string::npos || text.rfind("\xFF\xFE", 0) == 0 || text.rfind("\xFE\xFF", 0) == 0);
  }

  // The one dotted-address reader reads as inet_pton does.
  std::uint32_t address = 0;
  in_addr pton{};
  const bool dotted = qv::ReadDottedQuad(text, address);
  qvfuzz::Check(dotted == (text.find('\0') == std::string::npos && ::inet_pton(AF_INET, text.c_str(), &pton) == 1));
  if (dotted) qvfuzz::Check(address == pton.s_addr && qv::AddrToDottedQuad(static_cast<std::int32_t>(address)) == text);

  qvfuzz::Check(qv::DecipherFromHex(qv::EncipherToHex(text)) == text);
  qv::TqvCipherParams odd{static_cast<std::uint16_t>(size), 3, 65535};
  qvfuzz::Check(qv::DecipherFromHex(qv::EncipherToHex(text, odd), odd) == text);
  qv::ReadStoredPassword(text);
  qvfuzz::Check(qv::ReadStoredPassword("?" + text) == text || text.empty());
  qvfuzz::Check(qv::DecipherText(qv::EncipherText(text, 8395, 28463, 8953), 8395, 28463, 8953) == text);

  qvfuzz::Check(qv::DecodeNewlineTokens(qv::EncodeNewlineTokens(text)).size() <= 2 * text.size() + 2);
  qv::DecodeNewlineTokens(text);

  std::string utf8 = sim::Cp1252ToUtf8(text);
  std::string page = sim::Utf8ToCp1252(utf8);
  qvfuzz::Check(sim::Cp1252ToUtf8(page) == utf8);
  std::string typed = sim::Utf8ToCp1252(text);
  qvfuzz::Check(sim::Utf8ToCp1252(sim::Cp1252ToUtf8(typed)) == typed);
  return 0;
}
