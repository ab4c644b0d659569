// Holding back the signals that end a process while a rewrite is under way.
#pragma once

#include <signal.h>

#include <array>

namespace varsmith::rewrite {

/// The signals that end a process from a terminal, a hung-up session or a
/// service manager. SIGKILL cannot be held; nothing else is meant to end a run.
inline constexpr std::array kHeldSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

/// Holds back kHeldSignals from construction to destruction. One that arrives
/// meanwhile stays pending and, once the mask is restored, ends the process as
/// it would have, so the shell sees the usual status.
class HeldSignals {
 public:
  HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals();

  /// Whether one arrived that ends the process once released: the work not
  /// yet committed is then better undone than finished. One the caller held
  /// back already before does not count.
  bool arrived() const;

 private:
  sigset_t held_;
  sigset_t previous_;
  bool holding_ = false;
};

}  // namespace varsmith::rewrite
