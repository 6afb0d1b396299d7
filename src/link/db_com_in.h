// TqvKw88DBComIn: the command inbox. An outside program steers the crew by
// dropping command files into the inbox folder; the central reads them once
// per tick and sorts their lines into one queue per bot ("#" + slot + 1), which
// each bot's tick takes over. A few control words act on the central's TCP
// server. Its own lines are the raw lines of the current read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/folder_walk.h"
#include "core/string_list.h"

namespace qv {

// Why the service must not read-and-delete in a folder, or "" when it may: the
// folder is a file-system root, the program folder or holds it, or is, holds
// or lies in one of the other configured folders. Paths are compared as whole
// folder names after resolving ".", ".." and symbolic links. rootName names
// the program folder in the answer (another folder the service owns may take
// its place).
std::string CommandFolderRefusal(const std::string& folder, const std::string& programFolder,
                                 const std::vector<std::string>& otherFolders,
                                 const std::string& rootName = "the program folder");

// CommandFolderRefusal for a folder already open, judged where the folder
// opened lies now rather than where its name leads: whatever is then done
// through the handle is done in the folder judged, even when a link takes the
// name's place meanwhile. A folder whose place cannot be told is refused.
std::string OpenedFolderRefusal(const TqvFolderHandle& folder, const std::string& programFolder,
                                const std::vector<std::string>& otherFolders,
                                const std::string& rootName = "the program folder");

// Why a folder must not be emptied, or "" when it may: CommandFolderRefusal's
// reasons, and (when a program folder is given) a folder outside the program
// folder, where the service owns nothing.
std::string FolderEmptyingRefusal(const std::string& folder, const std::string& programFolder,
                                  const std::vector<std::string>& otherFolders,
                                  const std::string& rootName = "the program folder");

// Deletes every file in and below an existing folder, one by one (a file that
// cannot be deleted stays), unless FolderEmptyingRefusal refuses the folder
// where it lies once opened; the folder judged is the folder emptied.
// Subfolders are entered by descriptor, never through a link. Returns the line
// that says what happened, beginning with `label` + " folder " + folder; empty
// when the folder does not exist.
std::string EmptyServiceFolder(const std::string& label, const std::string& folder,
                               const std::string& programFolder, const std::vector<std::string>& otherFolders,
                               const std::string& rootName = "the program folder");
// Test hook: called by EmptyServiceFolder with the folder once it has been
// judged fit to empty and before any file is deleted, so a test can change
// the disk in that moment.
extern std::function<void(const std::string& folder)> OnServiceFolderJudgedForTest;

// Creates the folder (and its missing parents) when it does not exist; a folder
// this creates is open to its owner only, since whoever can write the inbox
// steers the crew. Returns a line saying what was wrong, "" when all is well:
// a folder that cannot be created, or an existing one that others may write
// (reported, left as it is).
std::string ForceCommandFolder(const std::string& label, const std::string& folder);

// How a command file of the inbox could be taken.
enum class TqvCommandFileTake {
  Taken,     // read and deleted: bytes holds it
  Busy,      // gone meanwhile, or its writer still holds it open: left for a later tick
  Later,     // larger than the room left in this tick
  TooLarge,  // larger than a command file may be: left where it is
  Failed,    // not a plain file, or it cannot be read or deleted (problem says why)
};

// Reads a command file of at most maxBytes that a walk listed in `folder` and
// deletes it, unless a writer holds it open (the kernel grants no write lease
// then) or its name no longer holds the file listed. Nothing is read from a
// file larger than room.
TqvCommandFileTake TakeCommandFile(const TqvFolderHandle& folder, const TqvWalkedFile& file, std::int64_t maxBytes,
                                   std::int64_t room, std::string& bytes, std::string& problem);

class TqvKw88DBComIn : public TqvOList {
 public:
  // What the outside program can make the inbox hold: a command file is at
  // most kMaxFileBytes (a larger one stays in the folder, reported); a tick
  // reads at most kMaxBytesPerTick and kMaxFilesPerTick files (the rest wait,
  // oldest first, for the next tick); a queue holds at most kMaxQueueLines
  // lines (more are dropped, reported), and a bot takes at most that many
  // into its command list.
  static constexpr std::int64_t kMaxFileBytes = 1 << 20;
  static constexpr std::int64_t kMaxBytesPerTick = 4 << 20;
  static constexpr int kMaxFilesPerTick = 1000;
  static constexpr int kMaxQueueLines = 10000;
  // A tick looks at most at kMaxListedEntries entries of the folder, at most
  // kMaxFolderDepth folders deep; an error line shows at most
  // kMaxShownLineBytes of its line.
  static constexpr std::size_t kMaxListedEntries = 20000;
  static constexpr int kMaxFolderDepth = 16;
  static constexpr std::size_t kMaxShownLineBytes = 80;

  // The queue "#0", no bot names, no requests.
  TqvKw88DBComIn();
  ~TqvKw88DBComIn() override;

  // Input errors (unknown targets in command files); not attached by the central.
  std::function<void(const std::string& text)> OnError;
  // Notes on the inbox's own housekeeping (the emptying of its folder).
  std::function<void(const std::string& text)> OnLog;
  // Called after ReadFolder has listed the folder, before it takes any file:
  // a seam for tests that change the folder meanwhile.
  std::function<void()> OnFilesListed;
  // Called before ReadFolder walks to a listed file and opens it: a seam for
  // tests that count the opens.
  std::function<void(const std::string& path)> OnFileOpening;
  // Called once ReadFolder has opened its folder, and once it has judged a
  // folder it had not judged before: seams for tests that put a link in the
  // folder's place in those moments.
  std::function<void()> OnFolderOpened;
  std::function<void()> OnFolderJudged;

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
  // The settings file, which the inbox never reads or deletes, whatever folder it lies in.
  void SetSettingsFile(const std::string& path) { settingsFile_ = path; }

