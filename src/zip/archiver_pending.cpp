// Operations whose workings come with the opening, update and entry-search
// work: until then each one refuses with a plain exception, so nothing can
// mistake it for done.
#include "core/exceptions.h"
#include "zip/zip_archiver.h"

namespace qv {

namespace {

[[noreturn]] void NotAvailable(const char* operation) {
  throw Exception(std::string("Archive operation not available yet: ") + operation);
}

}  // namespace

void TZABaseArchiver::DoOpen() { NotAvailable("open"); }
void TZABaseArchiver::CommitUpdate() {
  updateDepth_ = 0;
  NotAvailable("commit");
}
void TZABaseArchiver::SwitchInMemory(bool) { NotAvailable("switch between memory and file"); }
void TZABaseArchiver::BeginUpdate() { NotAvailable("begin update"); }
void TZABaseArchiver::EndUpdate() { NotAvailable("end update"); }
void TZABaseArchiver::AbortUpdate() { NotAvailable("abort update"); }
void TZABaseArchiver::AddByMasks() { NotAvailable("add"); }
void TZABaseArchiver::ExtractByMasks() { NotAvailable("extract"); }
bool TZABaseArchiver::FindFirstEntry(const std::string&, TZAArchiveItem&, int) { NotAvailable("find entry"); }
bool TZABaseArchiver::FindNextEntry(TZAArchiveItem&) { NotAvailable("find entry"); }

}  // namespace qv
