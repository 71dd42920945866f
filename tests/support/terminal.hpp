// Runs a program whose standard error is a terminal (the slave side of a
// pseudo-terminal in raw mode, so its bytes arrive unchanged), with standard
// output on a pipe and standard input on /dev/null, for tests of what the
// program draws on a terminal.
#pragma once

#include <string>
#include <vector>

#include "support/process.hpp"

namespace scrap::test {

// `err` holds what the program wrote to the terminal. Kills the program with
// SIGKILL after the timeout.
ProcessResult runWithTerminalStderr(const std::vector<std::string>& argv, int timeoutMs = 60000);

}  // namespace scrap::test
