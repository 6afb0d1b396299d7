// What the file commands of scripts show to tests.
#pragma once

#include <functional>
#include <string>

namespace qv {

// Test hook: called by DeleteFile, IfFileExists and IfDirectoryExists, by the
// words that read or write a whole text file (PathLoadFromFile, ProjectLoad,
// ProjectSave, SaveList.., CellSave, the list file words, ElevDump), by
// RenameFile for the old name and then the new one, and by every word that
// makes missing folders (ForceDirectories, the saves, FTPGetBin, Download,
// ElevDump) for the folder, with the resolved path once it has passed the
// file-access test and before its folder is opened, so a test can change the
// disk in that moment.
extern std::function<void(const std::string&)> OnScriptFileJudgedForTest;

}  // namespace qv
