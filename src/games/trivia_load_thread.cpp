#include "games/trivia_load_thread.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/exceptions.h"
#include "core/file_io.h"
#include "core/text_file.h"
#include "games/trivia_question.h"

namespace qv {

namespace {

// The source, closed in every case.
struct OpenFile {
  std::FILE* file = nullptr;
  std::string text;  // what a file read whole into memory reads from
  ~OpenFile() {
    if (file) std::fclose(file);
  }
};

// Read whole as a text file (no FIFO or device, a UTF-8 mark skipped, at most
// kMaxSourceBytes), then streamed from memory.
void OpenSource(OpenFile& f, const std::string& path) {
  std::string problem;
  if (!ReadTextFile(path, f.text, &problem, TqvTriviaLoadThread::kMaxSourceBytes))
    throw EFOpenError("Cannot open file \"" + path + "\": " + problem);
  // An empty buffer is refused by fmemopen; one line end reads as no line.
  if (f.text.empty()) f.text = "\n";
  f.file = fmemopen(f.text.data(), f.text.size(), "r");
  if (!f.file) throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
}

// A database file written beside its target through a buffer. Unless
// committed, it goes with the object and the target stays as it was.
struct NewFile {
  static constexpr size_t kBufferBytes = 1 << 16;
  AtomicFileWriter writer;
  std::string path;
  std::string buffer;

  void Open(const std::string& target) {
    path = target;
    if (!writer.Open(target))
      throw EFCreateError("Cannot create file \"" + path + "\". " + WriteFailureText(path, writer.Error()));
    buffer.reserve(kBufferBytes);
  }
  void Write(const void* data, size_t size) {
    buffer.append(static_cast<const char*>(data), size);
    if (buffer.size() >= kBufferBytes) Flush();
  }
  // Writes out the buffer and closes the file: it is then whole.
  void Finish() {
    if (!writer.Write(buffer.data(), buffer.size()) || !writer.Finish())
      throw EInOutError("Cannot write file \"" + path + "\". " + WriteFailureText(path, writer.Error()));
  }

 private:
  void Flush() {
    if (!writer.Write(buffer.data(), buffer.size()))
      throw EInOutError("Cannot write file \"" + path + "\". " + WriteFailureText(path, writer.Error()));
    buffer.clear();
  }
};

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
  KeptOld = true;
  OpenFile source;
  OpenSource(source, SourceFile);
  // The old database stays in place, and in use, until the new one is whole.
  NewFile dat, idx, ref;
  dat.Open(DatFile);
  idx.Open(IdxFile);
  ref.Open(RefFile);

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
  // A full database: what it leaves out is counted, for the owner to say.
  LeftOut = 0;
  while (!stop_ && Counter == kMaxQuestions && reader.ReadLine(line))
    if (!line.empty() && ParseTriviaSourceLine(line, extended, question)) ++LeftOut;
  CutLines = reader.CutLines();
  // Stopped half-way: the new files go, the old ones stay.
  if (stop_) return;
  dat.Finish();
  idx.Finish();
  ref.Finish();
  NewFile* files[] = {&dat, &idx, &ref};
  size_t failed = 0;
  if (!AtomicFileWriter::CommitTogether({&dat.writer, &idx.writer, &ref.writer}, &failed))
    throw EFCreateError("Cannot create file \"" + files[failed]->path + "\". " +
                        WriteFailureText(files[failed]->path, files[failed]->writer.Error()));
  KeptOld = false;
}

}  // namespace qv
