#include "link/tcp_server.h"

#include "core/cipher.h"
#include "core/exceptions.h"
#include "core/file_io.h"
#include "core/paths.h"
#include "core/text.h"

namespace qv {

namespace {

bool IsEncipheredName(const std::string& path) { return SameText(ExtractFileExt(path), ".enc"); }

std::string WithoutBlanks(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (!IsBlankChar(c)) out.push_back(c);
  }
  return out;
}

// Cuts text at the first sep: head before it, the text after it returned.
// Without sep the whole text is the head and nothing follows.
std::string CutAt(const std::string& text, const std::string& sep, std::string& head) {
  const int at = Pos(sep, text);
  if (at == 0) {
    head = text;
    return std::string();
  }
  head = Copy(text, 1, at - 1);
  return CopyFrom(text, at + 1);
}

// Brings any line into the form login=password,roles;watch list: parts trimmed,
// no blanks in the roles, anything after a second ";" dropped. A line without
// "=" is a login with an empty password.
std::string NormalizeAccountLine(const std::string& line) {
  std::string login, password, roles, watch;
  std::string rest = CutAt(line, "=", login);
  rest = CutAt(rest, ",", password);
  rest = CutAt(rest, ";", roles);
  CutAt(rest, ";", watch);
  return Trim(login) + "=" + Trim(password) + "," + WithoutBlanks(roles) + ";" + Trim(watch);
}

}  // namespace

TqvServer::TqvServer() = default;

TqvServer::~TqvServer() = default;

bool TqvServer::Open(int port) {
  lastError_.clear();
  if (disabled_) return false;
  Close();
  if (port > 0) port_ = port;
  // No socket layer yet: the port is recorded and the listener does not start.
  return false;
}

void TqvServer::Close() {
  lastError_.clear();
  reconnect_.SetArmed(false);
  active_ = false;
}

bool TqvServer::SetPort(int port) {
  if (!active_ && port > 0) port_ = port;
  return active_;
}

void TqvServer::Tick() {
  if (active_) {
    reconnect_.ResetCounters();
  } else if (reconnect_.IsDue() && port_ > 0) {
    reconnect_.Advance();
    Open(port_);
  }
}


void TqvServer::LoadAccounts(const std::string& path) {
  accountFile_ = path;
  if (FileExists(path)) ReadAccountFile(accounts_, path, kAccountKey, kAccountMultiplier, kAccountIncrement);
  for (int i = 0; i < accounts_.Count(); ++i) accounts_.Put(i, NormalizeAccountLine(accounts_[i]));
}

bool ReadAccountFile(TStringList& list, const std::string& path, std::uint16_t key, std::uint16_t multiplier,
                     std::uint16_t increment) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) return false;
  // The key runs on across the whole file, so the text is split into lines
  // only once it is deciphered whole.
  if (IsEncipheredName(path)) bytes = DecipherText(bytes, key, multiplier, increment);
  list.SetText(bytes);
  return true;
}

void WriteAccountFile(const TStringList& list, const std::string& path, std::uint16_t key,
                      std::uint16_t multiplier, std::uint16_t increment) {
  std::string bytes = list.Text();
  if (IsEncipheredName(path)) bytes = EncipherText(bytes, key, multiplier, increment);
  if (!AtomicWriteFile(path, bytes)) throw EFCreateError("Cannot create file \"" + path + "\"");
}

}  // namespace qv
