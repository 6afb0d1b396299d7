// For targets whose code creates, moves or deletes files named by the input:
// a fresh temporary folder per input, and, when the process runs as root, an
// unprivileged identity for as long as the input runs, so a path the code
// gets wrong can reach nothing but the temporary folders.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qvfuzz {

// Root gives up its effective identity (user and group "nobody", no extra
// groups) until the end of the scope; for anyone else it does nothing. Only
// the effective identity changes, so the fuzzer itself, between inputs, can
// still write its corpus and findings.
class Unprivileged {
 public:
  Unprivileged() {
    if (geteuid() != 0) return;
    static const Identity nobody = Nobody();
    if (setgroups(0, nullptr) != 0 || setegid(nobody.gid) != 0 || seteuid(nobody.uid) != 0) {
      Fail("cannot take the identity of user nobody");
    }
    dropped_ = true;
    // Root's rights must be gone, capabilities included.
    if (geteuid() == 0 || euidaccess("/", W_OK) == 0) Fail("still privileged after giving up root");
  }
  ~Unprivileged() {
    if (!dropped_) return;
    if (seteuid(0) != 0 || setegid(0) != 0) Fail("cannot take root back");
  }
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;

 private:
  struct Identity {
    uid_t uid;
    gid_t gid;
  };
  static Identity Nobody() {
    if (const passwd* pw = getpwnam("nobody")) return {pw->pw_uid, pw->pw_gid};
    return {65534, 65534};
  }
  [[noreturn]] static void Fail(const char* what) {
    std::fprintf(stderr, "fuzz sandbox: %s\n", what);
    std::abort();
  }
  bool dropped_ = false;
};

// The input with separators, drive colons and ".." taken out, so every path
// it can name is a name inside the folder it is resolved against.
inline std::string ConfinedPaths(const std::string& input) {
  std::string out;
  for (char c : input)
    if (c != '/' && c != '\\' && c != ':' && !(c == '.' && !out.empty() && out.back() == '.')) out += c;
  return out;
}

// A new folder under the system's temporary folder, removed with everything
// in it at the end of the scope. Paths it gives end without "/".
class TempFolder {
 public:
  explicit TempFolder(const std::string& stem) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec || !TryMake(base.string(), stem)) {
      if (!TryMake("/tmp", stem)) {
        std::fprintf(stderr, "fuzz sandbox: cannot create a temporary folder\n");
        std::abort();
      }
    }
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  bool TryMake(const std::string& base, const std::string& stem) {
    std::string pattern = base + "/" + stem + "_XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    path_ = pattern;
    return true;
  }
  std::string path_;
};

}  // namespace qvfuzz
