// The command line: what the program is asked to do, parsed the way GNU
// getopt_long parses (without reading the environment), and the texts of
// --help, --version and a usage error.
//
//   CommandLine line = parseCommandLine({argv + 1, argv + argc});
//   switch (line.action) { ... }
//
// Long options take their value as `--max-time=2` or `--max-time 2` and may
// be shortened to any unambiguous prefix (`--max`); short options bundle
// (`-sV`); options and the one operand may come in any order; `--` ends the
// options, so a URL starting with "-" can follow it. Processing stops at the
// first -h or -V (which then win over anything after them) and at the first
// error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace scrap {

// A limit in seconds as typed, and its length; 0 stands for no limit.
struct SecondsOption {
  std::string text;  // as typed, for the message when the limit is reached
  int64_t ms = 0;    // rounded up to whole milliseconds; 0: no limit
};

struct Options {
  std::optional<std::string> url;  // the operand; none: the URL is asked for on standard input
  std::optional<SecondsOption> maxTime;
  std::optional<SecondsOption> connectTimeout;
  std::optional<std::string> caFile;  // trusted instead of the system's certificates
  bool silent = false;                // no progress meter
  bool lineBuffered = false;          // each report line written as it is complete
  bool compressed = false;            // send Accept-Encoding: gzip, deflate
};

struct CommandLine {
  enum class Action { run, help, version, usageError };
  Action action = Action::run;
  Options options;
  std::string error;  // usageError: the line that says what is wrong, without the program name
};

// Parses the arguments after the program name.
CommandLine parseCommandLine(std::span<const std::string_view> args);
CommandLine parseCommandLine(std::span<char* const> args);

// "0", "2", "2.5", ".25", "10." (decimal digits with at most one point, at
// least one digit): the length in milliseconds, rounded up; none for any other
// text (a sign, an exponent, blanks, "inf"). Lengths beyond 100 years are
// taken as 100 years.
std::optional<int64_t> parseSeconds(std::string_view text);

// The text of --help, for standard output.
std::string helpText();
// "scrap X.Y.Z" and a line feed.
std::string versionText();
// What standard error gets for a usage error: "scrap: " + error, then the
// synopsis and where to find more.
std::string usageErrorText(std::string_view error);

}  // namespace scrap
