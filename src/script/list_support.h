// What the string-list command families share: the list, name and key
// argument rules, growing a list within its limits, the lines of Text blocks,
// list files and comma texts of names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qv {

class TStringList;
class TqvActionScript;
class TqvPointerList;
class TqvScriptCall;

// ---- arguments ----------------------------------------------------------------------------------

// The "/s_" variable a word names; nullptr otherwise.
TqvPointerList* ListArg(TqvScriptCall& c, const std::string& word);
// The name-argument rule: an existing "%" variable gives its rounded value in
// decimal, anything else its text ("$" value or the word). Not trimmed.
std::string NameArg(const TqvActionScript& script, const std::string& word);
// The key-argument rule: a number argument ("%" variable or numeric literal)
// gives its rounded value in decimal, anything else its text. Not trimmed.
std::string KeyArg(const TqvActionScript& script, const std::string& word);
// A rounded number argument that fits 32 bits.
bool IntArg(const TqvActionScript& script, const std::string& word, int& value);

// ---- growing a list -----------------------------------------------------------------------------

// Makes room for lines of `bytes` characters in all (TqvPointerList::Grow)
// within the script's memory budget; a full list is reported once, naming the
// list word, until the list has room again.
bool GrowList(TqvScriptCall& c, TqvPointerList& list, const std::string& listWord, std::size_t lines,
              std::size_t bytes);
// The list's lines become `lines` when a list may hold them and the budget
// has room for what they hold more; refused (reported as GrowList does), the
// list keeps what it held.
bool ReplaceListLines(TqvScriptCall& c, TqvPointerList& list, const std::string& listWord, const TStringList& lines);
// The characters of the lines.
std::size_t LinesBytes(const std::vector<std::string>& lines);
std::size_t LinesBytes(const TStringList& lines);

// ---- Text blocks ----------------------------------------------------------------------------------

// The lines of the script's Text block of that name, as written: those after
// its "Text" line up to the first whose trimmed text is "EndText" (any case),
// or to the end of the script. False when there is no such block.
bool TextBlockLines(const TqvActionScript& script, const std::string& name, std::vector<std::string>& lines);
// "TEXT not found - "NAME" - error in line n" to the bot's error report (the
// name quoted and cut), and a label-not-found event queued with the line, the
// command word, the message and the two words given, in this order (each name
// cut as a queued event keeps it, TqvActionScript::QueuedLabelName).
void ReportTextNotFound(TqvScriptCall& c, const std::string& name, const std::string& word1,
                        const std::string& word2);

// ---- list files ------------------------------------------------------------------------------------

// The lines TStringList::SetText makes of the bytes, counted without making them.
std::size_t CountTextLines(const std::string& bytes);

// The lines of a list file's bytes (CR LF, CR or LF end a line), read as a
// text file (DecodeTextFile); false, with the lines left empty and `problem`
// saying why, when they are no text or more than a list holds.
bool ParseListText(std::string bytes, TStringList& lines, std::string* problem = nullptr);
// Reads a regular file of at most TqvPointerList::kMaxBytes characters into
// lines, as ParseListText. False when it is missing, not a regular file,
// unreadable, no text or holds more than a list may (`tooLarge` then says
// so); `problem` says why, `error` gets the errno (EILSEQ: no text).
bool ReadListFile(const std::string& path, TStringList& lines, bool& tooLarge, std::string* problem = nullptr,
                  int* error = nullptr);
// The same for a file already open for reading (OpenRegularFileForRead, or a
// judged folder's file); the descriptor stays open.
bool ReadListDescriptor(int fd, TStringList& lines, bool& tooLarge, std::string* problem = nullptr,
                        int* error = nullptr);
// Whether a file's last two bytes end it with a line break: the last is CR or
// LF and differs from the one before (CR LF, a lone CR or LF do; CR CR, LF LF don't).
bool EndsWithLineBreak(const std::string& lastTwo);
// The lines, each followed by CR LF, appended to the file (made when missing);
// a file of two bytes or more that does not end with a line break gets one
// first. False on any failure, or when the path is something else than a file
// (errno then EISDIR or ENODEV, else that of the failing call).
bool AppendListFile(const std::string& path, const TStringList& lines);
// The same for the entry `name` of an open folder, never through a link at
// the name (see OpenRegularFileAt; AT_FDCWD takes `name` as a path). The file
// is only ever appended to, in one write: a crash cuts nothing it held.
bool AppendListFileAt(int folder, const std::string& name, const TStringList& lines);

// ---- comma texts ---------------------------------------------------------------------------------------

// The non-empty name parts of the lines that hold "=" (DB-decoded when asked)
// as one comma text: items joined by ","; an item with a blank, a control
// character, a comma or a double quote in double quotes, inner quotes doubled.
// Names stop being taken once the text is longer than `limit`: what follows
// would be cut anyway, and a huge list must not cost a text many times the limit.
std::string NamesCommaText(const TStringList& lines, bool dbDecode,
                           std::size_t limit = static_cast<std::size_t>(-1));

}  // namespace qv
