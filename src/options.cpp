/*
 * Turns the program's arguments into a CommandLine and builds the help, version and usage-error
 * texts. One table, kOptions, drives both sides: the parser looks names up in it and the help text
 * is printed from it. parseCommandLine walks the arguments from left to right, keeps operands
 * aside and passes the rest to Parser, whose two option readers find the table row and hand it
 * with its value to apply. The outcome gathers in the parser's result; as soon as its action is no
 * longer run, parsing stops, so the first help, version or error decides.
 */
#include "options.hpp"

#include <vector>

#ifndef SCRAP_VERSION
#error "SCRAP_VERSION, the project's version, comes from the build"
#endif

namespace scrap {
namespace {

// A new option needs an id here, a row in kOptions and a case in Parser::apply; the help text
// picks the row up by itself.
enum class OptionId { help, version, silent, maxTime, connectTimeout, caFile, lineBuffered, compressed };

// One option the program accepts: its names, the name of its value in the
// help text, and the help line.
struct KnownOption {
  OptionId id;
  char shortName;  // 0: long form only
  std::string_view longName;
  std::string_view valueName;  // empty: takes no value
  std::string_view help;
};

// In the order --help lists them.
constexpr KnownOption kOptions[] = {
    {OptionId::help, 'h', "help", "", "print this help and exit"},
    {OptionId::version, 'V', "version", "", "print the version and exit"},
    {OptionId::silent, 's', "silent", "", "show no progress meter"},
    {OptionId::maxTime, 0, "max-time", "SECONDS", "limit the whole transfer, redirects included"},
    {OptionId::connectTimeout, 0, "connect-timeout", "SECONDS", "limit each connect, TLS handshake included"},
    {OptionId::caFile, 0, "cacert", "FILE", "trust only the CA certificates in FILE (PEM)"},
    {OptionId::lineBuffered, 0, "line-buffered", "", "write each report line as it is complete"},
    {OptionId::compressed, 0, "compressed", "", "ask for a compressed page (gzip, deflate)"},
};

// 100 years: a longer limit is no limit a run could notice.
constexpr int64_t kMaxLimitMs = int64_t{3155760000} * 1000;

std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// What the options seen so far ask for; an action other than `run` ends the
// parse.
class Parser {
 public:
  CommandLine result;

  bool done() const { return result.action != CommandLine::Action::run; }

  void fail(std::string error) {
    result.action = CommandLine::Action::usageError;
    result.error = std::move(error);
  }

  // Stores one recognized option; value is empty for an option that takes none. A repeated option
  // overwrites what the earlier one stored, so the last --max-time counts.
  void apply(const KnownOption& known, std::string_view value) {
    Options& options = result.options;
    switch (known.id) {
      case OptionId::help:
        // Ends the parse through done(), so what follows is not examined: "-hx" prints the help
        // although x is unknown.
        result.action = CommandLine::Action::help;
        return;
      case OptionId::version:
        result.action = CommandLine::Action::version;
        return;
      case OptionId::silent:
        options.silent = true;
        return;
      case OptionId::maxTime:
      case OptionId::connectTimeout: {
        std::optional<int64_t> ms = parseSeconds(value);
        if (!ms)
          return fail("invalid number of seconds for --" + std::string(known.longName) + ": " +
                      quoted(value));
        (known.id == OptionId::maxTime ? options.maxTime : options.connectTimeout) =
            SecondsOption{std::string(value), *ms};
        return;
      }
      case OptionId::caFile:
        options.caFile = std::string(value);
        return;
      case OptionId::lineBuffered:
        options.lineBuffered = true;
        return;
      case OptionId::compressed:
        options.compressed = true;
        return;
    }
  }

