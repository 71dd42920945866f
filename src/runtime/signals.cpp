#include "runtime/signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "runtime/frames.hpp"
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

// Room for 128 frame lines of generous width.
char reportBuffer[96 * 1024];
// A second signal while the first is being reported (say SIGINT during a
// SIGSEGV report) must not write over the buffer.
volatile sig_atomic_t reporting = 0;

void onFatalSignal(int signal) {
  if (!reporting) {
    reporting = 1;
    size_t len = formatTraceback(reportBuffer, sizeof reportBuffer);
    const char* line = signalReportLine(signal);
    size_t n = strlen(line);
    if (len + n <= sizeof reportBuffer) {
      memcpy(reportBuffer + len, line, n);
      len += n;
    }
    eraseStatusLine();
    ssize_t ignored = write(STDERR_FILENO, reportBuffer, len);
    (void)ignored;
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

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
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace scrap
