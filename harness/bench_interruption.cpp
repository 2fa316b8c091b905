#include "harness/bench_interruption.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t pending = 0;  // an Interruption value

extern "C" void on_signal(int number) {
  request_interruption(number == SIGINT ? Interruption::kSigint : Interruption::kSigterm);
}

}  // namespace

void install_interruption_signals() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // Restart interrupted reads and writes: the run ends at its own pace, after the frame.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void request_interruption(Interruption cause) {
  if (pending == 0) pending = std::sig_atomic_t(cause);
}

Interruption pending_interruption() { return Interruption(pending); }

int interruption_exit_code(Interruption cause) {
  switch (cause) {
    case Interruption::kSigint:
      return 128 + SIGINT;
    case Interruption::kSigterm:
      return 128 + SIGTERM;
    default:
      return 0;
  }
}

const char* interruption_name(Interruption cause) {
  switch (cause) {
    case Interruption::kSigint:
      return "SIGINT";
    case Interruption::kSigterm:
      return "SIGTERM";
    case Interruption::kEscape:
      return "Escape";
    case Interruption::kWindowClosed:
      return "the window was closed";
    default:
      return "";
  }
}
