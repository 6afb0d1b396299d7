/*
 * Takes a connection from its first line to a completed login, then keeps its latest line.
 * TqvServerLogin reads a line by LoginState: 0 looks up a name through check_, 1 compares a
 * password, and CompleteLogin moves to 2 and installs TqvServerStandard. The handler holds the
 * account's password, roles and watch list, refilled by each lookup, while prompt count, deadline
 * and tried name live on the connection. Replies are queued first, then Flush hands the connection
 * to the server for writing. Once a step has closed the connection, the handler returns without
 * prompting.
 */
#include "link/server_connection.h"

#include "core/dates.h"
#include "core/numbers.h"
#include "core/report.h"
#include "core/text.h"
#include "link/login_throttle.h"
#include "link/tcp_server.h"
#include "net/line_socket.h"

namespace qv {

namespace {

// TDateTime counts days, so 30 seconds are 30 / 86400, about 0.000347.
constexpr TDateTime kStepSpan = TqvServerLogin::kStepSeconds / 86400.0;

std::string ShownLogin(const std::string& line) { return QuotedForReport(Trim(line), kLinkShownLoginBytes); }

std::string LoginFrom(const TqvServerClientWinSocket& connection, const std::string& login) {
  return "Link login " + ShownLogin(login) + " from " + connection.Address();
}

}  // namespace

// ---- the handshake -------------------------------------------------------------------------------

void TqvServerLogin::HandleLine(TqvServerClientWinSocket& connection, const std::string& line) {
  TDateTime now = VrtNow();
  const bool blank = Trim(line).empty();
  // The first line of a step starts its clock, so it can never be late itself.
  if (connection.PromptCount == 0) connection.StepDeadline = now + kStepSpan;
  // With four prompts sent in this step, the next line closes the connection without being looked
  // up or compared. An empty check_ is caught here too, because calling it would throw.
  if ((connection.PromptCount >= kMaxPrompts && connection.LoginState <= 1) || !check_) {
    connection.Close();
    return;
  }
  // The line that names the login is compared with the password too; only a later line is a try.
  const bool namesLogin = connection.LoginState == 0;
  if (connection.LoginState == 0) {
    // The lookup fills password_, roles_ and watch_ in place; later lines of the handshake rely on
    // them.
    switch (check_(line, password_, roles_, watch_)) {
      case 1:
        // LoginState stays 0 after an unknown name, so the next line is taken as a name again.
        if (!blank)
          connection.ReportLoginTrouble(LoginFrom(connection, line) + " failed: no account of that name may log in");
        if (now > connection.StepDeadline) {
          connection.CloseLoginTooLate();
        } else {
          connection.QueueLine("send login:");
          ++connection.PromptCount;
          if (!blank) connection.StepDeadline = now + kStepSpan;
          connection.Flush();
        }
        return;
      case 2:
        connection.QueueLine("already logged in... :(");
        connection.Flush();
        connection.Close();
        return;
      default:
        // The name as the account list knows it matters, not the blanks around it.
        connection.SetLoginName(Trim(line));
        // The password step gets its own four prompts. The login line already draws the first of
        // them, which leaves three password lines to be compared before the limit closes the
        // connection.
        connection.PromptCount = 0;
        // The lock is looked up by TriedLogin, so the name must be set before this call. It stands
        // ahead of the empty password case, so a locked name without a password is refused as
        // well.
        if (RefusedByLock(connection)) return;
        if (password_.empty()) {
          CompleteLogin(connection);
          return;
        }
        connection.LoginState = 1;
        break;
    }
  }
  if (connection.LoginState != 1) return;
  // Another connection may have locked the name since the login was named.
  if (!namesLogin && RefusedByLock(connection)) return;
  // A password replaced since the login was named (a leaked one) must not log in.
  if (!namesLogin && !AskAccountAgain(connection)) return;
  // The login line itself is compared too: a password equal to the login logs in at once.
  if (line == password_) {
    CompleteLogin(connection);
    return;
  }
  // Counted before the prompt is queued. A failure that starts a lock still draws a prompt; it is
  // the next line that RefusedByLock turns away.
  if (!namesLogin && !blank) CountWrongPassword(connection);
  if (now <= connection.StepDeadline) {
    connection.QueueLine("send password:");
    if (!blank) connection.StepDeadline = now + kStepSpan;
    ++connection.PromptCount;
    connection.Flush();
  } else {
    connection.CloseLoginTooLate();
  }
}

// Without a throttle nothing is ever locked. The refusal is reported with the refusal flag set,
// which sets it apart from the failed logins reported elsewhere.
bool TqvServerLogin::RefusedByLock(TqvServerClientWinSocket& connection) {
  if (!throttle_) return false;
  const std::int64_t left = throttle_->LockedMs(connection.Address(), connection.TriedLogin());
  if (left <= 0) return false;
  // The remaining time is rounded up to whole seconds: 1 ms shows as 1 second and 1500 ms as 2, so
  // a lock still running never shows as 0.
  const std::string text = LoginFrom(connection, connection.TriedLogin()) +
                           " refused: too many wrong passwords, its tries from there are locked for " +
                           SecondsToDurationText((left + 999) / 1000) + " more";
  connection.ReportLoginTrouble(text, true);
  connection.Close();
  return true;
}

void TqvServerLogin::CountWrongPassword(TqvServerClientWinSocket& connection) {
  std::string text = LoginFrom(connection, connection.TriedLogin()) + " failed: wrong password";
  // Fail both records the wrong password and tells how long the name is now locked; 0 adds nothing
  // to the report.
  const std::int64_t lock = throttle_ ? throttle_->Fail(connection.Address(), connection.TriedLogin()) : 0;
  if (lock > 0)
    text += "; " + IntToStr(TqvLoginThrottle::kMaxFailures) + " within " +
            SecondsToDurationText(TqvLoginThrottle::kWindowMs / 1000) + ", so its tries from there are refused for " +
            SecondsToDurationText(lock / 1000);
  connection.ReportLoginTrouble(text);
  if (const std::size_t dropped = throttle_ ? throttle_->TakeDropped() : 0)
    connection.ReportLoginTrouble("Link logins: wrong passwords of " +
                                  IntToStr(static_cast<std::int64_t>(TqvLoginThrottle::kMaxEntries)) +
                                  " pairs of address and name remembered at most; " +
                                  IntToStr(static_cast<std::int64_t>(dropped)) +
                                  " changed longest ago forgotten");
}

// Refills password_, roles_ and watch_ as well, so the comparison that follows in HandleLine uses
// the current password and CompleteLogin hands out the current roles.
bool TqvServerLogin::AskAccountAgain(TqvServerClientWinSocket& connection) {
  switch (check_(connection.TriedLogin(), password_, roles_, watch_)) {
    case 0:
      return true;
    case 2:
      connection.ReportLoginTrouble(LoginFrom(connection, connection.TriedLogin()) +
                                    " refused: that login completed on another connection meanwhile");
      connection.QueueLine("already logged in... :(");
      connection.Flush();
      connection.Close();
      return false;
    default:
      connection.ReportLoginTrouble(LoginFrom(connection, connection.TriedLogin()) +
                                    " failed: the account was removed meanwhile");
      connection.Close();
      return false;
  }
}

void TqvServerLogin::CompleteLogin(TqvServerClientWinSocket& connection) {
  // The account is asked again: between the login line and the password
  // another connection may have completed the same login (a login is online
  // once, or expelling and deleting it would leave a second one in), or an
  // administrator may have changed or deleted the account.
  if (!AskAccountAgain(connection)) return;
  // A completed login is told to the throttle under the same address and name that Fail counted.
  if (throttle_) throttle_->Succeed(connection.Address(), connection.TriedLogin());
  connection.SetLoggedIn();
  const std::string roles = Trim(roles_);
  // An account with roles a,b is greeted with "protocols: a,b :)", one without roles with ":)"
  // alone.
  connection.QueueLine(roles.empty() ? std::string(":)") : "protocols: " + roles_ + " :)");
  connection.Flush();
  connection.SetRoles(roles);
  connection.SetWatchList(watch_);
  // Last: this handler is retired here and lives on only until the line is done.
  connection.SetHandler(std::make_unique<TqvServerStandard>());
}

void TqvServerStandard::HandleLine(TqvServerClientWinSocket& connection, const std::string& line) {
  // A newer line overwrites one not yet taken; a blank line leaves it in place.
  if (!Trim(line).empty()) connection.SetLastLine(line);
  connection.LineMode = 4;
}

// ---- the connection --------------------------------------------------------------------------------

TqvServerClientWinSocket::TqvServerClientWinSocket(TqvServer& server, TSocketPtr<TAsyncSocket> socket, int handle,
                                                   const std::string& address)
    : server_(server), socket_(std::move(socket)), handle_(handle), address_(address) {
  IdleDeadline = VrtNow();
}

TqvServerClientWinSocket::~TqvServerClientWinSocket() = default;

void TqvServerClientWinSocket::QueueLine(const std::string& line) {
  QueueLine(std::make_shared<const std::string>(line));
}

// Each line counts its length plus one: "send login:" has 11 characters and adds 12. PopLine
// subtracts the same sum, which holds because the shared text is const. A null line is queued as
// an empty text, so null from PopLine can only mean an empty queue.
void TqvServerClientWinSocket::QueueLine(std::shared_ptr<const std::string> line) {
  if (!line) line = std::make_shared<const std::string>();
  queuedBytes_ += line->size() + 1;
  sendQueue_.push_back(std::move(line));
}

std::shared_ptr<const std::string> TqvServerClientWinSocket::PopLine() {
  if (sendQueue_.empty()) return nullptr;
  std::shared_ptr<const std::string> line = std::move(sendQueue_.front());
  sendQueue_.pop_front();
  queuedBytes_ -= line->size() + 1;
  return line;
}

// The swap leaves lastLine_ empty, so a line is handed out once and an empty result means none has
// come since.
std::string TqvServerClientWinSocket::TakeLastLine() {
  std::string line;
  line.swap(lastLine_);
  return line;
}

bool TqvServerClientWinSocket::TakeKeepAlive() {
  const bool pending = KeepAlivePending;
  KeepAlivePending = false;
  return pending;
}

void TqvServerClientWinSocket::SetRoles(const std::string& commaText) { roles_ = LinkCommaFields(commaText); }

bool TqvServerClientWinSocket::HasAnyRole(const std::string& commaList) const {
  return HasAnyRole(LinkCommaFields(commaList));
}

// An empty list of roles matches no connection.
bool TqvServerClientWinSocket::HasAnyRole(const std::vector<std::string>& roles) const {
  for (const std::string& role : roles)
    if (LinkListHas(roles_, role)) return true;
  return false;
}

void TqvServerClientWinSocket::SetWatchList(const std::string& commaText) {
  watchList_ = LinkCommaFields(commaText);
}

bool TqvServerClientWinSocket::WatchesLogin(const std::string& login) const {
  return WatchesAll() || LinkListHas(watchList_, login);
}

std::string TqvServerClientWinSocket::WatchListText() const {
  return WatchesAll() ? std::string("*") : LinkJoinComma(watchList_);
}

void TqvServerClientWinSocket::AddSubscriber(const std::string& botName) {
  if (!LinkListHas(subscribers_, botName)) subscribers_.push_back(botName);
}

void TqvServerClientWinSocket::RemoveSubscriber(const std::string& botName) {
  for (auto it = subscribers_.begin(); it != subscribers_.end(); ++it) {
    if (SameText(*it, botName)) {
      // Erasing invalidates the iterator, so the search must end here.
      subscribers_.erase(it);
      return;
    }
  }
}

// Only one replaced handler is kept. Replacing twice during one line would destroy the handler
// still running, so a HandleLine may do it once at most.
void TqvServerClientWinSocket::SetHandler(std::unique_ptr<TqvServerProtocol> handler) {
  retired_ = std::move(handler_);
  handler_ = std::move(handler);
}

// The login part stays empty until the login completes, because LoginName gives the name only in
// state 2.
std::string TqvServerClientWinSocket::Text() const {
  return IntToStr(handle_) + " " + address_ + "," + hostName_ + "," + LoginName();
}

void TqvServerClientWinSocket::SetLoggedIn() {
  // Set before the server is told, since LoginName is empty in any other state.
  LoginState = 2;
  server_.LoggedIn(*this);
}

void TqvServerClientWinSocket::Flush() { server_.ClientWrite(*this); }

void TqvServerClientWinSocket::CloseLoginTooLate() {
  // A peer that holds its place by dribbling bytes would otherwise go unseen.
  server_.CloseAtLimit(*this, "UnknownError", kLinkLoginTooLate);
}

void TqvServerClientWinSocket::ReportLoginTrouble(const std::string& text, bool refusal) {
  server_.ReportLoginTrouble(*this, text, refusal);
}

// Calling it again is harmless once the connection is disconnected or its end is being handled.
// Lines received but not yet handled are dropped with the buffer.
void TqvServerClientWinSocket::Close() {
  if (Disconnected || closing_) return;
  // Must be set before the socket is closed, because the notification that runs inside that call
  // can already see it.
  closedByUs_ = true;
  lineBuffer_.Clear();
  if (socket_ && socket_->State() != wsClosed) {
    socket_->Close();  // the disconnect notification runs from inside
    if (Disconnected) return;
  }
  // Reached without a socket, with one already closed, or when closing brought no notification;
  // the server then has to be told directly.
  server_.ClientDisconnect(*this, 0);
}

}  // namespace qv
