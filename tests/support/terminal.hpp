// Runs a program whose standard error, or both its outputs, are a terminal
// (the slave side of a pseudo-terminal in raw mode, so its bytes arrive
// unchanged), with standard input on /dev/null and standard output otherwise
// on a pipe, for tests of what the program writes on a terminal.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace scrap::test {

// Called whenever more has arrived on the terminal, with the program's PID
// and everything it wrote there so far (to signal it at the right moment).
using TerminalWatch = std::function<void(pid_t pid, const std::string& err)>;

// `err` holds what the program wrote to the terminal. Kills the program with
// SIGKILL after the timeout.
ProcessResult runWithTerminalStderr(const std::vector<std::string>& argv, int timeoutMs = 60000,
                                    const TerminalWatch& watch = {});

// Both outputs on the terminal: `err` holds everything written there, and
// `out` stays empty.
ProcessResult runWithTerminalOutput(const std::vector<std::string>& argv, int timeoutMs = 60000);

}  // namespace scrap::test
