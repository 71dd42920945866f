// Runs a program as a child process with pipes on its three standard streams,
// for tests that drive the real binary.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace scrap::test {

struct ProcessResult {
  std::string out;
  std::string err;
  int exitCode = -1;   // -1 when ended by a signal
  int termSignal = 0;  // the signal that ended it, or 0
  bool timedOut = false;
  // The highest VmHWM of the child seen while the test waited on it (sampled
  // at least every 10 ms from the exec on, so the last moments may be
  // missed). Not the rusage figure: that counts the test process's own
  // memory, which the child shares between its fork and its exec.
  long peakRssKb = 0;
};

class Child {
 public:
  // Starts argv[0] (looked up on PATH when it has no slash) with argv, and
  // returns once it has been executed.
  explicit Child(const std::vector<std::string>& argv);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void write(std::string_view bytes);
  void closeInput();
  // Closes the reading end of its standard output: its next writes fail with
  // EPIPE, as under a reader that has exited.
  void closeOutput();
  // Reads output until standard output holds `text`; false on timeout or exit.
  bool waitForOutput(std::string_view text, int timeoutMs = 10000);
  void signal(int sig);
  // Reads what standard output holds right now, waiting at most `timeoutMs`
  // for something to arrive; false once both outputs have ended.
  bool readSome(int timeoutMs);
  // Standard output read so far (by waitForOutput).
  const std::string& output() const { return result_.out; }
  // Closes standard input, reads both outputs to their end and reaps the
  // child; kills it with SIGKILL after the timeout.
  ProcessResult finish(int timeoutMs = 60000);

 private:
  bool pump(int timeoutMs);  // reads what is ready; false when both outputs ended
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  ProcessResult result_;
  bool reaped_ = false;
};

// A number field, in kB, of /proc/<pid>/status (VmRSS, VmHWM, ...); -1 when
// the process or the field is not there.
long procStatusKb(pid_t pid, const char* field);

// Waits until the process sits in the system call with the given number
// (x86-64: 0 read, 1 write, 45 recvfrom); false after the timeout.
bool waitForSyscall(pid_t pid, long number, int timeoutMs = 10000);

// The number of descriptors this process has open, for leak checks.
int openDescriptorCount();

// In a child just forked: clears the signal mask and SIGPIPE's disposition,
// which the test process may have changed, and runs argv[0] (looked up on
// PATH) with argv; exits with 127 when it cannot.
[[noreturn]] void execInChild(const std::vector<std::string>& argv);

// Runs the program to its end with the given standard input.
ProcessResult runProcess(const std::vector<std::string>& argv, std::string_view input, int timeoutMs = 60000);

// The built scrap binary.
std::string scrapBinary();

// Runs scrap with `input` on standard input, optionally under a wrapper
// command (for example a private mount namespace).
ProcessResult runScrap(std::string_view input, const std::vector<std::string>& wrapper = {},
                       int timeoutMs = 60000);

}  // namespace scrap::test
