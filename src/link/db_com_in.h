// TqvKw88DBComIn: the command inbox. An outside program steers the crew by
// dropping command files into the inbox folder; the central reads them once
// per tick and sorts their lines into one queue per bot ("#" + slot + 1), which
// each bot's tick takes over. A few control words act on the central's TCP
// server. Its own lines are the raw lines of the current read.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/string_list.h"

namespace qv {

// Why a folder must not be emptied, or "" when it may be: it is a file-system
// root, the program folder or holds it, is, holds or lies in one of the other
// folders, or (when a program folder is given) lies outside the program folder,
// where the service owns nothing. Paths are compared as whole folder names
// after resolving ".", ".." and symbolic links. rootName names the program
// folder in the answer (another folder the service owns may take its place).
std::string FolderEmptyingRefusal(const std::string& folder, const std::string& programFolder,
                                  const std::vector<std::string>& otherFolders,
                                  const std::string& rootName = "the program folder");

// Deletes every file in and below an existing folder, one by one (a file that
// cannot be deleted stays), unless FolderEmptyingRefusal refuses the folder.
// Returns the line that says what happened, beginning with `label` + " folder "
// + folder; empty when the folder does not exist.
std::string EmptyServiceFolder(const std::string& label, const std::string& folder,
                               const std::string& programFolder, const std::vector<std::string>& otherFolders,
                               const std::string& rootName = "the program folder");

class TqvKw88DBComIn : public TqvOList {
 public:
  // The queue "#0", no bot names, no requests.
  TqvKw88DBComIn();
  ~TqvKw88DBComIn() override;

  // Input errors (unknown targets in command files); not attached by the central.
  std::function<void(const std::string& text)> OnError;
  // Notes on the inbox's own housekeeping (the emptying of its folder).
  std::function<void(const std::string& text)> OnLog;

  // The inbox folder; empty switches the inbox off.
  void SetFolder(const std::string& folder) { folder_ = folder; }
  const std::string& GetFolder() const { return folder_; }
  void SetConfirmClose(bool on) { confirmClose_ = on; }
  bool GetConfirmClose() const { return confirmClose_; }
  // Keeps the first two characters; only a token of exactly two is ever used.
  void SetCrDelSubstitution(const std::string& text);
  const std::string& GetCrDelSubstitution() const { return crDelSubstitution_; }
  // What EmptyFolder must never wipe: the program folder, and every other
  // configured folder (not the inbox's own).
  void SetProgramFolder(const std::string& folder) { programFolder_ = folder; }
  void SetProtectedFolders(const std::vector<std::string>& folders) { protectedFolders_ = folders; }

  // Deletes every file under the folder (subfolders included) when it exists;
  // a folder FolderEmptyingRefusal refuses is left alone. Either way one line
  // goes to OnLog.
  void EmptyFolder();

  // The queue "#" + (botNumber + 1), unless it exists.
  void AddBotQueue(int botNumber);
  // Stores or replaces the name of bot botNumber + 1.
  void SetBotName(int botNumber, const std::string& name);
  // The queue name of the bot of that name (ignoring case); empty when none.
  void FindBotQueue(const std::string& name, std::string& queueName) const;
  // Moves the lines of the queue "#" + (botNumber + 1), with their objects, to
  // the end of target (which takes the objects over); nothing when there is no
  // such queue. A failure while moving is swallowed.
  void GetBotCmd(int botNumber, TStringList& target);

  // The central's tick step: reads the inbox's command files (not yet: command
  // files are left where they are).
  void ReadFolder();

  // Request flags for the central's TCP server, taken (cleared) by the central.
  bool TakeServerConnect();
  bool TakeServerDisconnect();
  // The port of the last "ServerConnect" (0 when none or not a port).
  int GetServerPort() const { return serverPort_; }
  // The name after "_" of the last "ServerConnect" or "ServerDisconnect".
  const std::string& GetControlName() const { return controlName_; }
  bool GetTerminate() const { return terminate_; }

 protected:
  // Appends a line (with its object, taken over) to a queue by name; false,
  // and the object freed, when there is no such queue.
  bool AppendToQueue(const std::string& queueName, const std::string& line, TObject* object);

 private:
  struct Queue {
    std::string name;
    std::unique_ptr<TqvOList> lines;
  };
  struct BotName {
    std::string name;
    int numberPlusOne;
  };
  TqvOList* FindQueue(const std::string& queueName) const;

  std::string folder_;
  std::vector<Queue> queues_;
  std::vector<BotName> botNames_;
  std::string crDelSubstitution_;
  bool terminate_ = false;
  bool confirmClose_ = false;
  bool serverConnectRequest_ = false;
  int serverPort_ = 0;
  bool serverDisconnectRequest_ = false;
  std::string controlName_;
  std::string programFolder_;
  std::vector<std::string> protectedFolders_;
};

}  // namespace qv
