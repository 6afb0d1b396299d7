// Whole-file reads and atomic writes on native paths.
#pragma once

#include <string>

namespace qv {

// Reads the whole file; false when it cannot be opened or read.
bool ReadFileBytes(const std::string& path, std::string& bytes);
// Writes a temporary file beside the target and renames it over the target, so
// a failed write leaves the old file as it was. False on any failure.
bool AtomicWriteFile(const std::string& path, const std::string& bytes);
// Appends to the file, creating it when missing. False on failure.
bool AppendFileBytes(const std::string& path, const std::string& bytes);

}  // namespace qv
