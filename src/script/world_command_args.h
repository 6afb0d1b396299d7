// What the object, project, build-list and music commands share: the file
// arguments they resolve, test and read or write, their optional result
// variable, and the copies between object sets.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

class TStringList;
class TqvLocation;
class TqvRWXCollection;
class TqvRWXFilter;
class TqvRoBot;
class TqvScriptCall;

// Object files a script may read at most; a larger one is refused with a note.
inline constexpr std::int64_t kMaxScriptObjectFileBytes = 256LL * 1024 * 1024;

// A file argument: a "$" value or the literal, resolved against the folder
// (aliases expanded in both). Empty when the name is empty.
std::string ScriptFileArg(TqvScriptCall& c, const std::string& folder, const std::string& field);
// The folder a script's own files are resolved against: its file's folder,
// else the bot's script base folder.
inline const char* const kScriptOwnFolder = "$:my/";

// The optional result: 0 on success, -1 on failure, into an existing "%" variable only.
void SetScriptResult(TqvScriptCall& c, const std::string& word, bool ok);

// Whether the bot may read the file for the asker (a script word or a chat
// action, named in the note): the path is allowed and names a regular file of
// at most kMaxScriptObjectFileBytes. A file that exists but is refused (no
// regular file, too large, unreadable) is noted in the bot's technical log
// with why (a script's note held back with its error lines); a missing one is not.
bool BotMayReadFile(TqvRoBot& bot, const std::string& asker, const std::string& path);
bool ScriptMayRead(TqvScriptCall& c, const std::string& path);
// Reads the lines of a text file the script may read (a UTF-8 byte-order mark
// skipped, at most kMaxScriptObjectFileBytes); false when it may not or the
// read fails (noted as above).
bool ReadScriptFileLines(TqvScriptCall& c, const std::string& path, TStringList& lines);
// Writes the lines over the file, atomically, after creating its folder; false
// when the path is not allowed or the write fails.
bool WriteScriptFileLines(TqvScriptCall& c, const std::string& path, const TStringList& lines);
// Whether the bot may write there; its folder is created when missing.
bool PrepareBotFileSave(TqvRoBot& bot, const std::string& path);
bool PrepareScriptSave(TqvScriptCall& c, const std::string& path);

// What a load or a write could not keep of the collection's objects, one line
// each (the first few) in the bot's technical log.
void NoteCollectionProblems(TqvScriptCall& c, const std::string& what, const std::string& path,
                            const TqvRWXCollection& collection);

// Adds copies of the objects the filter accepts (nullptr: all) to the target;
// objects whose key the target holds are not added again.
void AppendObjects(const TqvRWXCollection& source, TqvRWXCollection& target, const TqvRWXFilter* filter);

// Sets a location-like variable's place (through the object setters for "~",
// so a moved object loses its number).
void PlaceLocationVar(TqvLocation& var, std::int32_t ns, std::int32_t we, std::int32_t altitude, std::int32_t yaw,
                      const std::string& world);

}  // namespace qv
