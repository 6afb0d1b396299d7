// The line framing both ends of the TCP link share: a line goes out as its
// text and one CR; a receiver cuts what arrives at CR, LF or CR LF. Received
// bytes are carried over until their line is complete, so a line split by
// the network still arrives whole; a line that grows past the limit ends its
// connection, since a peer must not make us hold without bound.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Longest line either end accepts; a longer one closes the connection.
inline constexpr std::size_t kLinkMaxLineBytes = 64 * 1024;
// Most bytes a connection may hold in its send queue; more closes it.
inline constexpr std::size_t kLinkMaxQueuedBytes = 4 * 1024 * 1024;
// Most bytes taken from a socket in one read notification.
inline constexpr int kLinkReadChunk = 64 * 1024;
// Undelivered records of one connection after which its reading and writing
// wait for the owner's next tick (the peer is held back by TCP itself, and
// lines to it by its send queue, meanwhile).
inline constexpr int kLinkMaxBacklog = 8192;
// The same in bytes of their texts: records of long lines reach it long
// before their count does.
inline constexpr std::size_t kLinkMaxBacklogBytes = 4 * 1024 * 1024;
// Whether records of this many lines and bytes reach a budget of at most
// maxRecords and maxBytes.
inline bool LinkBudgetFull(int records, std::size_t bytes, int maxRecords, std::size_t maxBytes) {
  return records >= maxRecords || bytes >= maxBytes;
}
// Whether records of this many lines and bytes fill a connection's backlog.
inline bool LinkBacklogFull(int records, std::size_t bytes) {
  return LinkBudgetFull(records, bytes, kLinkMaxBacklog, kLinkMaxBacklogBytes);
}
// The same bound for the records of all a server's connections between two
// of its owner's ticks: many peers flooding at once would otherwise hold up
// the owner's round for their number times a connection's backlog.
inline constexpr int kLinkMaxTickRecords = 65536;
inline constexpr std::size_t kLinkMaxTickBytes = 16 * 1024 * 1024;
// Most unread bytes a server keeps at once for all the peers that ended: each
// keeps kLinkMaxBacklogBytes at most, but hundreds ending after a flood would
// hold gigabytes. Sixteen peers' whole backlogs fit, and four ticks' budgets
// take it all.
inline constexpr std::size_t kLinkMaxEndedBytes = 64 * 1024 * 1024;
// Why either end closes a connection whose login did not complete in time.
inline constexpr const char* kLinkLoginTooLate = "Login not completed in time, connection closed";
// What traces and events show in place of a password.
inline constexpr const char* kLinkMaskedSecret = "********";

// Whether a port given to the server or a client replaces the stored one:
// 1 to 65535. A larger number would be kept and never opened, so one mistyped
// order would leave the listener, or a client, out of reach for good.
inline bool ReplacesLinkPort(long long port) { return port > 0 && port <= 65535; }

class TqvLinkLineBuffer {
 public:
  enum Cut { kLine, kNone, kTooLong };

  // Keeps received bytes; Next cuts them into lines one at a time, so a
  // caller may stop between two lines and go on later with nothing lost.
  // Callers read no more while HasInput(): what is held stays one read.
  void Feed(std::string_view bytes);
  // The next complete line of what was fed (kLine), or kNone once every line
  // is taken (an unfinished rest is kept for the next Feed). kTooLong when a
  // line is longer than kLinkMaxLineBytes: the buffer is then emptied and the
  // caller closes the connection.
  Cut Next(std::string& line);
  bool HasInput() const { return pos_ < input_.size(); }
  // Feed for the bytes a peer left behind when it ended, holding no more
  // than `limit` bytes in all; false when they do not fit: what fits is
  // kept up to its last line end, and the part of a line cut there goes,
  // so that no cut line is ever taken for a whole one.
  bool FeedLast(std::string_view bytes, std::size_t limit);
  // Feed, then every line appended to `lines`; false as Next's kTooLong (the
  // lines before the long one are still in `lines`).
  bool Add(std::string_view bytes, std::vector<std::string>& lines);
  // The unfinished rest, taken out (the connection ended before its line
  // end); only once Next has answered kNone.
  bool TakeRest(std::string& line);
  void Clear();
  std::size_t Pending() const { return rest_.size() + (input_.size() - pos_); }
  // The bytes it holds in memory: Pending() and the lines taken but not yet let go.
  std::size_t Held() const { return rest_.size() + input_.size(); }

 private:
  std::string input_;    // bytes fed, cut up to pos_
  std::size_t pos_ = 0;
  std::string rest_;     // the unfinished line
  bool afterCr_ = false;  // an LF right after a CR ends no second line
};

// Why either end drops what its peer left past FeedLast's limit.
std::string LinkLeftUnreadText();

// The text a line goes out as: CR and LF inside it become blanks (a line
// must stay one line), then one CR ends it.
std::string LinkWireText(const std::string& line);

// The non-empty comma fields of a text, trimmed, in order.
std::vector<std::string> LinkCommaFields(const std::string& text);
std::string LinkJoinComma(const std::vector<std::string>& items);
// Whether the list holds the name (A..Z case folded).
bool LinkListHas(const std::vector<std::string>& list, const std::string& name);

// "Windows socket error: <text> (<code>)": how the link words a socket error.
std::string LinkSocketErrorText(int code);
// The name of a socket error kind (1 send, 2 receive, 3 connect, 4 disconnect, 5 accept).
std::string LinkErrorKindText(int kind);

}  // namespace qv
