// The server's account file, plain and enciphered: any bytes load, every line
// comes out in the account form, and what is saved reads back the same.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/cipher.h"
#include "core/file_io.h"
#include "core/string_list.h"
#include "link/tcp_server.h"

namespace {

const std::string& Folder() {
  static std::string folder = [] {
    std::string f = (std::filesystem::temp_directory_path() / "qvfuzz_accounts_XXXXXX").string();
    if (!::mkdtemp(f.data())) std::abort();
    return f;
  }();
  static bool cleanup = [] {
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Folder(), ec);
    });
    return true;
  }();
  (void)cleanup;
  return folder;
}

void Check(const std::string& name, const std::string& bytes) {
  const std::string path = Folder() + "/" + name;
  if (!qv::AtomicWriteFile(path, bytes)) return;
  qv::TqvServer server;
  server.LoadAccounts(path);
  const qv::TStringList& accounts = server.Accounts();
  for (int i = 0; i < accounts.Count(); ++i) {
    const std::string& line = accounts[i];
    if (line.find('=') == std::string::npos || line.find(',') == std::string::npos ||
        line.find(';') == std::string::npos)
      std::abort();
    std::string login = line.substr(0, line.find('=')), password, roles, watch;
    if (!login.empty() && !server.FindAccount(login, password, roles, watch)) std::abort();
    std::string p, r, w;
    server.CheckLogin(line, p, r, w);
  }
  // A save and a fresh load give the same lines.
  const int before = accounts.Count();
  if (!server.AddAccount("fuzz-new-login", "pw", "User", "*")) return;
  qv::TqvServer again;
  again.LoadAccounts(path);
  if (again.Accounts().Count() != before + 1) std::abort();
  for (int i = 0; i < again.Accounts().Count(); ++i)
    if (again.Accounts()[i] != accounts[i]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Check("Server.txt", bytes);
  Check("Server.enc", bytes);
  return 0;
}
