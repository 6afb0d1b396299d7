#include "games/trivia_load_thread.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/exceptions.h"
#include "core/folder_walk.h"
#include "core/paths.h"
#include "core/text_file.h"
#include "games/trivia_question.h"

namespace qv {

namespace {

// An open file that is closed in every case; Close reports a failed flush.
struct OpenFile {
  std::FILE* file = nullptr;
  std::string path;
  std::string text;  // what a file read whole into memory reads from
  ~OpenFile() {
    if (file) std::fclose(file);
  }
  void Close() {
    std::FILE* f = file;
    file = nullptr;
    if (f && std::fclose(f) != 0) throw EInOutError("Cannot write file \"" + path + "\". " + std::strerror(errno));
  }
  void Write(const void* data, size_t size) {
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
      throw EInOutError("Cannot write file \"" + path + "\". " + std::strerror(errno));
  }
};

// Read whole as a text file (no FIFO or device, a UTF-8 mark skipped, at most
// kMaxSourceBytes), then streamed from memory.
void OpenSource(OpenFile& f, const std::string& path) {
  f.path = path;
  std::string problem;
  if (!ReadTextFile(path, f.text, &problem, TqvTriviaLoadThread::kMaxSourceBytes))
    throw EFOpenError("Cannot open file \"" + path + "\": " + problem);
  // An empty buffer is refused by fmemopen; one line end reads as no line.
  if (f.text.empty()) f.text = "\n";
  f.file = fmemopen(f.text.data(), f.text.size(), "r");
  if (!f.file) throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
}

// The old file was deleted before: one still there (a file that could not be
// deleted) is never truncated.
void CreateEmpty(OpenFile& f, const std::string& path) {
  f.path = path;
  f.file = std::fopen(path.c_str(), "wbxe");
  if (!f.file) throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(errno));
  std::setvbuf(f.file, nullptr, _IOFBF, 1 << 16);
}

}  // namespace

TqvTriviaLoadThread::~TqvTriviaLoadThread() {
  Stop();
  Join();
}

void TqvTriviaLoadThread::Start(EventLoop* loop) {
  loop_ = loop;
  if (!loop_) {
    Execute();
    return;
  }
  ticket_ = std::make_shared<EventLoop::HandOverTicket>();
  thread_ = std::thread([this] { Execute(); });
}

void TqvTriviaLoadThread::Stop() {
  stop_ = true;
  if (loop_ && ticket_) loop_->CancelHandOvers(ticket_);
}

void TqvTriviaLoadThread::Join() {
  if (thread_.joinable()) thread_.join();
}

bool TqvTriviaLoadThread::Report(std::function<void(TqvTriviaLoadThread&)> TqvTriviaLoadThread::*hook) {
  if (stop_) return false;
  if (!loop_) {
    if (this->*hook) (this->*hook)(*this);
    return true;
  }
  return loop_->HandOver(
      [this, hook] {
        if (this->*hook) (this->*hook)(*this);
      },
      ticket_);
}

void TqvTriviaLoadThread::Execute() {
  ErrorText.clear();
  try {
    Convert();
  } catch (const std::exception& e) {
    ErrorText = e.what();
    if (ErrorText.empty()) ErrorText = ExceptionClassName(e);
  }
  Report(&TqvTriviaLoadThread::OnTerminate);
}

void TqvTriviaLoadThread::Convert() {
  OpenFile source, dat, idx, ref;
  try {
    OpenSource(source, SourceFile);
  } catch (...) {
    SourceRefused = true;
    throw;
  }
  // The old database goes only now that the new source is in memory: a source
  // that cannot be read leaves it whole. Deleted from the folder's descriptor,
  // the name itself never followed.
  for (const std::string* file : {&DatFile, &IdxFile, &RefFile}) DeleteFileInside(ExtractParentDir(*file), *file);
  CreateEmpty(dat, DatFile);
  CreateEmpty(idx, IdxFile);
  CreateEmpty(ref, RefFile);

  Counter = 0;
  TqvTriviaLineReader reader(source.file);
  std::string line;
  bool first = true;
  bool extended = false;
  std::uint64_t datLength = 0;
  TqvTriviaSourceQuestion question;
  while (!stop_ && Counter < kMaxQuestions && reader.ReadLine(line)) {
    if (line.empty()) continue;
    if (first) {
      first = false;
      if (IsTriviaHeaderLine(line)) {
        extended = true;
        continue;
      }
    }
    if (!ParseTriviaSourceLine(line, extended, question)) continue;
    std::string record = BuildTriviaRecord(extended ? question.Separator : kTriviaPlainSeparator, question);
    if (datLength + record.size() > 0xFFFFFFFFu) throw EInOutError("File \"" + DatFile + "\" is full");
    const unsigned char offset[4] = {static_cast<unsigned char>(datLength), static_cast<unsigned char>(datLength >> 8),
                                     static_cast<unsigned char>(datLength >> 16),
                                     static_cast<unsigned char>(datLength >> 24)};
    idx.Write(offset, 4);
    dat.Write(record.data(), record.size());
    datLength += record.size();
    const unsigned char order[2] = {static_cast<unsigned char>(Counter), static_cast<unsigned char>(Counter >> 8)};
    ref.Write(order, 2);
    ++Counter;
    CutLines = reader.CutLines();
    if (Counter % kProgressStep == 0) Report(&TqvTriviaLoadThread::OnProgress);
  }
  CutLines = reader.CutLines();
  source.Close();
  dat.Close();
  idx.Close();
  ref.Close();
}

}  // namespace qv
