// Chat lines as other bots say them: the crew greeting readers and the name
// and identity-key helpers take any speaker, any addressee and any line.
// Input: the speaker's name, a line break, the bot's own name, a line break,
// the chat line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "people/avatar_identity.h"
#include "support/checks.h"

namespace {

std::string CutLine(std::string& text) {
  std::size_t eol = text.find('\n');
  std::string line = text.substr(0, eol);
  text = eol == std::string::npos ? std::string() : text.substr(eol + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string rest(reinterpret_cast<const char*>(data), size);
  const std::string speaker = CutLine(rest);
  const std::string own = CutLine(rest);
  std::int32_t owner = -7;
  if (!qv::ParseCrewGreetingBracketed(rest, speaker, own, owner)) qvfuzz::Check(owner == -7);
  owner = -7;
  if (!qv::ParseCrewGreetingPlain(rest, speaker, own, owner)) qvfuzz::Check(owner == -7);

  for (const std::string& name : {speaker, own}) {
    qv::TqvAvatarKind kind = qv::AvatarKindOfName(name);
    qvfuzz::Check(qv::StripNameMarks(name).find_first_of("[]\"") == std::string::npos);
    qv::NameInitials(name);
    qv::NameCapitals(name);
    std::string key = qv::AvatarIdentityKey(kind, name.size() & 1, static_cast<std::int32_t>(size), -3, name, own);
    qvfuzz::Check(qv::IsAvatarKey(key) || key.rfind(qv::GetEmptyAvatarKey(), 0) == 0);
    qv::CitizenNumberOfKey(key);
    qv::CitizenNumberOfKey(name);
    qv::IsCitizenKey(name);
    qv::IsBotKey(name);
  }
  return 0;
}
