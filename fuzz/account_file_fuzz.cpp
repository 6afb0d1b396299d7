// The link server's account file of any bytes, plain (".txt") and enciphered
// (".enc"): both give the same accounts, every account line comes out in the
// one normal form, and the accounts written back read again unchanged; bytes
// that are no text (a UTF-16 mark, a NUL byte) are refused whole and kept.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/cipher.h"
#include "core/exceptions.h"
#include "core/file_io.h"
#include "core/text_file.h"
#include "link/tcp_server.h"
#include "support/sandbox.h"
#include "support/checks.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  qvfuzz::TempFolder folder("qvfuzz_accounts");
  using S = qv::TqvServer;
  qv::AtomicWriteFile(folder.File("Server.txt"), bytes);
  qv::AtomicWriteFile(folder.File("Server.enc"),
                      qv::EncipherText(bytes, S::kAccountKey, S::kAccountMultiplier, S::kAccountIncrement));
  S plain, enciphered;
  plain.LoadAccounts(folder.File("Server.txt"));
  enciphered.LoadAccounts(folder.File("Server.enc"));
  qvfuzz::Check(qvfuzz::SameLines(plain.Accounts(), enciphered.Accounts()));
  // Bytes that are no text are refused whole, said, and never saved over.
  std::string text = bytes;
  if (!qv::DecodeTextFile(text)) {
    qvfuzz::Check(plain.Accounts().Count() == 0 && !plain.AccountProblem().empty() &&
          plain.AccountProblem() == enciphered.AccountProblem());
    bool refused = false;
    try {
      plain.AddAccount("fuzz-new-login", "pw", "User", "*");
    } catch (const qv::EFCreateError&) {
      refused = true;
    }
    std::string kept;
    qvfuzz::Check(refused && qv::ReadFileBytes(folder.File("Server.txt"), kept) && kept == bytes);
    return 0;
  }
  qvfuzz::Check(plain.AccountProblem().empty() && enciphered.AccountProblem().empty());
  for (int i = 0; i < plain.Accounts().Count(); ++i) {
    const std::string& line = plain.Accounts()[i];
    qvfuzz::Check(line.find('=') != std::string::npos && line.find(',') != std::string::npos &&
          line.find(';') != std::string::npos);
    // Every account found by its login; a login line of it is answered without harm.
    std::string login = line.substr(0, line.find('=')), password, roles, watch;
    if (!login.empty()) qvfuzz::Check(plain.FindAccount(login, password, roles, watch));
    plain.CheckLogin(line, password, roles, watch);
  }

  qv::WriteAccountFile(plain.Accounts(), folder.File("Saved.enc"), S::kAccountKey, S::kAccountMultiplier,
                       S::kAccountIncrement);
  S again;
  again.LoadAccounts(folder.File("Saved.enc"));
  qvfuzz::Check(qvfuzz::SameLines(again.Accounts(), plain.Accounts()));

  // An account added is saved with the others, which read back unchanged.
  const int before = plain.Accounts().Count();
  if (plain.AddAccount("fuzz-new-login", "pw", "User", "*")) {
    S added;
    added.LoadAccounts(folder.File("Server.txt"));
    qvfuzz::Check(added.Accounts().Count() == before + 1);
    for (int i = 0; i < before; ++i) qvfuzz::Check(added.Accounts()[i] == again.Accounts()[i]);
  }
  return 0;
}