  // "--name", "--name=value" or "--name value"; `next` is the argument after.
  // Returns whether `next` was taken as the value.
  bool longOption(std::string_view arg, const std::string_view* next) {
    std::string_view body = arg.substr(2);
    size_t equals = body.find('=');
    // Without '=' the position is npos and the name is the whole body. "--max-time=5" splits into
    // "max-time" and "5".
    std::string_view name = body.substr(0, equals);
    const KnownOption* match = nullptr;
    std::vector<const KnownOption*> candidates;
    for (const KnownOption& known : kOptions) {
      if (known.longName == name) {
        // An exact name beats the abbreviations collected so far, so an option stays reachable
        // even if its name begins a longer one.
        match = &known;
        candidates.clear();
        break;
      }
      // A unique beginning is enough: "--com" finds compressed, while "--co" also fits
      // connect-timeout and is reported as ambiguous.
      if (known.longName.starts_with(name)) candidates.push_back(&known);
    }
    if (!match && candidates.size() == 1) match = candidates.front();
    if (!match && candidates.size() > 1) {
      std::string error = "option '--" + std::string(name) + "' is ambiguous; possibilities:";
      for (const KnownOption* known : candidates)
        error += " '--" + std::string(known->longName) + "'";
      fail(std::move(error));
      return false;
    }
    if (!match) {
      fail("unrecognized option " + quoted(arg));
      return false;
    }
    const std::string full = "--" + std::string(match->longName);
    if (match->valueName.empty()) {
      // The test is for the '=' and not for a value, so "--silent=" is refused too.
      if (equals != std::string_view::npos)
        fail("option '" + full + "' doesn't allow an argument");
      else
        apply(*match, {});
      return false;
    }
    if (equals != std::string_view::npos) {
      // The split is at the first '=', so a file name given to --cacert may contain further ones.
      apply(*match, body.substr(equals + 1));
      return false;
    }
    if (!next) {
      fail("option '" + full + "' requires an argument");
      return false;
    }
    // The next argument is taken as it stands, even with a leading dash: "--cacert -s" names a
    // file "-s". Returning true makes the caller skip it, or it would be parsed a second time.
    apply(*match, *next);
    return true;
  }

  // "-abc": each letter an option; a letter that takes a value takes the rest
  // of the argument, or else the next one. Returns whether `next` was taken.
  bool shortOptions(std::string_view arg, const std::string_view* next) {
    // done() is tested for each letter, so a letter that ends the parse leaves the rest of the
    // group unread.
    for (size_t i = 1; i < arg.size() && !done(); ++i) {
      const KnownOption* match = nullptr;
      for (const KnownOption& known : kOptions)
        if (known.shortName != 0 && known.shortName == arg[i]) match = &known;
      if (!match) {
        fail("invalid option -- '" + std::string(1, arg[i]) + "'");
        return false;
      }
      if (match->valueName.empty()) {
        apply(*match, {});
        continue;
      }
      if (i + 1 < arg.size()) {
        apply(*match, arg.substr(i + 1));
        return false;
      }
      if (!next) {
        fail("option requires an argument -- '" + std::string(1, arg[i]) + "'");
        return false;
      }
      apply(*match, *next);
      return true;
    }
    return false;
  }
};

}  // namespace

// Converts decimal seconds to whole milliseconds, rounding up and capping at kMaxLimitMs;
// malformed text gives nullopt. "2.5" becomes 2 * 1000 + 5 * 100 = 2500. Either side of the point
// may be missing, so ".5" is 500 and "5." is 5000, but "" and "." are refused.
std::optional<int64_t> parseSeconds(std::string_view text) {
  size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  auto allDigits = [](std::string_view digits) {
    for (char c : digits)
      if (c < '0' || c > '9') return false;
    return true;
  };
  // Checked in full before any arithmetic, so a huge number with a stray letter is refused and not
  // capped. A sign fails here, and so does a second point, which ends up in the fraction.
  if (!allDigits(whole) || !allDigits(fraction)) return std::nullopt;
  int64_t seconds = 0;
  for (char c : whole) {
    seconds = seconds * 10 + (c - '0');
    // Testing after each digit keeps the arithmetic in range: seconds is at most 3155760000 before
    // the next multiplication by ten, far from overflowing int64_t even when multiplied by 1000.
    if (seconds * 1000 > kMaxLimitMs) return kMaxLimitMs;
  }
  int64_t ms = seconds * 1000;
  int64_t scale = 100;
  bool rest = false;  // a non-zero digit below the millisecond
  for (char c : fraction) {
    // The scale runs 100, 10, 1 and then 0; from the fourth digit on, digits only decide whether
    // to round up.
    if (scale > 0) {
      ms += (c - '0') * scale;
      scale /= 10;
    } else if (c != '0') {
      rest = true;
    }
  }
  // Rounding up keeps a tiny limit a limit: "0.0001" becomes 1 ms, where 0 would mean none.
  if (rest) ++ms;
  // The fraction can still push a whole part that equals the maximum over it.
  return std::min(ms, kMaxLimitMs);
}

CommandLine parseCommandLine(std::span<const std::string_view> args) {
  Parser parser;
  std::vector<std::string_view> operands;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size() && !parser.done(); ++i) {
    std::string_view arg = args[i];
    // Null for the last argument, which is how the option readers know that a required value is
    // missing.
    const std::string_view* next = i + 1 < args.size() ? &args[i + 1] : nullptr;
    // Operands and options may be mixed in any order until "--". A lone "-" counts as an operand.
    if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
      operands.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg.starts_with("--")) {
      if (parser.longOption(arg, next)) ++i;
    } else {
      if (parser.shortOptions(arg, next)) ++i;
    }
  }
  CommandLine& result = parser.result;
  // Comes before the operand count, so "a b --help" prints the help instead of complaining about
  // b.
  if (parser.done()) return result;
  if (operands.size() > 1) {
    parser.fail("extra operand " + quoted(operands[1]));
    return result;
  }
  if (!operands.empty()) result.options.url = std::string(operands.front());
  return result;
}

