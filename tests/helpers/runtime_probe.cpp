// A small program that drives the runtime's reports the way the real program
// would hit them: `runtime_probe depth N` nests N framed calls below main,
// `runtime_probe overflow` exhausts the stack without frames, `runtime_probe
// oom` allocates until the allocator fails.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "probe.hpp"
#include "runtime/frames.hpp"
#include "runtime/line_output.hpp"
#include "runtime/report.hpp"
#include "runtime/signals.hpp"
#include "runtime/stdio.hpp"

namespace {

using namespace scrap;

int nest(int levels, CallSite site = {}) {
  SCRAP_FRAME("nest", site);
  if (levels <= 1) return 0;
  return nest(levels - 1) + 1;
}

// Each level keeps a buffer alive so the stack runs out quickly.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int overflow(volatile char* previous) {
  volatile char buffer[4096];
  buffer[0] = previous ? previous[0] : 1;
  return overflow(buffer) + buffer[1];
}
#pragma GCC diagnostic pop

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = scrap::test::startProbe(argc, argv);
  SCRAP_FRAME("main", CallSite{});
  if (mode == "depth" && argc > 2) return nest(std::atoi(argv[2])) > 0 ? 0 : 0;
  if (mode == "overflow") return overflow(nullptr);
  std::string end = mode == "lines" && argc > 2 ? argv[2] : "";
  if (!end.empty()) {
    setUpStandardOutput(false);
    echoBinSafe({"line ", "one"});
    echoBinSafe({"line two"});
    standardOutput().append("half a line");
    if (end == "error") {
      try {
        raise(IOError("the run failed"));
      } catch (const Exception& error) {
        writeUnhandledReport(error);
        return 1;
      }
    }
    if (end == "depth") return nest(kMaxCallDepth + 10);
    if (end == "SIGSEGV") ::raise(SIGSEGV);
    if (end == "SIGINT") ::raise(SIGINT);
    if (end == "SIGTERM") ::raise(SIGTERM);
  }
  if (mode == "oom" || end == "oom") {
    std::vector<std::vector<char>> hog;
    for (;;)
      hog.emplace_back(std::size_t{64} << 20, 'x');
  }
  return 2;
}
