// The trivia game's question database: starting a conversion, its reports,
// fetching a question and rewriting the play order.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "core/file_io.h"
#include "core/paths.h"
#include "core/random.h"
#include "games/trivia.h"
#include "games/trivia_load_thread.h"
#include "platform/service/event_loop.h"

namespace qv {

namespace {

// A database file opened for reading and closed at once.
struct ReadFile {
  std::FILE* file = nullptr;
  std::int64_t size = 0;
  // Opened without waiting and regular files only: a FIFO put in the place of
  // one never holds the bot.
  explicit ReadFile(const std::string& path) {
    const int fd = OpenRegularFileForRead(path, nullptr, -1, &size);
    if (fd >= 0 && !(file = ::fdopen(fd, "rb"))) ::close(fd);
  }
  ~ReadFile() {
    if (file) std::fclose(file);
  }
  // Reads `count` little-endian bytes at the offset; false unless the file holds them.
  bool ReadAt(std::int64_t offset, int count, std::uint32_t& value) {
    value = 0;
    unsigned char bytes[4];
    if (!file || offset < 0 || offset + count > size || fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0 ||
        std::fread(bytes, 1, static_cast<size_t>(count), file) != static_cast<size_t>(count))
      return false;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return true;
  }
};

}  // namespace

int TqvTrivia::LoadQuestionFile(const std::string& sourceFile, const std::string& baseName, bool shuffle) {
  JoinEndedWorkers();
  if (loading_) return 1;
  if (!FileExists(sourceFile)) return 2;
  SetState(TqvTriviaState::Stopped);
  kept_.sourceFile = sourceFile_;
  kept_.datFile = datFile_;
  kept_.idxFile = idxFile_;
  kept_.refFile = refFile_;
  kept_.questionCount = questionCount_;
  kept_.nextPosition = nextPosition_;
  question_.Clear();
  questionCount_ = 0;
  nextPosition_ = 0;
  Fire(OnLoadProgress);
  sourceFile_ = sourceFile;
  datFile_ = ChangeFileExt(baseName, ".dat");
  idxFile_ = ChangeFileExt(baseName, ".idx");
  refFile_ = ChangeFileExt(baseName, ".ref");
  shuffleAfterLoad_ = shuffle;
  // The worker replaces the old database once the new one is whole.

  auto worker = std::make_unique<TqvTriviaLoadThread>();
  worker->SourceFile = sourceFile_;
  worker->DatFile = datFile_;
  worker->IdxFile = idxFile_;
  worker->RefFile = refFile_;
  worker->OnProgress = [this](TqvTriviaLoadThread& w) { OnWorkerProgress(w); };
  worker->OnTerminate = [this](TqvTriviaLoadThread& w) { OnWorkerDone(w); };
  loading_ = true;
  worker_ = std::move(worker);
  // Without an event loop on this thread the conversion runs here and now.
  worker_->Start(EventLoop::Current());
  return 0;
}

// The reports run between rounds, where an escaping exception would end the
// service: a handler's failure is noted and goes no further.
void TqvTrivia::OnWorkerProgress(TqvTriviaLoadThread& worker) {
  questionCount_ = worker.Counter;
  try {
    Fire(OnLoadProgress);
  } catch (const std::exception& e) {
    Note(std::string("Trivia: the load-progress handler failed: ") + e.what());
  }
}

void TqvTrivia::OnWorkerDone(TqvTriviaLoadThread& worker) {
  const bool keptOld = worker.KeptOld;
  if (keptOld) {
    // Its files are untouched: the old database stays in use, order and place included.
    datFile_ = kept_.datFile;
    idxFile_ = kept_.idxFile;
    refFile_ = kept_.refFile;
    questionCount_ = kept_.questionCount;
    nextPosition_ = kept_.nextPosition;
    shuffleAfterLoad_ = false;
  } else {
    questionCount_ = worker.Counter;
  }
  std::string error = worker.ErrorText;
  loading_ = false;
  // Its thread waits for this report to end, so it is joined later; a load
  // started from the handler below finds the way free.
  if (worker_.get() == &worker) ended_.push_back(std::move(worker_));
  // Handed over to the tick's own thread: the tick joins the worker.
  wake_();
  reporting_ = &worker;
  try {
    if (worker.CutLines > 0)
      Note("Trivia questions of " + sourceFile_ + ": " + std::to_string(worker.CutLines) + " line(s) longer than " +
           std::to_string(TqvTriviaLineReader::kMaxLine) + " bytes, cut at that length");
    if (worker.LeftOut > 0 && !keptOld)
      Note("Trivia questions of " + sourceFile_ + ": a database holds at most " +
           std::to_string(TqvTriviaLoadThread::kMaxQuestions) + "; " + std::to_string(worker.LeftOut) +
           " further question(s) left out");
    if (shuffleAfterLoad_) {
      shuffleAfterLoad_ = false;
      if (questionCount_ > 0) ShuffleOrder();
    }
    if (OnLoaded) OnLoaded(*this, error.empty(), error);
  } catch (const std::exception& e) {
    Note(std::string("Trivia: the loaded handler failed: ") + e.what());
  }
  // The source of the failed load was named in the report; a load the handler started keeps its own.
  if (keptOld && !loading_) sourceFile_ = kept_.sourceFile;
  reporting_ = nullptr;
}

void TqvTrivia::JoinEndedWorkers() {
  for (auto it = ended_.begin(); it != ended_.end();) {
    if (it->get() == reporting_) {
      ++it;
      continue;
    }
    (*it)->Join();
    it = ended_.erase(it);
  }
}

bool TqvTrivia::FetchQuestion(std::int64_t k) {
  question_.Clear();
  if (loading_ || k < 0) return false;
  std::uint32_t q = 0, offset = 0;
  {
    ReadFile ref(refFile_);
    if (!ref.ReadAt(2 * k, 2, q)) return false;
  }
  {
    ReadFile idx(idxFile_);
    if (!idx.ReadAt(4 * static_cast<std::int64_t>(q), 4, offset)) return false;
  }
  ReadFile dat(datFile_);
  if (!dat.file || offset >= static_cast<std::uint64_t>(dat.size)) return false;
  question_.Index = static_cast<std::uint16_t>(q);
  return question_.ReadRecord(dat.file, offset);
}

int TqvTrivia::OrderEntries() const {
  if (loading_ || refFile_.empty()) return 0;
  struct stat st {};
  if (::stat(refFile_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  std::int64_t n = st.st_size / 2;
  return n >= 1 && n <= 65536 ? static_cast<int>(n) : 0;
}

bool TqvTrivia::WriteOrder(const std::vector<std::uint16_t>& order) {
  std::string bytes;
  bytes.reserve(order.size() * 2);
  for (std::uint16_t q : order) {
    bytes += static_cast<char>(q & 0xFF);
    bytes += static_cast<char>(q >> 8);
  }
  // A rewrite cut short would repeat some questions and skip others.
  if (AtomicWriteFile(refFile_, bytes)) return true;
  const int error = errno;
  Note("Trivia play order " + refFile_ + " cannot be written: " + WriteFailureText(refFile_, error) +
       "; the old order stays");
  return false;
}

bool TqvTrivia::ResetOrder() {
  int n = OrderEntries();
  if (n == 0) return false;
  std::vector<std::uint16_t> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = static_cast<std::uint16_t>(i);
  return WriteOrder(order);
}

bool TqvTrivia::ShuffleOrder() {
  int n = OrderEntries();
  if (n == 0) return false;
  std::vector<std::uint16_t> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = static_cast<std::uint16_t>(i);
  // Each place takes a uniformly chosen entry of those left: a uniform permutation.
  for (int i = 0; i < n - 1; ++i) {
    int j = i + static_cast<int>(RandomInt(n - i));
    std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(j)]);
  }
  return WriteOrder(order);
}

}  // namespace qv
