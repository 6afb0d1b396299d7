// One FTP job as a script composes it: the server, the login, a start folder,
// passive mode and an ordered list of steps (upload, download, change of
// remote folder). Jobs are queued by copy.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/string_list.h"

namespace qv {

// One step of a job.
class TqvFTPFile : public TObject {
 public:
  static constexpr int kUpload = 0;
  static constexpr int kDownload = 1;
  static constexpr int kChangeDir = 2;

  TqvFTPFile() = default;
  void Assign(const TqvFTPFile& other);
  void SetLocalName(const std::string& name) { LocalName = name; }
  void SetRemoteName(const std::string& name) { RemoteName = name; }
  void SetBinary(bool binary) { Binary = binary; }
  void SetMode(int mode) { Mode = mode; }

  std::string LocalName;
  std::string RemoteName;  // the remote folder of a change-folder step
  bool Binary = true;
  int Mode = kUpload;
};

class TqvFTPUnit : public TObject {
 public:
  TqvFTPUnit() { Reset(); }
  TqvFTPUnit(const TqvFTPUnit&) = delete;
  TqvFTPUnit& operator=(const TqvFTPUnit&) = delete;

  // Everything back to empty: ids -1, counts and time-out 0, no steps.
  void Reset();
  // Removes every step, keeping the connection data.
  void ClearFiles() { Files.clear(); }
  void AddFile(const std::string& localName, const std::string& remoteName, int mode, bool binary);
  // Copies every field, with fresh copies of the steps.
  void Assign(const TqvFTPUnit& other);
  void RemoveUploads() { RemoveMode(TqvFTPFile::kUpload); }
  void RemoveDownloads() { RemoveMode(TqvFTPFile::kDownload); }
  // What the job holds: the characters of its texts and of its steps' names,
  // and `perStep` more for each step.
  std::size_t HeldBytes(std::size_t perStep) const;
  // The port text, "21" when empty or "0".
  std::string GetPortText() const;

  void SetHost(const std::string& host) { Host = host; }
  void SetPort(const std::string& port) { Port = port; }
  void SetUser(const std::string& user) { User = user; }
  void SetPassword(const std::string& password) { Password = password; }
  void SetRemoteDir(const std::string& dir) { RemoteDir = dir; }
  void SetTimeout(int timeout) { Timeout = timeout; }
  void SetPassive(bool passive) { Passive = passive; }

  int Id = -1;
  int OwnerBot = -1;
  // Kept with the job; transfers use the client's own time-out.
  int Timeout = 0;
  std::string Host;
  std::string Port;
  std::string User;
  std::string Password;
  std::string RemoteDir;
  std::vector<std::unique_ptr<TqvFTPFile>> Files;
  bool Passive = false;
  int FilesSent = 0;
  int FilesReceived = 0;

 private:
  void RemoveMode(int mode);
};

}  // namespace qv
