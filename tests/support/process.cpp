/*
 * Starts a program with pipes on its standard streams, feeds it input, collects its output and
 * reaps it. The constructor forks, and execInChild turns the copy into the program. After that,
 * pump is where both output pipes are read into result_; waitForOutput, readSome and finish are
 * built on it. A descriptor of -1 marks a closed stream, and reaped_ keeps the destructor from
 * killing or waiting for a pid that has been given back to the system.
 */
#include "support/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace scrap::test {
namespace {

// Leaves the descriptor at -1, so a second call does nothing and cannot close a number the system
// has handed out again.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Child::Child(const std::vector<std::string>& argv) {
  // The exec closes `execPipe`, which tells the parent that the child runs
  // the program now, no longer a copy of the test.
  int inPipe[2], outPipe[2], errPipe[2], execPipe[2];
  // Close-on-exec on all ends leaves the program just the copies dup2 makes on 0, 1 and 2, which
  // do not carry the flag. If it kept the write end of its own input pipe, it would never see end
  // of file there.
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC) ||
      pipe2(execPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    execInChild(argv);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::close(execPipe[1]);
  // The read returns 0 once the last write end of `execPipe` is gone: at the exec, or at
  // _exit(127) when the exec fails. A program that cannot be run therefore still gives a Child,
  // and shows up as exit code 127 in finish.
  char ignored;
  while (::read(execPipe[0], &ignored, 1) < 0 && errno == EINTR) {
  }
  ::close(execPipe[0]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  err_ = errPipe[0];
}

Child::~Child() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  closeFd(in_);
  closeFd(out_);
  closeFd(err_);
}

void Child::write(std::string_view bytes) {
  // A child that exits without reading its input (a usage error, --help)
  // must not end the test by SIGPIPE: the signal is blocked for this thread
  // during the write, and one it left pending is taken before unblocking.
  sigset_t pipeSignal, before;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  while (!bytes.empty() && in_ >= 0) {
    ssize_t n = ::write(in_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // the child stopped reading
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  timespec now{0, 0};
  // If the caller already had SIGPIPE blocked, a pending one may be its own and is left alone. The
  // zero timeout makes sigtimedwait return at once when none is pending.
  if (!sigismember(&before, SIGPIPE)) {
    while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void Child::closeInput() {
  closeFd(in_);
}

void Child::closeOutput() {
  closeFd(out_);
}

bool Child::readSome(int timeoutMs) {
  return pump(timeoutMs);
}

void Child::signal(int sig) {
  kill(pid_, sig);
}

// One poll and at most one read per stream. A timeout or an interrupted poll returns true, since
// the streams are still open.
bool Child::pump(int timeoutMs) {
  pollfd fds[2];
  int n = 0;
  // Closed streams are left out, so an index in `fds` does not tell which stream it is; the
  // descriptor is compared with out_ below instead.
  if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
  if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
  if (n == 0) return false;
  int ready = poll(fds, n, timeoutMs);
  // Skipped after reaping, when the pid may belong to another process. A process that is gone
  // gives -1, which std::max drops because the peak starts at 0.
  if (!reaped_) result_.peakRssKb = std::max(result_.peakRssKb, procStatusKb(pid_, "VmHWM"));
  if (ready <= 0) return true;
  for (int i = 0; i < n; ++i) {
    // POLLHUP can come without POLLIN once the writer is gone and the pipe is empty. It must lead
    // to a read too, because the 0 that read returns is what closes the stream.
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[65536];
    ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    bool isOut = fds[i].fd == out_;
    if (got > 0) {
      (isOut ? result_.out : result_.err).append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      closeFd(isOut ? out_ : err_);
    }
  }
  return out_ >= 0 || err_ >= 0;
}

bool Child::waitForOutput(std::string_view text, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  // Searches all output collected so far, so text from an earlier call counts and a match may span
  // two reads.
  while (result_.out.find(text) == std::string::npos) {
    long long left = deadline - nowMs();
    if (left <= 0) return false;
    if (!pump(static_cast<int>(left))) return result_.out.find(text) != std::string::npos;
  }
  return true;
}

ProcessResult Child::finish(int timeoutMs) {
  closeInput();
  long long deadline = nowMs() + timeoutMs;
  while (out_ >= 0 || err_ >= 0) {
    long long left = deadline - nowMs();
    if (left <= 0) {
      result_.timedOut = true;
      kill(pid_, SIGKILL);
      break;
    }
    // Slices of at most 10 ms keep the memory samples coming while the child is silent.
    pump(static_cast<int>(std::min<long long>(left, 10)));
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  reaped_ = true;
  // Drain anything written just before a kill; a grandchild that still holds
  // the pipes must not keep the test waiting.
  for (int i = 0; i < 64 && (out_ >= 0 || err_ >= 0); ++i)
    pump(0);
  // A child killed at the timeout keeps exitCode -1 and gets termSignal 9.
  if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.termSignal = WTERMSIG(status);
  return result_;
}

long procStatusKb(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  // The colon keeps a field from matching a longer name: "Cpus_allowed" must not find
  // "Cpus_allowed_list".
  std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::istringstream value(line.substr(prefix.size()));
    long kb = -1;
    value >> kb;
    return kb;
  }
  return -1;
}

bool waitForSyscall(pid_t pid, long number, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  for (;;) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long current = -1;
    // A process that is running shows a word instead of a number. The extraction then fails and
    // sets `current` to 0, so the comparison must come second, or it would pass for system call 0.
    if (syscall >> current && current == number) return true;
    if (nowMs() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

ProcessResult runProcess(const std::vector<std::string>& argv, std::string_view input, int timeoutMs) {
  Child child(argv);
  child.write(input);
  return child.finish(timeoutMs);
}

std::string scrapBinary() {
  return SCRAP_BINARY;
}

// The binary goes last, so a wrapper must run the arguments that follow it, as the argv of
// privateMounts does.
ProcessResult runScrap(std::string_view input, const std::vector<std::string>& wrapper, int timeoutMs) {
  std::vector<std::string> argv = wrapper;
  argv.push_back(scrapBinary());
  return runProcess(argv, input, timeoutMs);
}

void execInChild(const std::vector<std::string>& argv) {
  // The test process may ignore or block signals; the child starts clean.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // _exit rather than exit: the forked copy must not run the test's exit handlers or flush its
  // copied output buffers.
  _exit(127);
}

int openDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    // Counts "." and ".." and the descriptor of `dir` as well, so compare two results of this
    // function rather than one with a fixed number.
    while (readdir(dir))
      ++count;
    closedir(dir);
  }
  return count;
}

}  // namespace scrap::test
