/*
 * Reads whole files as single-byte text and turns failures into words for a report. A path is
 * opened to a descriptor, whose bytes are read into a local buffer, checked for wide byte-order
 * marks and NUL bytes, and relieved of a UTF-8 mark. Only then do they replace the caller's
 * string. The encoder tests the same table of marks as the decoder, so a change to the table
 * affects both directions.
 */
#include "core/text_file.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "core/file_io.h"
#include "core/text.h"

namespace qv {

namespace {

// `bytes` needs an explicit length because two of the marks contain NUL bytes, where a plain
// literal would be cut short. `words` becomes the middle of DecodeTextFile's message.
struct WideMark {
  std::string_view bytes;
  const char* words;
};

// Longest first: the UTF-32 little-endian mark begins with the UTF-16 one.
constexpr WideMark kWideMarks[] = {
    {std::string_view("\xFF\xFE\x00\x00", 4), "UTF-32 text (byte-order mark FF FE 00 00)"},
    {std::string_view("\x00\x00\xFE\xFF", 4), "UTF-32 text (byte-order mark 00 00 FE FF)"},
    {std::string_view("\xFF\xFE", 2), "UTF-16 text (byte-order mark FF FE)"},
    {std::string_view("\xFE\xFF", 2), "UTF-16 text (byte-order mark FE FF)"},
};

}  // namespace

int LineOfOffset(const std::string& text, std::size_t offset) {
  int line = 1;
  const std::size_t end = offset < text.size() ? offset : text.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
  }
  return line;
}

bool DecodeTextFile(std::string& bytes, std::string* problem) {
  const std::string_view view(bytes);
  for (const WideMark& mark : kWideMarks) {
    // substr shortens itself to what is there, so a file smaller than the mark just fails to
    // match.
    if (view.substr(0, mark.bytes.size()) == mark.bytes) {
      if (problem) *problem = std::string("holds ") + mark.words + ", not single-byte text";
      return false;
    }
  }
  // This search must follow the mark test: the UTF-32 marks hold NUL bytes themselves and would
  // otherwise be reported as a stray NUL.
  const std::size_t nul = bytes.find('\0');
  if (nul != std::string::npos) {
    if (problem)
      *problem = "holds a NUL byte in line " + std::to_string(LineOfOffset(bytes, nul)) + ", so it is no text";
    return false;
  }
  StripUtf8Bom(bytes);
  return true;
}

std::string EncodeTextFile(std::string text) {
  const std::string_view view(text);
  bool looksMarked = view.starts_with(kUtf8Bom);
  for (const WideMark& mark : kWideMarks) looksMarked = looksMarked || view.substr(0, mark.bytes.size()) == mark.bytes;
  // A text already starting with the UTF-8 mark gets a second one, since the decoder removes
  // exactly one. `view` points into `text` and must not be used after this insert.
  if (looksMarked) text.insert(0, kUtf8Bom);
  return text;
}

std::string FileProblemText(int error, std::int64_t maxBytes) {
  switch (error) {
    case EISDIR:
    case ENODEV:
    case EFBIG:
      return ReadFailureText(error, maxBytes);
    case ENOENT:
    case ENOTDIR:
      return "does not exist";
    default:
      return "cannot be read: " + ReadFailureText(error, maxBytes);
  }
}

bool ReadTextFile(const std::string& path, std::string& text, std::string* problem, std::int64_t maxBytes,
                  int* error) {
  int fail = 0;
  // The local fallback keeps the errno available for choosing the words when the caller passes no
  // `error`.
  int* err = error ? error : &fail;
  const int fd = OpenRegularFileForRead(path, err, maxBytes);
  if (fd < 0) {
    if (problem) *problem = FileProblemText(*err, maxBytes);
    return false;
  }
  // The call leaves the descriptor open, so it is closed here whether reading succeeded or not.
  const bool read = ReadTextDescriptor(fd, text, problem, maxBytes, err);
  ::close(fd);
  return read;
}

bool ReadTextDescriptor(int fd, std::string& text, std::string* problem, std::int64_t maxBytes, int* error) {
  int fail = 0;
  int* err = error ? error : &fail;
  std::string bytes;
  if (!ReadDescriptorBytes(fd, bytes, err, maxBytes)) {
    if (problem) *problem = FileProblemText(*err, maxBytes);
    return false;
  }
  if (!DecodeTextFile(bytes, problem)) {
    *err = EILSEQ;
    return false;
  }
  // Reached only after both reading and decoding succeeded, which is what leaves `text` untouched
  // on failure.
  text.swap(bytes);
  return true;
}

}  // namespace qv
