// What a mail server and a mail's author hand the SMTP client: reply bytes in
// any pieces, Base64 challenges, address and header texts. The first byte
// picks the parser (0 replies, 1 Base64, 2 addresses and headers), the second
// the piece size of the replies; the rest is the input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/string_list.h"
#include "net/custom_smtp_client.h"
#include "net/mail_headers.h"
#include "net/mime.h"

namespace {

void Replies(const std::string& bytes, int piece) {
  qv::TSmtpReplyBuffer buffer;
  qv::TStringList mechanisms;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const int want = std::min<int>(piece, static_cast<int>(bytes.size() - at));
    const int taken = buffer.Append(bytes.data() + at, want);
    at += static_cast<std::size_t>(taken);
    if (buffer.Count() >= qv::TSmtpReplyBuffer::kSize) std::abort();
    std::string line;
    while (buffer.TakeLine(line)) {
      if (line.size() > static_cast<std::size_t>(qv::TSmtpReplyBuffer::kSize)) std::abort();
      const qv::TSmtpReplyCode code = qv::ParseSmtpReplyCode(line);
      if (!code.HasCode && (code.Code != 0 || code.More)) std::abort();
      qv::CollectAuthMechanisms(line, mechanisms);
    }
    // The client gives up on a line that cannot end in the buffer.
    if (buffer.Overflowed()) buffer.Clear();
    if (taken == 0 && buffer.Room() > 0) std::abort();
  }
  if (mechanisms.Count() > 64) std::abort();
}

void Base64(const std::string& text) {
  const std::string decoded = qv::DecodeBase64Text(text);
  if (decoded.size() > (text.size() + 3) / 4 * 3) std::abort();
  if (qv::DecodeBase64Text(qv::EncodeBase64Text(decoded)) != decoded) std::abort();
}

void Addresses(const std::string& text) {
  std::string name, address;
  qv::SplitAddress(text, name, address);
  if (name.size() + address.size() > text.size()) std::abort();
  qv::TStringList recipients;
  qv::AddRecipients(recipients, text, "", text);
  for (int i = 0; i < recipients.Count(); ++i)
    if (recipients[i].empty() || recipients[i].size() > 2 * text.size() + 2) std::abort();  // a quote may span the texts
  qv::TMailHeaderValues values;
  values.From = values.To = values.Subject = values.ReplyTo = text;
  qv::TStringList lines;
  std::string id;
  qv::BuildMailHeaderLines(values, lines, id);
  for (int i = 0; i < lines.Count(); ++i)
    if (qv::HasLineBreak(lines[i])) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);
  switch (data[0] % 3) {
    case 0:
      Replies(input, 1 + data[1] * 17);
      break;
    case 1:
      Base64(input);
      break;
    default:
      Addresses(input);
      break;
  }
  return 0;
}
