#include "os/file_replace_signals_posix.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace varsmith::rewrite {
namespace {

struct ChildEnd {
  std::string seen;  // what the child reported while holding
  bool signalled = false;
  int signal_or_status = -1;
  bool operator==(const ChildEnd&) const = default;
};

// In a child, holds the signals (one blocked first, if asked), sends itself
// `sent`, reports whether one had arrived before and after, and releases
// them. A core dump SIGQUIT would leave is turned off.
ChildEnd run_child(int sent, bool block_first) {
  int report[2];
  if (::pipe(report) != 0) return {};
  pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    struct rlimit no_core = {0, 0};
    (void)::setrlimit(RLIMIT_CORE, &no_core);
    if (block_first) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGTERM);
      (void)::sigprocmask(SIG_BLOCK, &set, nullptr);
    }
    {
      HeldSignals held;
      const char* before = held.arrived() ? "y" : "n";
      if (sent != 0) (void)::kill(::getpid(), sent);
      std::string seen = std::string(before) + (held.arrived() ? "y" : "n");
      (void)::write(report[1], seen.data(), seen.size());
    }
    std::_Exit(0);  // reached only where nothing ended the process on release
  }
  ::close(report[1]);
  ChildEnd end;
  char buffer[8];
  ssize_t n;
  while ((n = ::read(report[0], buffer, sizeof buffer)) > 0) end.seen.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return end;
  end.signalled = WIFSIGNALED(status);
  end.signal_or_status = end.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  return end;
}

// A held signal is seen as arrived and ends the process only once released;
// one the caller held back already stays its own business.
TEST(HeldSignals, ASignalWaitsForTheReleaseAndThenEndsTheProcess) {
  struct Case {
    const char* name;
    int sent;
    bool block_first;
    ChildEnd end;
  };
  const Case cases[] = {
      {"none sent", 0, false, {"nn", false, 0}},
      {"SIGINT", SIGINT, false, {"ny", true, SIGINT}},
      {"SIGTERM", SIGTERM, false, {"ny", true, SIGTERM}},
      {"SIGHUP", SIGHUP, false, {"ny", true, SIGHUP}},
      {"SIGQUIT", SIGQUIT, false, {"ny", true, SIGQUIT}},
      {"SIGTERM, held by the caller already", SIGTERM, true, {"nn", false, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_child(c.sent, c.block_first), c.end);
  }
}

}  // namespace
}  // namespace varsmith::rewrite
