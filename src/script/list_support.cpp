#include "script/list_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/file_io.h"
#include "core/numbers.h"
#include "core/report.h"
#include "core/text.h"
#include "core/text_file.h"
#include "script/action_script.h"
#include "script/pointer_list.h"
#include "script/script_exec.h"

namespace qv {

// ---- arguments ----------------------------------------------------------------------------------

TqvPointerList* ListArg(TqvScriptCall& c, const std::string& word) { return c.Script.GetPointerListVar(word); }

std::string NameArg(const TqvActionScript& script, const std::string& word) {
  std::int64_t n;
  if (script.IsNumVar(word) && script.GetIntValue(word, n)) return IntToStr(n);
  if (double d; script.GetNumValue(word, d)) return FloatToStr(d);  // too large to round
  return script.GetTextArg(word);
}

std::string KeyArg(const TqvActionScript& script, const std::string& word) {
  std::int64_t n;
  if (script.GetIntegerArg(word, n)) return IntToStr(n);
  if (double d; script.GetNumberArg(word, d)) return FloatToStr(d);  // too large to round
  return script.GetTextArg(word);
}

bool IntArg(const TqvActionScript& script, const std::string& word, int& value) {
  std::int64_t n;
  if (!script.GetIntegerArg(word, n) || n < INT32_MIN || n > INT32_MAX) return false;
  value = static_cast<int>(n);
  return true;
}

// ---- growing a list -----------------------------------------------------------------------------

namespace {

void ReportListFull(TqvScriptCall& c, TqvPointerList& list, const std::string& listWord) {
  if (!list.FullReported) {
    list.FullReported = true;
    c.Report("string list " + UpperCase(Trim(listWord)) + " is full (at most " +
             IntToStr(TqvPointerList::kMaxLines) + " lines of " +
             IntToStr(static_cast<std::int64_t>(TqvPointerList::kMaxBytes)) +
             " characters in all) - nothing added" + c.ErrorInLine());
  }
}

}  // namespace

bool GrowList(TqvScriptCall& c, TqvPointerList& list, const std::string& listWord, std::size_t lines,
              std::size_t bytes) {
  if (list.Grow(lines, bytes)) {
    if (c.Script.ReserveMemory(lines * kScriptItemBytes + bytes)) return true;
    list.Shrink(bytes);
    return false;
  }
  ReportListFull(c, list, listWord);
  return false;
}

bool ReplaceListLines(TqvScriptCall& c, TqvPointerList& list, const std::string& listWord, const TStringList& lines) {
  if (lines.Count() > TqvPointerList::kMaxLines || LinesBytes(lines) > TqvPointerList::kMaxBytes) {
    ReportListFull(c, list, listWord);
    return false;
  }
  if (!c.Script.ReserveListLines(list, lines)) return false;
  list.Assign(lines);
  list.Recount();
  list.FullReported = false;
  return true;
}

std::size_t LinesBytes(const std::vector<std::string>& lines) {
  std::size_t total = 0;
  for (const std::string& line : lines) total += line.size();
  return total;
}

std::size_t LinesBytes(const TStringList& lines) {
  std::size_t total = 0;
  for (int i = 0; i < lines.Count(); ++i) total += lines[i].size();
  return total;
}

// ---- Text blocks ----------------------------------------------------------------------------------

bool TextBlockLines(const TqvActionScript& script, const std::string& name, std::vector<std::string>& lines) {
  lines.clear();
  const int start = script.FindTextStart(name);
  if (start < 0) return false;
  const TStringList& all = script.Lines();
  for (int i = start + 1; i < all.Count() && !SameText(Trim(all[i]), "EndText"); ++i) lines.push_back(all[i]);
  return true;
}

void ReportTextNotFound(TqvScriptCall& c, const std::string& name, const std::string& word1,
                        const std::string& word2) {
  const std::string shown = UpperCase(name);
  const std::string message = "TEXT not found - " + TqvActionScript::QueuedLabelName(shown) + c.ErrorInLine();
  // The operator's line shows the name quoted and cut; the record keeps it up
  // to the length a queued event keeps.
  c.Report("TEXT not found - " + QuotedForReport(shown) + c.ErrorInLine());
  // So the record's label argument is the message, its label name word1 and its message word2.
  c.Script.QueueLabelNotFound(c.LineNumber(), c.Word, message, TqvActionScript::QueuedLabelName(word1),
                              TqvActionScript::QueuedLabelName(word2));
}

// ---- list files ------------------------------------------------------------------------------------

std::size_t CountTextLines(const std::string& bytes) {
  std::size_t lines = 0, i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    while (i < n && bytes[i] != '\r' && bytes[i] != '\n') ++i;
    ++lines;
    if (i < n && bytes[i] == '\r' && i + 1 < n && bytes[i + 1] == '\n') ++i;
    ++i;
  }
  return lines;
}