  // Switches the inbox off (an empty folder) when CommandFolderRefusal refuses
  // its folder, given the program folder and the protected folders. Returns
  // the reason, "" when the folder may be used (or none is set).
  std::string RefuseUnsafeFolder();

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
  // The lines a queue holds; empty when there is no such queue.
  std::vector<std::string> QueueLines(const std::string& queueName) const;
  // Moves the lines of the queue "#" + (botNumber + 1), with their objects, to
  // the end of target (which takes the objects over) while target holds fewer
  // than kMaxQueueLines lines; nothing when there is no such queue. A failure
  // while moving is swallowed.
  void GetBotCmd(int botNumber, TStringList& target);

  // The central's tick step: takes the command files of the folder (and its
  // subfolders, entered by descriptor and never through a link) oldest first,
  // each read and deleted, a file its writer still holds open left for a later
  // tick; then ParseLines. Nothing when the folder is empty. The settings file
  // is never taken.
  void ReadFolder();
  // Sorts the raw lines (this list's own) into the queues as command lines,
  // object lines with their records attached, and acts on the control words;
  // the raw lines are removed afterwards. A line that names no queue and no
  // control word is reported with its file and line number (when ReadFolder
  // read it), cut to kMaxShownLineBytes, every password field masked.
  void ParseLines();
  // Raises OnError when attached.
  void ReportError(const std::string& text);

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
  // and the object freed, when there is no such queue or it is full.
  bool AppendToQueue(const std::string& queueName, const std::string& line, TObject* object);

 private:
  struct QueuedLine {
    std::string text;
    std::unique_ptr<TObject> object;
  };
  struct Queue {
    std::string name;
    std::deque<QueuedLine> lines;
    int dropped = 0;  // lines refused since the last report
    int botSlot = -1;  // its index in botQueues_, when a bot's
  };
  struct BotName {
    std::string name;
    int numberPlusOne;
  };
  Queue* FindQueue(const std::string& queueName);
  // The queue of bot botNumber + 1 ("#" + (botNumber + 1)); nullptr when none.
  Queue* BotQueue(int botNumber);
  static constexpr int kMaxIndexedBot = 100000;
  const Queue* FindQueue(const std::string& queueName) const;
  // A line into the queue, at its end or at its front; refused (and counted) when the queue is full.
  bool Enqueue(Queue& queue, const std::string& line, std::unique_ptr<TObject> object, bool atFront = false);
  // A control word of a line that names no queue; false when it is none.
  bool RunControlWord(const std::string& target, const std::string& rest, const std::string& requester);
  // Queues one command line read from raw line `index`; the index of the raw
  // line to read next (past an object's record).
  int QueueCommand(Queue& queue, const std::string& requester, const std::string& rest, int index);
  struct TroubledFile {
    std::string problem;
    struct stat listed {};
    // A file that could not be opened or deleted may be fine once its folder's
    // rights are mended: the folder as it was then (st_ino 0 when it does not matter).
    struct stat folder {};
  };
  // One line per queue that had to refuse lines, one per troubled file that is new.
  void ReportDrops();
  void ReportFileTroubles(std::map<std::string, TroubledFile> troubles);

  std::string folder_;
  std::vector<std::unique_ptr<Queue>> queues_;
  // queues_ by upper-cased name, and the bots' queues by bot number + 1:
  // every bot's tick looks up its own queue.
  std::unordered_map<std::string, Queue*> queueByName_;
  std::vector<Queue*> botQueues_;
  // Beside botQueues_: whether the queue may hold lines. Most ticks find
  // their queue empty; this says so without touching the queue.
  std::vector<std::uint8_t> botQueueHolds_;
  // Queues whose dropped count went above 0 since the last report.
  int queuesDropping_ = 0;
  // Files left in the folder for a reason other than a writer holding them,
  // with that reason as last reported and the file as it was listed then: a
  // file listed the same way again is not opened again.
  std::map<std::string, TroubledFile> troubledFiles_;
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
  std::string settingsFile_;
  // Where ReadFolder's raw lines came from: the file (an index into
  // sourceFiles_) and the line in it, by raw line; lines added otherwise have none.
  struct LineSource {
    int file;
    int line;
  };
  std::vector<LineSource> lineSources_;
  std::vector<std::string> sourceFiles_;
  bool listingCut_ = false;  // the last listing stopped at a limit (reported once)
  // The folder ReadFolder opened, by device and inode: the last one found fit
  // to read, and the last one found unfit (its reason said once). A folder
  // put in the inbox's place after the start is checked as the start checks it.
  struct FolderId {
    std::uint64_t dev = 0, ino = 0;
    bool set = false;
    bool operator==(const FolderId& o) const { return set == o.set && dev == o.dev && ino == o.ino; }
  };
  FolderId fitFolder_;
  FolderId unfitFolder_;
  // The folder could not be opened at the last tick (said once).
  bool folderMissing_ = false;
  // Whether the folder in place may be read now; says when that changes
  // (wasMissing: it could not be opened at the tick before).
  bool FolderStillFit(const TqvFolderHandle& top, bool wasMissing);
};

}  // namespace qv
