// Reads an argument vector as the command line, and again with the C
// library's getopt_long over the same options, which is the reading the
// command line promises: the same action, the same option values and URL
// operand, and an error of the same kind (the wording of the messages is the
// program's own). Limits in seconds are checked against a reading of their
// own.
//
// Input: the arguments, separated by NUL bytes.
#include <getopt.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.hpp"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "command line: %s\n", what);
    std::abort();
  }
}

// The length of a limit: decimal digits with at most one point, at least one
// digit, rounded up to whole milliseconds; longer than 100 years is 100
// years.
std::optional<int64_t> referenceSeconds(const std::string& text) {
  constexpr int64_t kHundredYearsMs = int64_t{3155760000} * 1000;
  size_t point = text.find('.');
  if (point != std::string::npos && text.find('.', point + 1) != std::string::npos) return std::nullopt;
  if (text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
  if (text.find_first_of("0123456789") == std::string::npos) return std::nullopt;
  std::string whole = text.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  whole.erase(0, whole.find_first_not_of('0'));
  if (whole.size() > 13) return kHundredYearsMs;  // past 10^12 seconds
  std::string millis = (fraction + "000").substr(0, 3);
  bool below = fraction.size() > 3 && fraction.find_first_not_of('0', 3) != std::string::npos;
  int64_t ms = (whole.empty() ? 0 : std::stoll(whole)) * 1000 + std::stoll(millis) + (below ? 1 : 0);
  return ms > kHundredYearsMs ? kHundredYearsMs : ms;
}

struct Reference {
  scrap::CommandLine::Action action = scrap::CommandLine::Action::run;
  char error = 0;       // getopt_long's answer for the error: ':' or '?'
  int errorOption = 0;  // optopt for it
  bool extraOperand = false;
  bool badSeconds = false;
  bool badCount = false;
  bool filterWithoutLinks = false;
  std::vector<std::string> operands;
  std::optional<std::string> maxTime, connectTimeout, caFile;
  bool silent = false, lineBuffered = false, compressed = false;
  bool links = false, json = false, unique = false, sameHost = false;
  size_t parallel = 0;
};

// The pages --parallel may fetch at once: 1 to 1000 in at most 18 decimal
// digits, leading zeros allowed.
std::optional<size_t> referenceCount(const std::string& text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const std::string significant = text.substr(std::min(text.find_first_not_of('0'), text.size()));
  if (significant.empty() || significant.size() > 4) return std::nullopt;
  const size_t count = std::stoul(significant);
  if (count > 1000) return std::nullopt;
  return count;
}

// The values getopt_long answers for the long options without a letter.
constexpr int kMaxTime = 256, kConnectTimeout = 257, kCaFile = 258, kLineBuffered = 259, kCompressed = 260,
              kLinks = 261, kJson = 262, kUnique = 263, kSameHost = 264, kParallel = 265;

Reference readWithGetopt(const std::vector<std::string>& args) {
  static const option kLong[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {"silent", no_argument, nullptr, 's'},
      {"max-time", required_argument, nullptr, kMaxTime},
      {"connect-timeout", required_argument, nullptr, kConnectTimeout},
      {"cacert", required_argument, nullptr, kCaFile},
      {"line-buffered", no_argument, nullptr, kLineBuffered},
      {"compressed", no_argument, nullptr, kCompressed},
      {"links", no_argument, nullptr, kLinks},
      {"json", no_argument, nullptr, kJson},
      {"unique", no_argument, nullptr, kUnique},
      {"same-host", no_argument, nullptr, kSameHost},
      {"parallel", required_argument, nullptr, kParallel},
      {nullptr, 0, nullptr, 0},
  };
  std::vector<std::string> storage = args;
  storage.insert(storage.begin(), "scrap");
  std::vector<char*> argv;
  for (std::string& arg : storage)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  Reference ref;
  optind = 0;  // a fresh scan
  opterr = 0;
  const int argc = static_cast<int>(storage.size());
  for (;;) {
    int c = getopt_long(argc, argv.data(), ":hVs", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'h':
        ref.action = scrap::CommandLine::Action::help;
        return ref;
      case 'V':
        ref.action = scrap::CommandLine::Action::version;
        return ref;
      case 's':
        ref.silent = true;
        break;
      case kMaxTime:
      case kConnectTimeout: {
        std::string value = optarg;
        if (!referenceSeconds(value)) {
          ref.action = scrap::CommandLine::Action::usageError;
          ref.badSeconds = true;
          return ref;
        }
        (c == kMaxTime ? ref.maxTime : ref.connectTimeout) = value;
        break;
      }
      case kCaFile:
        ref.caFile = optarg;
        break;
      case kLineBuffered:
        ref.lineBuffered = true;
        break;
      case kCompressed:
        ref.compressed = true;
        break;
      case kLinks:
        ref.links = true;
        break;
      case kJson:
        ref.links = ref.json = true;
        break;
      case kUnique:
        ref.unique = true;
        break;
      case kSameHost:
        ref.sameHost = true;
        break;
      case kParallel: {
        std::optional<size_t> count = referenceCount(optarg);
        if (!count) {
          ref.action = scrap::CommandLine::Action::usageError;
          ref.badCount = true;
          return ref;
        }
        ref.parallel = *count;
        break;
      }
      default:
        ref.action = scrap::CommandLine::Action::usageError;
        ref.error = static_cast<char>(c);
        ref.errorOption = optopt;
        return ref;
    }
  }
  for (int i = optind; i < argc; ++i)
    ref.operands.push_back(argv[i]);
  // One page for the report; the links mode takes a list of them, and only
  // it has links to filter.
  if (ref.operands.size() > 1 && !ref.links) {
    ref.action = scrap::CommandLine::Action::usageError;
    ref.extraOperand = true;
  } else if (!ref.links && (ref.unique || ref.sameHost || ref.parallel)) {
    ref.action = scrap::CommandLine::Action::usageError;
    ref.filterWithoutLinks = true;
  }
  return ref;
}

bool startsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  unsetenv("POSIXLY_CORRECT");  // the GNU order, as the program reads it
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using scrap::CommandLine;
  if (size > 4096) return 0;
  std::vector<std::string> args;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (size_t from = 0; from <= input.size();) {
    size_t nul = input.find('\0', from);
    if (nul == std::string_view::npos) nul = input.size();
    args.emplace_back(input.substr(from, nul - from));
    from = nul + 1;
  }
  if (args.size() > 32) return 0;

  std::vector<std::string_view> views(args.begin(), args.end());
  const CommandLine line = scrap::parseCommandLine(std::span<const std::string_view>(views));
  const Reference ref = readWithGetopt(args);

  check(line.action == ref.action, "action");
  if (line.action == CommandLine::Action::usageError) {
    const std::string& e = line.error;
    if (ref.extraOperand) {
      check(e == "extra operand '" + ref.operands[1] + "'", "extra operand");
    } else if (ref.badSeconds) {
      check(startsWith(e, "invalid number of seconds for --"), "bad seconds");
    } else if (ref.badCount) {
      check(startsWith(e, "invalid number of pages for --parallel"), "bad count");
    } else if (ref.filterWithoutLinks) {
      check(e.ends_with("' needs --links or --json"), "filter without links");
    } else if (ref.error == ':') {
      // Only long options take values here: optopt is the option's value.
      check(e.find("' requires an argument") != std::string::npos, "missing argument");
    } else {
      check(ref.error == '?', "getopt's answer");
      // optopt is 0 for an unknown long option, the option's value for one
      // given an argument it does not take, and the letter of a short one.
      const bool longOption =
          ref.errorOption == 0 || ref.errorOption >= kMaxTime ||
          std::string_view("hVs").find(static_cast<char>(ref.errorOption)) != std::string_view::npos;
      if (!longOption)
        check(e == std::string("invalid option -- '") + static_cast<char>(ref.errorOption) + "'",
              "invalid short option");
      else
        check(startsWith(e, "unrecognized option '--") ||
                  e.find("' is ambiguous; possibilities:") != std::string::npos ||
                  e.find("' doesn't allow an argument") != std::string::npos,
              "long option error");
    }
    return 0;
  }
  if (line.action != CommandLine::Action::run) return 0;
  const scrap::Options& o = line.options;
  check(o.silent == ref.silent, "silent");
  check(o.lineBuffered == ref.lineBuffered, "line-buffered");
  check(o.compressed == ref.compressed, "compressed");
  check(o.caFile == ref.caFile, "cacert");
  check(o.links == ref.links && o.json == ref.json, "links");
  check(o.unique == ref.unique && o.sameHost == ref.sameHost, "link filters");
  check(o.parallel == ref.parallel, "parallel");
  check(o.urls == ref.operands, "urls");
  check(o.url == (ref.operands.empty() ? std::nullopt : std::optional<std::string>(ref.operands[0])), "url");
  auto sameLimit = [](const std::optional<scrap::SecondsOption>& ours,
                      const std::optional<std::string>& theirs) {
    if (!ours || !theirs) return !ours && !theirs;
    return ours->text == *theirs && ours->ms == *referenceSeconds(*theirs);
  };
  check(sameLimit(o.maxTime, ref.maxTime), "max-time");
  check(sameLimit(o.connectTimeout, ref.connectTimeout), "connect-timeout");
  return 0;
}