namespace {

// The lines of text; false, with the lines left empty, when they are more than a list holds.
bool SplitListText(const std::string& text, TStringList& lines, std::string* problem) {
  if (CountTextLines(text) > static_cast<std::size_t>(TqvPointerList::kMaxLines)) {
    if (problem) *problem = "holds more than the " + IntToStr(TqvPointerList::kMaxLines) + " lines a list may";
    return false;
  }
  lines.SetText(text);
  return true;
}

}  // namespace

bool ParseListText(std::string bytes, TStringList& lines, std::string* problem) {
  lines.Clear();
  return DecodeTextFile(bytes, problem) && SplitListText(bytes, lines, problem);
}

bool ReadListFile(const std::string& path, TStringList& lines, bool& tooLarge, std::string* problem, int* error) {
  int fail = 0;
  int* err = error ? error : &fail;
  tooLarge = false;
  lines.Clear();
  const std::int64_t limit = static_cast<std::int64_t>(TqvPointerList::kMaxBytes);
  const int fd = OpenRegularFileForRead(path, err, limit);
  if (fd < 0) {
    tooLarge = *err == EFBIG;
    if (problem) *problem = FileProblemText(*err, limit);
    return false;
  }
  const bool read = ReadListDescriptor(fd, lines, tooLarge, problem, err);
  ::close(fd);
  return read;
}

bool ReadListDescriptor(int fd, TStringList& lines, bool& tooLarge, std::string* problem, int* error) {
  int fail = 0;
  int* err = error ? error : &fail;
  tooLarge = false;
  lines.Clear();
  std::string bytes;
  const std::int64_t limit = static_cast<std::int64_t>(TqvPointerList::kMaxBytes);
  if (!ReadTextDescriptor(fd, bytes, problem, limit, err)) {
    tooLarge = *err == EFBIG;
    return false;
  }
  if (!SplitListText(bytes, lines, problem)) {
    *err = EFBIG;
    tooLarge = true;
    return false;
  }
  return true;
}

bool EndsWithLineBreak(const std::string& lastTwo) {
  if (lastTwo.size() < 2) return false;
  const char last = lastTwo[lastTwo.size() - 1], before = lastTwo[lastTwo.size() - 2];
  return (last == '\r' || last == '\n') && last != before;
}

bool AppendListFile(const std::string& path, const TStringList& lines) {
  return AppendListFileAt(AT_FDCWD, path, lines);
}

bool AppendListFileAt(int folder, const std::string& name, const TStringList& lines) {
  // Opened once, for the tail and the append: the file looked at is the file
  // written. A file that may be written but not read is appended to as if new.
  int error = 0;
  std::int64_t size = 0;
  bool readable = true;
  int fd = OpenRegularFileAt(folder, name, O_RDWR | O_CREAT | O_APPEND, &error, -1, &size, 0644);
  if (fd < 0 && error == EACCES) {
    readable = false;
    fd = OpenRegularFileAt(folder, name, O_WRONLY | O_CREAT | O_APPEND, &error, -1, &size, 0644);
  }
  if (fd < 0) {
    errno = error;
    return false;
  }
  std::string text;
  if (!readable) size = 0;
  if (size >= 2) {
    char tail[2];
    if (::pread(fd, tail, 2, size - 2) != 2) {
      error = errno != 0 ? errno : EIO;
      ::close(fd);
      errno = error;
      return false;
    }
    if (!EndsWithLineBreak(std::string(tail, 2))) text = "\r\n";
  }
  // A file begun here starts as SaveToFile would start it.
  text += size == 0 ? EncodeTextFile(lines.Text()) : lines.Text();
  bool ok = WriteAllBytes(fd, text.data(), text.size());
  error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) errno = error;
  return ok;
}

// ---- comma texts ---------------------------------------------------------------------------------------

std::string NamesCommaText(const TStringList& lines, bool dbDecode, std::size_t limit) {
  TStringList names;
  // The least the comma text of the names taken so far holds: the names and
  // their separators. The text of the first names begins the whole text.
  std::size_t least = 0;
  for (int i = 0; i < lines.Count() && least <= limit; ++i) {
    const std::string& line = lines[i];
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    names.Add(dbDecode ? DbDecode(line.substr(0, eq)) : line.substr(0, eq));
    least += names[names.Count() - 1].size() + (names.Count() > 1 ? 1 : 0);
  }
  // A decoded name can be empty only when the stored one was; those are left out above.
  return names.CommaText();
}

}  // namespace qv
