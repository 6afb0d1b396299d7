#include "link/db_com_in.h"

#include <exception>

#include "core/dir_list.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"

namespace qv {

namespace {

// The folder as one spelling: links resolved, no trailing "/" but for the root.
std::string ComparableFolder(const std::string& folder) {
  std::string path = CanonicalizeExistingPath(NativePath(folder));
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder is outer itself or lies somewhere below it.
bool IsSameOrInside(const std::string& inner, const std::string& outer) {
  if (inner == outer) return true;
  const std::string prefix = outer == "/" ? outer : outer + "/";
  return StartsStr(prefix, inner);
}

std::string QueueNameOf(int botNumber) { return "#" + IntToStr(static_cast<std::int64_t>(botNumber) + 1); }

}  // namespace

std::string FolderEmptyingRefusal(const std::string& folder, const std::string& programFolder,
                                  const std::vector<std::string>& otherFolders, const std::string& rootName) {
  const std::string target = ComparableFolder(folder);
  if (target.empty() || target == "/") return "is a file-system root";
  std::string program;
  if (!Trim(programFolder).empty()) {
    program = ComparableFolder(programFolder);
    if (program == target) return "is " + rootName;
    if (IsSameOrInside(program, target)) return "holds " + rootName;
  }
  for (const std::string& other : otherFolders) {
    if (Trim(other).empty()) continue;
    const std::string comparable = ComparableFolder(other);
    if (comparable == target) return "is also the folder " + other;
    if (IsSameOrInside(comparable, target)) return "holds the folder " + other;
    if (IsSameOrInside(target, comparable)) return "lies in the folder " + other;
  }
  if (!program.empty() && !IsSameOrInside(target, program)) return "lies outside " + rootName;
  return std::string();
}

std::string EmptyServiceFolder(const std::string& label, const std::string& folder,
                               const std::string& programFolder, const std::vector<std::string>& otherFolders,
                               const std::string& rootName) {
  if (Trim(folder).empty() || !DirectoryExists(folder)) return std::string();
  // A mistyped folder must never cost the user other files.
  const std::string refusal = FolderEmptyingRefusal(folder, programFolder, otherFolders, rootName);
  if (!refusal.empty()) return label + " folder " + folder + " not emptied: it " + refusal;
  TqvDirList files;
  files.AddFilesRecursive(folder);
  int deleted = 0;
  for (int i = 0; i < files.Count(); ++i)
    if (DeleteFile(files.EntryName(i))) ++deleted;
  std::string line = label + " folder " + folder + " emptied: " + IntToStr(deleted) + (deleted == 1 ? " file" : " files") +
                     " deleted";
  if (deleted < files.Count()) line += ", " + IntToStr(files.Count() - deleted) + " could not be deleted";
  return line;
}

TqvKw88DBComIn::TqvKw88DBComIn() { AddBotQueue(-1); }

TqvKw88DBComIn::~TqvKw88DBComIn() = default;

void TqvKw88DBComIn::SetCrDelSubstitution(const std::string& text) { crDelSubstitution_ = Copy(text, 1, 2); }

void TqvKw88DBComIn::EmptyFolder() {
  const std::string line = EmptyServiceFolder("Inbox", folder_, programFolder_, protectedFolders_);
  if (!line.empty() && OnLog) OnLog(line);
}

TqvOList* TqvKw88DBComIn::FindQueue(const std::string& queueName) const {
  for (const Queue& queue : queues_) {
    if (SameText(queue.name, queueName)) return queue.lines.get();
  }
  return nullptr;
}

void TqvKw88DBComIn::AddBotQueue(int botNumber) {
  const std::string name = QueueNameOf(botNumber);
  if (FindQueue(name) != nullptr) return;
  queues_.push_back(Queue{name, std::make_unique<TqvOList>()});
}

void TqvKw88DBComIn::SetBotName(int botNumber, const std::string& name) {
  for (BotName& entry : botNames_) {
    if (entry.numberPlusOne == botNumber + 1) {
      entry.name = name;
      return;
    }
  }
  botNames_.push_back(BotName{name, botNumber + 1});
}

void TqvKw88DBComIn::FindBotQueue(const std::string& name, std::string& queueName) const {
  queueName.clear();
  for (const BotName& entry : botNames_) {
    if (SameText(entry.name, name)) {
      queueName = "#" + IntToStr(entry.numberPlusOne);
      return;
    }
  }
}

void TqvKw88DBComIn::GetBotCmd(int botNumber, TStringList& target) {
  TqvOList* queue = FindQueue(QueueNameOf(botNumber));
  if (queue == nullptr) return;
  try {
    while (queue->Count() > 0) {
      // Added before it leaves the queue, so a failed add frees nothing twice.
      target.AddObject(queue->Strings(0), queue->Objects(0));
      queue->Extract(0);
    }
  } catch (const std::exception&) {
    // What could not be moved stays queued for the next tick.
  }
}

bool TqvKw88DBComIn::AppendToQueue(const std::string& queueName, const std::string& line, TObject* object) {
  TqvOList* queue = FindQueue(queueName);
  if (queue == nullptr) {
    delete object;
    return false;
  }
  queue->AddObject(line, object);
  return true;
}

void TqvKw88DBComIn::ReadFolder() {
  // Command files are not read yet; they stay in the folder.
}

bool TqvKw88DBComIn::TakeServerConnect() {
  const bool request = serverConnectRequest_;
  serverConnectRequest_ = false;
  return request;
}

bool TqvKw88DBComIn::TakeServerDisconnect() {
  const bool request = serverDisconnectRequest_;
  serverDisconnectRequest_ = false;
  return request;
}

}  // namespace qv
