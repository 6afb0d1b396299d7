// The service as a process with few descriptors: connections that never log
// in, from many addresses, never keep an administrator off the TCP link.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/ini_file.h"
#include "support/child_process.h"
#include "support/raw_peer.h"
#include "support/temp_dir.h"

namespace link_flood_process_test {
namespace {

using Steady = std::chrono::steady_clock;

// A blocking connection to the link from the given loopback address; -1 when refused.
int ConnectFrom(const std::string& local, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, local.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads until the text has come or the deadline passes.
bool ReadUntil(int fd, const std::string& text, Steady::time_point deadline, std::string& got) {
  while (got.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    got.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

TEST(LinkFloodProcessTest, IdleConnectionsFromManyAddressesNeverKeepAnAdministratorOut) {
  qvtest::TempDir home;
  qvtest::CopySourceFolder("examples/demo", home.Path());
  const int port = qvtest::FreePort();
  {
    qv::TIniFile ini(home.File("qvbot.ini"));
    ini.WriteString("Server", "Port", std::to_string(port));
    ASSERT_TRUE(ini.UpdateFile());
  }
  home.Write("Preferences/Server.txt", "admin=adminpw,Administrator;*\r\n");
  // 128 descriptors: the link holds at most 64 connections, the rest stays the service's.
  qvtest::ChildProcess p("/bin/sh", {"-c", "ulimit -n 128 && exec \"$0\" --home \"$1\"", QVBOT_EXE, home.Path()});
  ASSERT_TRUE(p.WaitForOutput("dtmSrvcQvlBot2: started", 20000)) << p.Stderr();
  int probe = -1;
  for (int i = 0; i < 100 && (probe = ConnectFrom("127.0.0.1", port)) < 0; ++i)
    p.WaitForOutput("never printed", 100);
  ASSERT_GE(probe, 0) << "the link never listened";
  ::close(probe);

  // Eight idle connections from each of 20 addresses: more than the cap holds.
  std::vector<int> idle;
  for (int i = 0; i < 160; ++i) {
    const int fd = ConnectFrom("127.66." + std::to_string(i / 8) + ".1", port);
    if (fd >= 0) idle.push_back(fd);
  }
  EXPECT_EQ(idle.size(), 160u);

  // An administrator from another address still logs in.
  const int admin = ConnectFrom("127.9.9.9", port);
  ASSERT_GE(admin, 0);
  const Steady::time_point deadline = Steady::now() + std::chrono::seconds(10);
  std::string got;
  ASSERT_TRUE(ReadUntil(admin, "send login:", deadline, got)) << got << p.Stderr();
  ASSERT_EQ(::send(admin, "admin\r", 6, MSG_NOSIGNAL), 6);
  ASSERT_TRUE(ReadUntil(admin, "send password:", deadline, got)) << got;
  ASSERT_EQ(::send(admin, "adminpw\r", 8, MSG_NOSIGNAL), 8);
  EXPECT_TRUE(ReadUntil(admin, ":)", deadline, got)) << got;
  ::close(admin);
  for (int fd : idle) ::close(fd);

  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(10000), 0) << p.Stderr();
  // The cap was met and said so once, as a warning, not once per connection.
  const std::string& err = p.Stderr();
  std::vector<std::string> lines;
  for (size_t at = err.find("connections held"); at != std::string::npos; at = err.find("connections held", at + 1)) {
    const size_t start = err.rfind('\n', at);
    lines.push_back(err.substr(start == std::string::npos ? 0 : start + 1, at - (start == std::string::npos ? 0 : start + 1)));
  }
  ASSERT_EQ(lines.size(), 1u) << err;
  EXPECT_EQ(lines[0].rfind("<4>", 0), 0u) << lines[0];
  EXPECT_EQ(err.find("Too many open files"), std::string::npos) << err;
}

}  // namespace
}  // namespace link_flood_process_test
