// The bounds our SQL plug-in keeps on every call, and the words its messages
// start with when one is reached; the program reads the messages by them.
// Every call runs on the service thread, so a call's time is time the whole
// crew waits.
#pragma once

#include <cstdint>

namespace qv {

// Real time one ExecSQL or ExecSelect call may take, its statements together,
// waits for a locked database and the caller's handling of each row included:
// whatever fills the time, the crew waits for it.
inline constexpr int kSqlCallMs = 500;
// Longest text or blob value, and longest row, in bytes.
inline constexpr int kSqlMaxValueBytes = 16 * 1024 * 1024;
// Memory SQLite may hold in all in this process.
inline constexpr std::int64_t kSqlMaxHeapBytes = 256 * 1024 * 1024;
// Largest write-ahead log copied into its database when the connection
// closes (about what SQLite copies at each of its own checkpoints); a larger
// log stays as it is, for SQLite to checkpoint later. It is also the size
// the log's file is cut back to once SQLite has checkpointed it, and a call
// that wrote to a log whose file is past it has the log checkpointed.
inline constexpr std::int64_t kSqlMaxCloseLogBytes = 4 * 1024 * 1024;
// Largest write-ahead log file a call checkpoints itself, at its end (a copy
// of some 30 ms); a larger log is checkpointed by the plug-in's own thread.
// Also the largest log a connection's first read may have to read whole, to
// rebuild its index when no open connection shares it (a log a crash or a
// close left): past it, Connect, or a statement attaching the database, has
// the plug-in's own thread read it first.
inline constexpr std::int64_t kSqlMaxStepLogBytes = 2 * kSqlMaxCloseLogBytes;

// How the messages of a reached bound begin.
inline constexpr const char* kSqlTimeLimitText = "SQL time limit";
inline constexpr const char* kSqlSizeLimitText = "SQL size limit";
// How a message begins when the restricted file access refused something.
inline constexpr const char* kSqlFileAccessText = "File access restricted";

}  // namespace qv
