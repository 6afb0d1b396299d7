#include "net/ftp_worker.h"

#include "net/ftp_job.h"
#include "net/ftp_queue.h"
#include "net/ftp_sync_client.h"

namespace qv {

TqvFTPthread::TqvFTPthread(TqvFTP& owner, EventLoop& serviceLoop)
    : owner_(&owner), serviceLoop_(&serviceLoop), ticket_(std::make_shared<EventLoop::HandOverTicket>()) {}

TqvFTPthread::~TqvFTPthread() { Join(); }

void TqvFTPthread::Start() {
  thread_ = std::thread([this] { Execute(); });
}

void TqvFTPthread::Detach() {
  detached_ = true;
  serviceLoop_->CancelHandOvers(ticket_);
}

void TqvFTPthread::Join() {
  if (thread_.joinable()) thread_.join();
}

bool TqvFTPthread::Sync(const std::function<void()>& call) {
  if (detached_) return false;
  return serviceLoop_->HandOver(
      [&call] {
        try {
          call();
        } catch (...) {
          // Nothing of a report may leave into the service thread's pump.
        }
      },
      ticket_);
}

void TqvFTPthread::Execute() {
  try {
    Run();
  } catch (...) {
    // A thread must not end by an exception; the job's report was made or refused.
  }
}

void TqvFTPthread::Run() {
  std::string error;
  TFtpClient* client = owner_->ClientForWorker(error);
  if (!client) {
    if (!error.empty()) Sync([&] { owner_->ReportJob(*this, error, -1); });
    return;
  }
  if (!Sync([&] { owner_->SetConnectionData(*client); })) return;
  // The job as a whole, not each of its requests alone, ends within the limit.
  client->StartJob(TqvFTP::kMaxJobMs);
  bool ok = false;
  bool threw = false;
  std::string exceptionText;
  try {
    ok = client->ConnectSync();
    if (ok && !client->HostDirName.empty()) ok = client->CwdSync();
    while (ok) {
      int mode = -1;
      bool binary = true;
      bool more = false;
      if (!Sync([&] { more = owner_->NextFile(*this, *client, mode, binary); })) return;
      if (!more) break;
      switch (mode) {
        case TqvFTPFile::kUpload:
          ok = binary ? client->TypeBinarySync() : client->TypeAsciiSync();
          if (ok) ok = client->PutSync();
          if (ok && !Sync([&] { owner_->CountSent(); })) return;
          break;
        case TqvFTPFile::kDownload:
          ok = binary ? client->TypeBinarySync() : client->TypeAsciiSync();
          if (ok) ok = client->GetSync();
          if (ok && !Sync([&] { owner_->CountReceived(); })) return;
          break;
        case TqvFTPFile::kChangeDir:
          ok = client->CwdSync();
          break;
        default:
          break;
      }
    }
    if (ok) ok = client->QuitSync();
  } catch (const std::exception& e) {
    threw = true;
    exceptionText = e.what();
  }
  const bool timeUp = client->JobTimeUp();
  client->EndJob();
  if (ok && !threw) {
    Sync([&] { owner_->ReportJob(*this, "", 0); });
    return;
  }
  std::string text = client->ErrorMessage();
  if (threw && !exceptionText.empty()) text = exceptionText + " - " + text;
  // The connection is ended before the report, so the next job never meets it.
  try {
    client->AbortSync();
  } catch (...) {
  }
  Sync([&] { owner_->ReportJob(*this, text, -1, timeUp); });
}

}  // namespace qv
