// TqvServer: the link's TCP listener through which other services, their bots
// and operator tools log in with an account of the server's account list and
// exchange lines. The account list lives in a text file, stored plain or, for a
// name ending in ".enc", enciphered. The listener is reopened after a failure on
// its reconnect schedule.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/clock.h"
#include "core/string_list.h"
#include "link/reconnect_schedule.h"

namespace qv {

// Trace records: (connection text, roles, detail, word, time).
using TqvServerTraceSink = std::function<void(const std::string& connection, const std::string& roles,
                                              const std::string& detail, const std::string& word,
                                              TDateTime time)>;
// Line records of logged-in connections: (mode, bot name, connection text, line).
using TqvServerLineSink = std::function<void(int mode, const std::string& botName,
                                             const std::string& connection, const std::string& line)>;

class TqvServer : public TqvReconnectSettings {
 public:
  static constexpr std::uint16_t kAccountKey = 8395;
  static constexpr std::uint16_t kAccountMultiplier = 28463;
  static constexpr std::uint16_t kAccountIncrement = 8953;

  // No port, no accounts, schedule delay 10 s, enabled.
  TqvServer();
  ~TqvServer();
  TqvServer(const TqvServer&) = delete;
  TqvServer& operator=(const TqvServer&) = delete;

  // Set by the owner after construction; a record without a sink is dropped.
  TqvServerTraceSink OnTrace;
  TqvServerLineSink OnLine;

  // ---- listener ------------------------------------------------------------
  // Closes, stores a port above 0 and starts listening; false when disabled or
  // when listening did not start (always, until the socket layer exists).
  bool Open(int port);
  // Disarms the reconnect schedule and closes an active listener.
  void Close();
  bool IsActive() const { return active_; }
  // Stores a port above 0 only while the listener is inactive; answers whether it is active.
  bool SetPort(int port);
  int GetPort() const { return port_; }
  // When set, Open does nothing.
  void SetDisabled(bool disabled) { disabled_ = disabled; }
  bool IsDisabled() const { return disabled_; }
  // Message of the last socket error; cleared by Open and Close.
  const std::string& GetLastError() const { return lastError_; }
  // One pass: reopens the listener when the schedule is due and a port is set.
  void Tick();

  // ---- accounts ----------------------------------------------------------------
  // Remembers the path; when the file exists, replaces the list with its lines
  // (enciphered for a ".enc" name), then normalises every line to the form
  // login=password,roles;watch list. A missing file leaves the list as it was.
  void LoadAccounts(const std::string& path);
  const std::string& GetAccountFile() const { return accountFile_; }
  const TStringList& Accounts() const { return accounts_; }

 private:
  int port_ = 0;
  bool active_ = false;
  bool disabled_ = false;
  std::string lastError_;
  std::string accountFile_;
  TStringList accounts_;
};

// The account file: every line followed by CR LF; for a name whose extension is
// ".enc" (any case) the bytes are enciphered with one running key across the
// whole file. Read splits at CR, LF or CR LF. Reading answers false (the list
// untouched) when the file cannot be read; writing throws EFCreateError.
bool ReadAccountFile(TStringList& list, const std::string& path, std::uint16_t key, std::uint16_t multiplier,
                     std::uint16_t increment);
void WriteAccountFile(const TStringList& list, const std::string& path, std::uint16_t key,
                      std::uint16_t multiplier, std::uint16_t increment);

}  // namespace qv
