// Shared parts of the service a script reaches through its bot: the central's
// zipper (pack files, unpack an archive's first file), the chess and checkers
// referees (named games, answered later as events), and the world's avatar
// definitions (avatar and gesture numbers to names and back). None of these
// words reports an error: a refused path or a failed archive makes the
// If-command false, an argument that cannot be read stores nothing.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/text.h"
#include "games/game_centrals.h"
#include "people/avatars_dat.h"
#include "script/action_script.h"
#include "script/script_commands.h"
#include "script/script_file_access.h"
#include "script/world_command_args.h"
#include "zip/aw_zipper.h"

namespace qv {

namespace {

// ---- archives -----------------------------------------------------------------------------------------

// A path argument resolved against the script's folder; empty for an empty name.
std::string PathArg(TqvScriptCall& c, const std::string& field) { return ScriptFileArg(c, c.ScriptFolder(), field); }

TqvFlow IfZipper(TqvScriptCall& c) { return c.IfResult(true, c.Args); }

TqvFlow IfUnzip(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string archive = PathArg(c, Field(rest));
  const std::string target = PathArg(c, Field(rest));
  const std::string password = c.Script.GetTextArg(Field(rest));
  bool ok = false;
  if (!archive.empty() && !target.empty() && c.Bot.IsPathAllowed(archive) && c.Bot.IsPathAllowed(target) &&
      c.Bot.ZipHelper != nullptr) {
    // Both are used as opened and judged, never by name again: a folder or
    // file swapped for a link after the test neither feeds an archive from
    // outside nor unpacks one there.
    int error = 0;
    const int fd = OpenJudgedFileForRead(c.Bot, archive, error);
    std::string name = ExtractFileName(target);
    const TqvFolderHandle folder = fd >= 0 ? OpenBotFileForSave(c.Bot, target, name, error) : TqvFolderHandle();
    // Called also when one of them cannot be used, so the zipper's last error says so.
    ok = c.Bot.ZipHelper->ExtractFirstFileAt(fd, archive, folder.IsOpen() ? folder.Fd() : -1, name, password);
    if (fd >= 0) ::close(fd);
  }
  return c.IfResult(ok, rest);
}

// The variant is the compression level.
TqvFlow IfZip(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string mask = PathArg(c, Field(rest));
  const std::string archive = PathArg(c, Field(rest));
  const std::string password = c.Script.GetTextArg(Field(rest));
  bool ok = false;
  if (!mask.empty() && !archive.empty() && c.Bot.IsPathAllowed(mask) && c.Bot.IsPathAllowed(archive) &&
      c.Bot.ZipHelper != nullptr) {
    // Both folders are used as opened and judged, never by name again: a
    // folder swapped for a link after the test neither feeds files from
    // outside into the archive nor takes the archive there. A link in the
    // mask's folder is left out (and said), as it may lead anywhere.
    const std::string pattern = ExtractFileName(mask);
    errno = 0;
    const TqvFolderHandle source = OpenJudgedFolder(c.Bot, mask, pattern);
    // A folder that is not there holds nothing to pack: the archive is made empty.
    const bool none = !source.IsOpen() && (pattern.empty() || errno == ENOENT || errno == ENOTDIR);
    if (source.IsOpen() || none) {
      int error = 0;
      std::string name;
      const TqvFolderHandle folder = OpenBotFileForSave(c.Bot, archive, name, error);
      TqvAWZipper& zipper = *c.Bot.ZipHelper;
      ok = zipper.ZipFilesAt(source.IsOpen() ? source.Fd() : -1, mask, folder.IsOpen() ? folder.Fd() : -1, name,
                             archive, c.Def->Variant, password);
      if (!zipper.LeftOut().empty()) c.Script.ReportFailure(c.Word + ": " + zipper.LeftOut());
    }
  }
  return c.IfResult(ok, rest);
}

// ---- referees -------------------------------------------------------------------------------------------

enum Referee { kChess, kCheckers };

// "<game> <command>": the game is the bot's own (its name and "/" go first);
// the answer comes back as OnChessEvent or OnCheckersEvent.
TqvFlow RefereeRequest(TqvScriptCall& c) {
  if (c.Bot.Facilities == nullptr) return TqvFlow::Yield;
  const std::string text = c.Script.ConcatText(c.Args);
  const std::size_t blank = text.find(' ');
  const std::string game = text.substr(0, blank);
  const std::string command = blank == std::string::npos ? std::string() : text.substr(blank + 1);
  TqvNamedGameCentral& referee = c.Def->Variant == kChess ? static_cast<TqvNamedGameCentral&>(c.Bot.Facilities->Chess())
                                                          : c.Bot.Facilities->Checkers();
  const std::string kind = c.Def->Variant == kChess ? "chess" : "checkers";
  // A script that goes on asking while the queue is full would write a line
  // per request: the first drop is said, the rest counted until one is taken.
  EpisodeReport& full = c.Script.RefereeQueueFull[c.Def->Variant == kChess ? 0 : 1];
  const std::string key = c.Bot.BotName + "/" + game;
  if (referee.AddRequest(TqvBotCentral::RefereeRequester(c.Bot.BotNumber), key, command)) {
    if (full.End())
      c.Script.ReportFailure(Format("%s: %s requests are taken again; %d were dropped while %d were waiting",
                                    c.Bot.BotName, kind, full.Count(), TqvNamedGameCentral::kMaxQueuedRequests));
  } else if (referee.QueuedRequests() < TqvNamedGameCentral::kMaxQueuedRequests &&
             !TqvNamedGameCentral::RequestFits(key, command)) {
    c.Script.ReportFailure(Format("%s: %s request for game %s dropped: the game name (bot name included) may "
                                  "have %d bytes, the command %d; it has %d and %d",
                                  c.Bot.BotName, kind, QuotedForReport(game),
                                  static_cast<int>(TqvNamedGameCentral::kMaxGameNameBytes),
                                  static_cast<int>(TqvNamedGameCentral::kMaxCommandBytes),
                                  static_cast<int>(key.size()), static_cast<int>(command.size())));
  } else if (full.Begin("full")) {
    c.Script.ReportFailure(Format("%s: %s request for game %s dropped: %d requests are waiting", c.Bot.BotName,
                                  kind, QuotedForReport(game), TqvNamedGameCentral::kMaxQueuedRequests));
  }
  return TqvFlow::Yield;
}

// ---- avatar definitions ---------------------------------------------------------------------------------

TqvAvatarsDat& Avatars(TqvScriptCall& c) { return *c.Bot.AvatarsDat; }

// A number argument; out-of-range values are clamped, which names no avatar or gesture.
bool NumberArg(TqvScriptCall& c, const std::string& field, std::int32_t& value) {
  std::int64_t n;
  if (!c.Script.GetIntegerArg(field, n)) return false;
  value = ClampToInt32(n);
  return true;
}

TqvFlow IfHasAvatarsDat(TqvScriptCall& c) { return c.IfResult(Avatars(c).IsLoaded() == (c.Def->Variant == 0), c.Args); }

TqvFlow GetAvatarByName(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Field(rest);
  if (!c.Script.IsNumVar(target)) return TqvFlow::Next;
  c.Script.SetNumVarInt(target, Avatars(c).FindAvatarNumber(c.Script.GetTextArg(Field(rest))));
  return TqvFlow::Next;
}

TqvFlow GetAvatarByNumber(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Field(rest);
  std::int32_t avatar;
  if (NumberArg(c, Field(rest), avatar)) c.Script.SetAlphaVar(target, Avatars(c).GetAvatarName(avatar));
  return TqvFlow::Next;
}

TqvFlow GetGestureByName(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Field(rest);
  std::int32_t avatar;
  if (!c.Script.IsNumVar(target) || !NumberArg(c, Field(rest), avatar)) return TqvFlow::Next;
  c.Script.SetNumVarInt(target, Avatars(c).FindGestureNumber(avatar, c.Script.GetTextArg(Field(rest))));
  return TqvFlow::Next;
}

TqvFlow GetGestureByNumber(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Field(rest);
  std::int32_t avatar, gesture;
  if (NumberArg(c, Field(rest), avatar) && NumberArg(c, Field(rest), gesture))
    c.Script.SetAlphaVar(target, Avatars(c).GetGestureName(avatar, gesture));
  return TqvFlow::Next;
}

}  // namespace

void RegisterZipGameCommands(TqvCommandTable& table) {
  table.Add("IfAWZipper", IfZipper, 2500);
  table.Add("IfAWUnzip", IfUnzip, 2501);
  table.Add("IfAWZip", IfZip, 2502, 9);
  table.Add("IfAWZipMedium", IfZip, 2502, 6);
  table.Add("IfAWZipLow", IfZip, 2502, 1);
  table.Add("IfAWZipNoComp", IfZip, 2502, 0);
  table.Add("ChessConcat", RefereeRequest, 2700, kChess);
  table.Add("CheckersConcat", RefereeRequest, 2710, kCheckers);
  table.Add("IfHasAvatarsDat", IfHasAvatarsDat, 4500, 0);
  table.Add("IfHasNotAvatarsDat", IfHasAvatarsDat, 4500, 1);
  table.Add("GetAvatarByName", GetAvatarByName, 4501);
  table.Add("GetAvatarByNumber", GetAvatarByNumber, 4502);
  table.Add("GetGestureByName", GetGestureByName, 4503);
  table.Add("GetGestureByNumber", GetGestureByNumber, 4504);
}

}  // namespace qv
