// What the file commands of scripts show to tests.
#pragma once

#include <functional>
#include <string>

namespace qv {

// Test hook: called by DeleteFile with the resolved path once the name has
// passed the file-access test and before anything is deleted, so a test can
// change the disk in that moment.
extern std::function<void(const std::string&)> OnScriptFileJudgedForTest;

}  // namespace qv
