// High-level requests of the FTP client: a set of steps run one after the
// other in a fixed priority order, reported by one OnRequestDone at the end.
// A step that fails, or that its own check refuses, ends the whole request at
// once with its error; the remaining steps (QUIT included) do not run.
#include "net/ftp_client.h"

#include "core/exceptions.h"

namespace qv {

namespace {

// The shifted one is 64 bits wide because step numbers pass 31: step 33 gives bit 33, which a
// 32-bit int could not hold.
constexpr TFtpSteps FtpStepBit(int step) { return TFtpSteps{1} << step; }

// The priority order of the steps.
constexpr int kStepOrder[] = {
    ftpStepConnect, ftpStepAuthSsl, ftpStepPbsz, ftpStepProt, ftpStepUser, ftpStepPass, ftpStepAcct,
    ftpStepCwd, ftpStepCDup, ftpStepTypeSet, ftpStepPort, ftpStepRest, ftpStepGet, ftpStepPut,
    ftpStepAppend, ftpStepDir, ftpStepLs, ftpStepSyst, ftpStepMkd, ftpStepRmd, ftpStepRenFrom,
    ftpStepRenTo, ftpStepSize, ftpStepDele, ftpStepPwd, ftpStepAbor, ftpStepQuote, ftpStepQuit,
    ftpStepMlsd,
};

}  // namespace

// Both checks come before any field is written here, so a refused call does not disturb the step
// state of a running request. Only a set with the connect step is refused on an open connection;
// GetAsync, with steps 10 and 23, uses the one that is there.
void TCustomFtpClient::StartHighLevel(TFtpRequest request, TFtpSteps steps) {
  if (connected_ && (steps & FtpStepBit(ftpStepConnect))) {
    Refuse("FTP component already connected");
    return;
  }
  if (!CheckReady()) return;
  savedReply_ = lastReply_;
  savedCodeSet_ = false;
  requestType_ = request;
  requestError_ = 0;
  steps_ = steps;
  currentStep_ = ftpStepNone;
  finalError_ = 0;
  highLevel_ = true;
  lastReply_.clear();
  errorMessage_.clear();
  RunSteps();
}

// Starts at most one step and returns; those still to come stay as bits in steps_ for the next
// call. A skipped step loses its bit too, so it is not looked at again. When nothing is left to
// run, the request ends with finalError_.
void TCustomFtpClient::RunSteps() {
  continuation_ = true;
  PostProcessReply();
  // The last step and its reply code decide below which login steps are skipped and whether the
  // resume position holds. On the first call the step is ftpStepNone, so no login skip applies.
  const int previous = currentStep_;
  const int previousCode = replyCode_;
  for (int step : kStepOrder) {
    if (!(steps_ & FtpStepBit(step))) continue;
    steps_ &= ~FtpStepBit(step);
    switch (step) {
      case ftpStepAuthSsl:
        if (!(Options & ftpAuthSsl)) continue;
        break;
      // After USER, PASS runs only on 331. On 230 it is skipped, and so is ACCT when Account is
      // empty. On 332 PASS is skipped but ACCT runs: previous is still USER and the code is not
      // 230, so neither of its tests matches.
      case ftpStepPass:
        if (previous == ftpStepUser && previousCode != 331) continue;
        break;
      case ftpStepAcct:
        if (previous == ftpStepPass && previousCode != 332) continue;
        // USER answered 230: the login is finished; without an account there is nothing to add.
        if (previous == ftpStepUser && previousCode == 230 && Account.empty()) continue;
        break;
      case ftpStepCwd:
        if (HostDirName.empty()) continue;
        break;
      case ftpStepGet:
        // The offset holds only when REST came directly before and was answered 350. Otherwise it
        // returns to 0, so a position left from earlier cannot apply to a download that starts at
        // the first byte.
        if (!(previous == ftpStepRest && previousCode == 350)) resumePosition_ = 0;
        break;
      case ftpStepQuit:
        // Kept now because the reply to QUIT will replace lastReply_ and replyCode_, which still
        // describe the work before it.
        savedReply_ = lastReply_;
        savedCode_ = replyCode_;
        savedCodeSet_ = true;
        break;
      default:
        break;
    }
    RunStep(step);
    return;
  }
  steps_ = 0;
  continuation_ = false;
  requestDoneFlag_ = false;
  RequestDone(finalError_);
}

// Starts one step. A step its own check refuses (or that fails to start)
// ends the request at once with that reason instead of leaving it to a
// time-out; the refusal still reaches OnError when one is set.
void TCustomFtpClient::RunStep(int step) {
  // refusal_ points at this local only while StartStep runs. The old pointer goes back right
  // after, so a nested run keeps its own record and no pointer to a dead local remains.
  TRefusal refusal;
  TRefusal* outer = refusal_;
  refusal_ = &refusal;
  // A serial that has changed after StartStep means the step already ended the request; reporting
  // it again would complete it twice.
  const std::uint64_t serial = requestSerial_;
  std::string failure;
  try {
    StartStep(step);
  } catch (const FtpException&) {
    // Recorded by Refuse.
  } catch (const std::exception& e) {
    failure = ExceptionClassName(e) + ": " + e.what();
  }
  refusal_ = outer;
  if (!refusal.refused && failure.empty()) return;
  if (requestSerial_ != serial || !highLevel_) return;  // the request ended meanwhile
  const int code = refusal.refused ? refusal.code : kRefusedError;
  errorMessage_ = refusal.refused ? refusal.text : failure;
  requestError_ = code;
  continuation_ = false;
  requestDoneFlag_ = false;
  RequestDone(code);
}

// A new step needs a case here and a place in kStepOrder. Without the place its bit is never
// picked; without the case RunStep sees no refusal and returns, with nothing started that could
// end the request.
void TCustomFtpClient::StartStep(int step) {
  switch (step) {
    case ftpStepConnect: Open(); break;
    case ftpStepAuthSsl: AuthSsl(); break;
    case ftpStepPbsz: Pbsz(); break;
    case ftpStepProt: Prot(); break;
    case ftpStepUser: User(); break;
    case ftpStepPass: Pass(); break;
    case ftpStepAcct: Acct(); break;
    case ftpStepCwd: Cwd(); break;
    case ftpStepCDup: CDup(); break;
    case ftpStepTypeSet: TypeSet(); break;
    case ftpStepPort: Port(); break;
    case ftpStepRest: Rest(); break;
    case ftpStepGet: Get(); break;
    case ftpStepPut: Put(); break;
    case ftpStepAppend: Append(); break;
    case ftpStepDir: Dir(); break;
    case ftpStepLs: Ls(); break;
    case ftpStepSyst: Syst(); break;
    case ftpStepMkd: Mkd(); break;
    case ftpStepRmd: Rmd(); break;
    case ftpStepRenFrom: RenFrom(); break;
    case ftpStepRenTo: RenTo(); break;
    case ftpStepSize: Size(); break;
    case ftpStepDele: Dele(); break;
    case ftpStepPwd: Pwd(); break;
    case ftpStepAbor: Abor(); break;
    case ftpStepQuote: Quote(); break;
    case ftpStepQuit: Quit(); break;
    case ftpStepMlsd: Mlsd(); break;
    default: break;
  }
}

// ---- the operations -----------------------------------------------------------------------------------

void TCustomFtpClient::ConnectAsync() { StartHighLevel(ftpConnectAsync, FtpSteps({1, 2, 3, 30, 33})); }
// The numbers are TFtpStep values, and their order here means nothing. By kStepOrder this set
// connects (1), runs AuthSsl (30) if the option is on, logs in (2, 3, 33), changes folder (4),
// sets the type (18), prepares the data port (23), downloads (10) and quits (12).
void TCustomFtpClient::ReceiveAsync() {
  StartHighLevel(ftpReceiveAsync, FtpSteps({1, 2, 3, 4, 10, 12, 18, 23, 30, 33}));
}
void TCustomFtpClient::GetAsync() { StartHighLevel(ftpGetAsync, FtpSteps({10, 23})); }
void TCustomFtpClient::RestGetAsync() { StartHighLevel(ftpRestGetAsync, FtpSteps({10, 19, 23})); }
void TCustomFtpClient::RestartGetAsync() {
  StartHighLevel(ftpRestartGetAsync, FtpSteps({1, 2, 3, 4, 10, 12, 18, 19, 23, 30, 33}));
}
void TCustomFtpClient::PutAsync() { StartHighLevel(ftpPutAsync, FtpSteps({17, 23})); }
void TCustomFtpClient::RestPutAsync() { StartHighLevel(ftpRestPutAsync, FtpSteps({17, 19, 23})); }
void TCustomFtpClient::RestartPutAsync() {
  StartHighLevel(ftpRestartPutAsync, FtpSteps({1, 2, 3, 4, 12, 17, 18, 19, 23, 30, 33}));
}
void TCustomFtpClient::TransmitAsync() {
  StartHighLevel(ftpTransmitAsync, FtpSteps({1, 2, 3, 4, 12, 17, 18, 23, 30, 33}));
}
void TCustomFtpClient::AppendAsync() { StartHighLevel(ftpAppendAsync, FtpSteps({22, 23})); }
// Differs from TransmitAsync only in step 22 instead of 17; OnRequestDone gets ftpTransmitAsync
// for both.
void TCustomFtpClient::TransmitAppendAsync() {
  StartHighLevel(ftpTransmitAsync, FtpSteps({1, 2, 3, 4, 12, 18, 22, 23, 30, 33}));
}
void TCustomFtpClient::DirAsync() { StartHighLevel(ftpDirAsync, FtpSteps({11, 23})); }
void TCustomFtpClient::DirectoryAsync() {
  StartHighLevel(ftpDirectoryAsync, FtpSteps({1, 2, 3, 4, 11, 12, 23, 30, 33}));
}
void TCustomFtpClient::LsAsync() { StartHighLevel(ftpLsAsync, FtpSteps({21, 23})); }
void TCustomFtpClient::ListAsync() { StartHighLevel(ftpListAsync, FtpSteps({1, 2, 3, 4, 12, 21, 23, 30, 33})); }
void TCustomFtpClient::MlsdAsync() { StartHighLevel(ftpMlsdAsync, FtpSteps({23, 25})); }
void TCustomFtpClient::SystemAsync() { StartHighLevel(ftpSystemAsync, FtpSteps({1, 2, 3, 12, 13, 30, 33})); }
void TCustomFtpClient::AuthSslAsync() { StartHighLevel(ftpAuthSslAsync, FtpSteps({1, 12, 30})); }
void TCustomFtpClient::MkdirAsync() { StartHighLevel(ftpMkdirAsync, FtpSteps({1, 2, 3, 4, 6, 12, 30, 33})); }
void TCustomFtpClient::RmdirAsync() { StartHighLevel(ftpRmdirAsync, FtpSteps({1, 2, 3, 4, 7, 12, 30, 33})); }
void TCustomFtpClient::DeleteAsync() { StartHighLevel(ftpDeleteAsync, FtpSteps({1, 2, 3, 4, 12, 14, 30, 33})); }
void TCustomFtpClient::DoQuoteAsync() { StartHighLevel(ftpDoQuoteAsync, FtpSteps({1, 2, 3, 4, 12, 16, 30, 33})); }
// RenFrom (8) stands directly before RenTo (9) in kStepOrder, as FTP requires the two commands
// back to back.
void TCustomFtpClient::RenameAsync() {
  StartHighLevel(ftpRenameAsync, FtpSteps({1, 2, 3, 4, 8, 9, 12, 30, 33}));
}
void TCustomFtpClient::RenAsync() { StartHighLevel(ftpRenAsync, FtpSteps({8, 9})); }
void TCustomFtpClient::SizeAsync() { StartHighLevel(ftpSizeAsync, FtpSteps({1, 2, 3, 4, 5, 12, 30, 33})); }

}  // namespace qv