// The views borrow the argument strings, which must stay alive during the call; the result holds
// its own strings. A null pointer must not be among args, so argv's terminating null has to be
// left out.
CommandLine parseCommandLine(std::span<char* const> args) {
  std::vector<std::string_view> views(args.begin(), args.end());
  return parseCommandLine(std::span<const std::string_view>(views));
}

std::string helpText() {
  std::string text =
      "Usage: scrap [OPTIONS] [URL]\n"
      "Download a web page and print the links its built-in searches find.\n"
      "\n"
      "Without URL, scrap asks for one (\"URL:\") and reads it from standard input.\n"
      "It prints the prompt, the URL, its list of searches and each element found,\n"
      "as markup, on standard output; failures go to standard error.\n"
      "\n"
      "Options:\n";
  for (const KnownOption& known : kOptions) {
    // Both forms are six characters wide, so the long names line up with or without a short one.
    std::string names = known.shortName ? std::string("  -") + known.shortName + ", " : std::string("      ");
    names += "--" + std::string(known.longName);
    if (!known.valueName.empty()) names += " " + std::string(known.valueName);
    constexpr size_t kHelpColumn = 32;
    // Names that leave fewer than two blanks before the help column put their help on the next
    // line. "--connect-timeout SECONDS" takes 31 characters with its indent, and 31 + 2 exceeds
    // 32, so it wraps; "--max-time SECONDS" takes 24 and is padded.
    if (names.size() + 2 > kHelpColumn)
      names += "\n" + std::string(kHelpColumn, ' ');
    else
      names.resize(kHelpColumn, ' ');
    text += names + std::string(known.help) + "\n";
  }
  text +=
      "SECONDS may have a fraction (2.5); 0, the default, means no limit.\n"
      "\n"
      "Exit status: 0 when the page was reported, 1 on a failure, 2 on a usage error.\n"
      "The manual page: man scrap (docs/scrap.1 in the sources).\n";
  return text;
}

std::string versionText() {
  // SCRAP_VERSION has to be a string literal, since it is joined to its neighbours at compile
  // time.
  return "scrap " SCRAP_VERSION "\n";
}

std::string usageErrorText(std::string_view error) {
  return "scrap: " + std::string(error) +
         "\n"
         "Usage: scrap [OPTIONS] [URL]\n"
         "Try 'scrap --help' for more information.\n";
}

}  // namespace scrap
