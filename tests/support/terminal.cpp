/*
 * Runs a program with a pseudo-terminal as its standard error, and on request as its standard
 * output too, and collects what it writes until it ends or a deadline passes. Both public
 * functions share one runner, which forks the program, polls the terminal and the output pipe, and
 * reaps it.
 */
#include "support/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace scrap::test {
namespace {

long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

ProcessResult runOnTerminal(const std::vector<std::string>& argv, int timeoutMs, const TerminalWatch& watch,
                            bool outputToo) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  std::string slaveName = ptsname(master);
  int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // Non-blocking, because drainTerminal reads until nothing is left and would otherwise hang on
  // the last read.
  if (slave < 0 || fcntl(master, F_SETFL, O_NONBLOCK) != 0) throw std::runtime_error("no pseudo-terminal");
  int outPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A session of its own, in which the terminal is the controlling one.
    setsid();
    // No O_NOCTTY here, unlike in the parent: this open is what gives the new session its
    // controlling terminal.
    int terminal = open(slaveName.c_str(), O_RDWR);
    int null = open("/dev/null", O_RDONLY);
    if (terminal < 0 || null < 0) _exit(127);
    termios mode;
    if (tcgetattr(terminal, &mode) == 0) {
      // Raw mode keeps the terminal from rewriting output, such as "\n" into "\r\n".
      cfmakeraw(&mode);
      tcsetattr(terminal, TCSANOW, &mode);
    }
    dup2(null, 0);
    dup2(outputToo ? terminal : outPipe[1], 1);
    dup2(terminal, 2);
    execInChild(argv);
  }
  // While the parent held this writing end, the pipe would never read as ended.
  close(outPipe[1]);
  ProcessResult result;
  int out = outPipe[0];
  if (outputToo) {
    close(out);
    out = -1;
  }
  bool reaped = false;
  int status = 0;
  long long deadline = nowMs() + timeoutMs;
  auto drainTerminal = [&] {
    char buffer[65536];
    size_t before = result.err.size();
    for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;)
      result.err.append(buffer, static_cast<size_t>(got));
    // The watch gets the whole text so far, not just the new piece.
    if (watch && !reaped && result.err.size() > before) watch(pid, result.err);
  };
  // The test holds the terminal open too, so it never reads as ended before
  // the program has opened it: the run ends when the program has exited and
  // its standard output has ended.
  while (!reaped || out >= 0) {
    long long left = deadline - nowMs();
    if (left <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[2] = {{master, POLLIN, 0}, {out, POLLIN, 0}};
    // An exit alone does not wake poll, so the wait is capped at 20 ms to reach waitpid regularly;
    // with 5 ms left it waits 5.
    if (poll(fds, out >= 0 ? 2 : 1, static_cast<int>(left < 20 ? left : 20)) > 0) {
      if (fds[0].revents & POLLIN) drainTerminal();
      if (out >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buffer[65536];
        ssize_t got = read(out, buffer, sizeof buffer);
        if (got > 0) {
          result.out.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          close(out);
          out = -1;
        }
      }
    }
    if (!reaped && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
  }
  if (!reaped) waitpid(pid, &status, 0);
  // Picks up what was written after the last poll.
  drainTerminal();
  if (out >= 0) close(out);
  close(slave);
  close(master);
  // A program killed at the deadline keeps exitCode -1 and reports SIGKILL in termSignal.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  return result;
}

}  // namespace

ProcessResult runWithTerminalStderr(const std::vector<std::string>& argv, int timeoutMs,
                                    const TerminalWatch& watch) {
  return runOnTerminal(argv, timeoutMs, watch, false);
}

// Both streams arrive mixed in the result's err, in the order written; out stays empty.
ProcessResult runWithTerminalOutput(const std::vector<std::string>& argv, int timeoutMs) {
  return runOnTerminal(argv, timeoutMs, {}, true);
}

}  // namespace scrap::test
