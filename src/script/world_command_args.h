// What the object, project, build-list and music commands share: the file
// arguments they resolve, test and read or write, their optional result
// variable, and the copies between object sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/folder_walk.h"

namespace qv {

class TStringList;
class TqvActionScript;
class TqvLocation;
class TqvRWXCollection;
class TqvRWXFilter;
class TqvRoBot;
class TqvScriptCall;

// Object files a script may read at most; a larger one is refused with a note.
inline constexpr std::int64_t kMaxScriptObjectFileBytes = 256LL * 1024 * 1024;
// Lines such a file may give when it is read into lines; a file of more is
// refused with a note. Each line costs a list entry besides its text, so a
// file of line breaks alone would take some forty times its size. Ten lines
// (the longest object record) for every object a script's memory holds, and
// a margin.
inline constexpr int kMaxScriptFileLines = 6000000;

// A file argument: a "$" value or the literal, resolved against the folder
// (aliases expanded in both). Empty when the name is empty.
std::string ScriptFileArg(TqvScriptCall& c, const std::string& folder, const std::string& field);
// The folder a script's own files are resolved against: its file's folder,
// else the bot's script base folder.
inline const char* const kScriptOwnFolder = "$:my/";

// The optional result: 0 on success, -1 on failure, into an existing "%" variable only.
void SetScriptResult(TqvScriptCall& c, const std::string& word, bool ok);

// Runs a command's step on the file the field names (ScriptFileArg against
// the folder, kScriptOwnFolder for the script's own files). The step may
// settle the name further (an extension its files always take), so that the
// report names the file it worked on. Memory running out (std::bad_alloc)
// passes through, so the executor stops the script as after any command; any
// other exception makes the step false and is said once per script run and
// command code, naming the file and why, with `missed` ("not read", "not
// written"), with the script's failure lines and as a warning on the journal.
bool RunScriptFileStep(TqvScriptCall& c, const std::string& folder, const std::string& field, const char* missed,
                       const std::function<bool(std::string& path)>& step);

// Files a script or a chat action names are read and written through their
// folder as opened and judged there (script/script_file_access.h), never by
// the name again: a folder of the path swapped for a link after the test of
// the name then reads or writes nothing outside.

// The file opened for reading (without waiting, a regular file only); -1 when
// the path is refused, missing or cannot be opened, `error` then 0 for what
// needs no note (refused or missing), else the errno to tell.
int OpenJudgedFileForRead(TqvRoBot& bot, const std::string& path, int& error);
// The text of such a file (a UTF-8 byte-order mark skipped, at most
// kMaxScriptObjectFileBytes; for the Lines forms, at most kMaxScriptFileLines
// lines); false when it may not be read or the read fails. A file that exists
// but is refused (no regular file, too large, unreadable) is noted with why,
// naming the asker (a script word or a chat action): in the bot's technical
// log for a chat action, held back with the script's error lines for a
// script; a missing one is not.
bool ReadBotFileText(TqvRoBot& bot, const std::string& asker, const std::string& path, std::string& text);
bool ReadBotFileLines(TqvRoBot& bot, const std::string& asker, const std::string& path, TStringList& lines);
bool ReadScriptFileText(TqvScriptCall& c, const std::string& path, std::string& text);
bool ReadScriptFileLines(TqvScriptCall& c, const std::string& path, TStringList& lines);
// Whether the bot may write there; its folder is created when missing.
bool PrepareBotFileSave(TqvRoBot& bot, const std::string& path);
bool PrepareScriptSave(TqvScriptCall& c, const std::string& path);
// The folder to write the file in, after PrepareBotFileSave, and the file's
// name there (see OpenJudgedFileFolder); closed when refused, `error` then 0
// when the path itself is refused, else why the folder is.
TqvFolderHandle OpenBotFileForSave(TqvRoBot& bot, const std::string& path, std::string& name, int& error);
// Writes the text over the file, atomically, through that folder; false when
// refused or the write fails, `error` set as above.
bool WriteBotFileText(TqvRoBot& bot, const std::string& path, const std::string& text, int& error);
// The lines written so; a failure other than a refused path is noted (for a
// chat action in the bot's technical log, with why).
bool WriteBotFileLines(TqvRoBot& bot, const std::string& asker, const std::string& path, const TStringList& lines);
bool WriteScriptFileLines(TqvScriptCall& c, const std::string& path, const TStringList& lines);

// What a load or a write could not keep of the collection's objects: the
// first few lines and a count (TqvRWXCollection::NoteProblems), each after
// "<what> \"<path>\": ", handed to `note`. Every caller goes through it, so
// each reports the same bounded lines.
void NoteCollectionProblems(const std::string& what, const std::string& path, const TqvRWXCollection& collection,
                            const std::function<void(const std::string&)>& note);
// Those lines held back with the script's error lines.
void NoteCollectionProblems(TqvScriptCall& c, const std::string& what, const std::string& path,
                            const TqvRWXCollection& collection);
// Those lines of a job the bot runs for a peer: in its technical log and as
// a warning on the journal (TqvRoBot::NoteTrouble).
void NoteCollectionProblems(TqvRoBot& bot, const std::string& what, const std::string& path,
                            const TqvRWXCollection& collection);

// Adds copies of the objects the filter accepts (nullptr: all) to the target;
// objects whose key the target holds are not added again. Unnumbered objects
// take fresh keys, so sets copied into each other grow without end: nothing
// is copied when the script's memory budget has no room for every object the
// target would take.
void AppendObjects(TqvScriptCall& c, const TqvRWXCollection& source, TqvRWXCollection& target,
                   const TqvRWXFilter* filter);
// Whether the script's memory budget has room for `count` more objects in its sets.
bool ReserveScriptObjects(TqvScriptCall& c, std::size_t count);
// The same for objects the line (its index) asked for, arriving later.
bool ReserveScriptObjects(TqvActionScript& script, std::size_t count, int requestLine);
// ReserveScriptObjects for the objects the target would take (WouldTake) of
// the source's that the filter accepts, or of those attached to the list's
// entries: what it holds already costs nothing more.
bool ReserveObjectsTaken(TqvScriptCall& c, const TqvRWXCollection& source, const TqvRWXCollection& target,
                         const TqvRWXFilter* filter);
bool ReserveObjectsTaken(TqvScriptCall& c, const TStringList& source, const TqvRWXCollection& target);

// Sets a location-like variable's place (through the object setters for "~",
// so a moved object loses its number).
void PlaceLocationVar(TqvLocation& var, std::int32_t ns, std::int32_t we, std::int32_t altitude, std::int32_t yaw,
                      const std::string& world);

}  // namespace qv
