/*
 * Fills, copies, measures and trims an FTP job. The unit owns its steps in order, and its Assign
 * builds a new object for each one through the step's own Assign, so a copied job shares no step
 * with its source.
 */
#include "net/ftp_job.h"

#include <algorithm>

namespace qv {

void TqvFTPFile::Assign(const TqvFTPFile& other) {
  LocalName = other.LocalName;
  RemoteName = other.RemoteName;
  Binary = other.Binary;
  Mode = other.Mode;
}

void TqvFTPUnit::Reset() {
  Id = -1;
  OwnerBot = -1;
  Timeout = 0;
  Host.clear();
  Port.clear();
  User.clear();
  Password.clear();
  RemoteDir.clear();
  Files.clear();
  Passive = false;
  FilesSent = 0;
  FilesReceived = 0;
}

void TqvFTPUnit::AddFile(const std::string& localName, const std::string& remoteName, int mode, bool binary) {
  auto file = std::make_unique<TqvFTPFile>();
  file->LocalName = localName;
  file->RemoteName = remoteName;
  file->Mode = mode;
  file->Binary = binary;
  Files.push_back(std::move(file));
}

void TqvFTPUnit::Assign(const TqvFTPUnit& other) {
  // Without this test, assigning a job to itself would clear Files before the loop could copy
  // them.
  if (&other == this) return;
  Id = other.Id;
  OwnerBot = other.OwnerBot;
  Timeout = other.Timeout;
  Host = other.Host;
  Port = other.Port;
  User = other.User;
  Password = other.Password;
  RemoteDir = other.RemoteDir;
  Passive = other.Passive;
  FilesSent = other.FilesSent;
  FilesReceived = other.FilesReceived;
  Files.clear();
  for (const auto& file : other.Files) {
    auto copy = std::make_unique<TqvFTPFile>();
    copy->Assign(*file);
    Files.push_back(std::move(copy));
  }
}

// Counts text lengths, not string capacity: with perStep 100, a step with names of 5 and 7
// characters adds 112.
std::size_t TqvFTPUnit::HeldBytes(std::size_t perStep) const {
  std::size_t bytes = 0;
  for (const std::string* text : {&Host, &Port, &User, &Password, &RemoteDir}) bytes += text->size();
  for (const auto& step : Files) bytes += perStep + step->LocalName.size() + step->RemoteName.size();
  return bytes;
}

std::string TqvFTPUnit::GetPortText() const { return Port.empty() || Port == "0" ? std::string("21") : Port; }

void TqvFTPUnit::RemoveMode(int mode) {
  // remove_if keeps the order of the steps that stay, which matters because a folder change
  // affects those after it: modes 0, 2, 0, 1 without mode 0 become 2, 1.
  Files.erase(std::remove_if(Files.begin(), Files.end(), [mode](const auto& f) { return f->Mode == mode; }),
              Files.end());
}

}  // namespace qv
