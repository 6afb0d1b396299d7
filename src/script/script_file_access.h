// How script words and chat actions reach a file whose path has passed the
// bot's file-access test: the folder is opened, judged again where it really
// is as opened, and whatever is done to the file goes through that folder's
// descriptor. A folder of the path swapped for a symbolic link after the test
// of the name then gives a refusal instead of a file outside.
#pragma once

#include <string>

#include "core/folder_walk.h"

namespace qv {

class TqvRoBot;

// Whether the entry `name` of an open folder ("" for the folder itself) passes
// the access test where the folder really is now, not where its path led.
bool OpenedFolderAllowed(TqvRoBot& bot, const TqvFolderHandle& folder, const std::string& name);

// The folder a path that has passed the access test names, opened (links on
// the way followed, as the test followed them) and judged again as opened.
TqvFolderHandle OpenAllowedFolder(TqvRoBot& bot, const std::string& folder);

// Makes the missing folders below the deepest one that exists, once that
// folder as opened has passed the access test too, each made and entered by
// descriptor and never through a link. Calls the test hook
// OnScriptFileJudgedForTest first when a folder is missing. Unlike the core's
// MakeFolderInside, what decides is the bot's access test, not a folder the
// path must lie in.
void MakeMissingFoldersIfAllowed(TqvRoBot& bot, const std::string& folder);

// The open folder holding the entry `name` of a path that has passed the
// access test, judged again as opened; closed when refused. Calls the test
// hook OnScriptFileJudgedForTest first.
TqvFolderHandle OpenJudgedFolder(TqvRoBot& bot, const std::string& path, const std::string& name);

// As OpenJudgedFolder for the file the path names, `name` set to its entry in
// the folder returned. A symbolic link at the name is followed only when
// where it leads passes the access test too, that folder then opened and
// judged as opened; a link found there again is refused. What is done to
// `name` afterwards must not follow a link (one put there meanwhile).
TqvFolderHandle OpenJudgedFileFolder(TqvRoBot& bot, const std::string& path, std::string& name);

}  // namespace qv
