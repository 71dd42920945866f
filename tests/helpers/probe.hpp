// What the probe programs share: they start as the program does (the
// fatal-signal handlers, the out-of-memory report) and pick what to do from
// their first argument.
#pragma once

#include <new>
#include <string>

#include "runtime/report.hpp"
#include "runtime/signals.hpp"

namespace scrap::test {

// Installs the program's start-up handlers and returns the probe's mode, its
// first argument ("" without one).
inline std::string startProbe(int argc, char** argv) {
  installSignalHandlers();
  std::set_new_handler(outOfMemory);
  return argc > 1 ? argv[1] : "";
}

}  // namespace scrap::test
