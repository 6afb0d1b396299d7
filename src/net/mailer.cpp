#include "net/mailer.h"

namespace qv {

TqvMailer::TqvMailer() = default;

TqvMailer::~TqvMailer() = default;

void TqvMailer::QueueMail(const TqvEmail* /*mail*/) {
  // No mail client yet: a queued mail could never be reported, so none is taken.
}

void TqvMailer::Tick() {}

}  // namespace qv
