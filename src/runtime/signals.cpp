#include "runtime/signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "runtime/frames.hpp"
#include "runtime/line_output.hpp"
#include "runtime/status_line.hpp"

namespace scrap {
namespace {

struct SignalLine {
  int signal;
  const char* line;
};

constexpr SignalLine kSignalLines[] = {
    {SIGINT, "SIGINT: Interrupted by Ctrl-C.\n"},
    {SIGSEGV, "SIGSEGV: Illegal storage access. (Attempt to read from nil?)\n"},
    {SIGABRT, "SIGABRT: Abnormal termination.\n"},
    {SIGFPE, "SIGFPE: Arithmetic error.\n"},
    {SIGILL, "SIGILL: Illegal operation.\n"},
};

// Signals that end the process without a report, as they would unhandled.
constexpr int kQuietSignals[] = {SIGTERM, SIGHUP};

// The signals a hold makes wait: those sent from outside, which may arrive
// in the middle of a write. The others come from the program's own faults and
// cannot wait.
bool canWait(int signal) {
  return signal == SIGINT || signal == SIGTERM || signal == SIGHUP;
}

// Room for 128 frame lines of generous width.
char reportBuffer[96 * 1024];
// A second signal while the first is being reported (say SIGINT during a
// SIGSEGV report) must not write over the buffer.
volatile sig_atomic_t reporting = 0;

volatile sig_atomic_t holds = 0;
volatile sig_atomic_t waitingSignal = 0;

// Writes what the signal leaves to write and ends the process by it.
void endBySignal(int signal) {
  if (!reporting) {
    reporting = 1;
    standardOutput().flushFromSignal();
    eraseStatusLine();
    if (const char* line = signalReportLine(signal)) {
      size_t len = formatTraceback(reportBuffer, sizeof reportBuffer);
      size_t n = strlen(line);
      if (len + n <= sizeof reportBuffer) {
        memcpy(reportBuffer + len, line, n);
        len += n;
      }
      ssize_t ignored = write(STDERR_FILENO, reportBuffer, len);
      (void)ignored;
    }
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void onFatalSignal(int signal) {
  if (holds > 0 && waitingSignal == 0 && canWait(signal)) {
    waitingSignal = signal;
    return;
  }
  endBySignal(signal);
}

}  // namespace

void holdSignals() noexcept {
  holds = holds + 1;
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
}

void releaseSignals() {
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  holds = holds - 1;
  if (holds == 0 && waitingSignal != 0) endBySignal(waitingSignal);
}

const char* signalReportLine(int signal) {
  for (const SignalLine& s : kSignalLines)
    if (s.signal == signal) return s.line;
  return nullptr;
}

void installSignalHandlers() {
  // The alternate stack lets the SIGSEGV of an exhausted stack be reported.
  static char alternateStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const SignalLine& s : kSignalLines)
    sigaction(s.signal, &action, nullptr);
  // A signal the program was started with ignored (nohup) stays ignored.
  for (int quiet : kQuietSignals) {
    struct sigaction before {};
    if (sigaction(quiet, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
      sigaction(quiet, &action, nullptr);
  }
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace scrap
