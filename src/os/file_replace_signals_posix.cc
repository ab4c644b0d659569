/*
 * Blocks kHeldSignals for the calling thread until destruction, then restores the earlier mask.
 * arrived() reports one pending that the earlier mask did not already block. A failed block leaves
 * holding_ false, so arrived() returns false.
 */
#include "os/file_replace_signals_posix.h"

#include <pthread.h>

namespace varsmith::rewrite {

HeldSignals::HeldSignals() {
  sigemptyset(&held_);
  for (int s : kHeldSignals) sigaddset(&held_, s);
  sigemptyset(&previous_);
  holding_ = ::pthread_sigmask(SIG_BLOCK, &held_, &previous_) == 0;
}

HeldSignals::~HeldSignals() {
  if (holding_) (void)::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool HeldSignals::arrived() const {
  sigset_t pending;
  if (!holding_ || ::sigpending(&pending) != 0) return false;
  for (int s : kHeldSignals) {
    if (sigismember(&pending, s) == 1 && sigismember(&previous_, s) != 1) return true;
  }
  return false;
}

}  // namespace varsmith::rewrite
