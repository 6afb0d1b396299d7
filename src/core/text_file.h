// Text files as users and peers write them: single-byte text with any line
// end, perhaps behind a UTF-8 byte-order mark. Every reader of such a file
// goes through here, so a mark never becomes part of a first entry and a file
// in another encoding is refused with a reason instead of being half read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

// The cap of a named text file whose reader sets none of its own.
inline constexpr std::int64_t kMaxTextFileBytes = std::int64_t{64} << 20;

// Readies the bytes of a text file: a UTF-8 byte-order mark at the start is
// dropped. False when they are no single-byte text (a UTF-16 or UTF-32
// byte-order mark, or a NUL byte anywhere): the bytes are then left as they
// were and `problem` says so in words that follow the file's name in a report
// line ("holds UTF-16 text (byte-order mark FF FE), not single-byte text",
// "holds a NUL byte in line 3, so it is no text").
bool DecodeTextFile(std::string& bytes, std::string* problem = nullptr);

// The counterpart for a writer: a text whose first bytes a reader would take
// for a byte-order mark (UTF-8, UTF-16 or UTF-32) gets a UTF-8 mark in front,
// so DecodeTextFile gives it back unchanged; any other text comes back as it is.
std::string EncodeTextFile(std::string text);

// The line (from 1) that holds the byte at `offset`; CR LF, LF and CR each end a line.
int LineOfOffset(const std::string& text, std::size_t offset);

// Words for a failed open or read (ReadFileBytes, OpenRegularFileForRead) that
// follow the file's name in a report line: "is a folder", "is not a regular
// file", "holds more than the N bytes allowed", "does not exist", or "cannot
// be read: " and the system's text.
std::string FileProblemText(int error, std::int64_t maxBytes = -1);

// ReadFileBytes by its rules (regular files only, an open that never waits, at
// most maxBytes; a negative maxBytes takes any size), then DecodeTextFile.
// False on failure, `text` untouched: `error` gets the errno (EILSEQ for bytes
// that are no text), `problem` the words for a report line.
bool ReadTextFile(const std::string& path, std::string& text, std::string* problem = nullptr,
                  std::int64_t maxBytes = kMaxTextFileBytes, int* error = nullptr);
// The same for a file already opened by those rules; the descriptor stays open.
bool ReadTextDescriptor(int fd, std::string& text, std::string* problem = nullptr,
                        std::int64_t maxBytes = kMaxTextFileBytes, int* error = nullptr);

}  // namespace qv
