// The error line of the unhandled-error report: one line whatever bytes the
// message quotes, and the place an error names.
#include "runtime/report.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace scrap {
namespace {

using namespace std::string_literals;

// The report's last line for an error with this message.
std::string errorLine(const Exception& e) {
  std::string report = unhandledReport(e);
  return report.substr(report.find("Error: "));
}

TEST(Report, AMessageTakesOneLineWhateverBytesItQuotes) {
  struct Case {
    const char* name;
    std::string message;
    std::string shown;
  } cases[] = {
      {"plain text", "404 Not Found", "404 Not Found"},
      // A peer's line end must not end the report's line and start one of its own.
      {"CR and LF", "Invalid chunk size: \r\n", "Invalid chunk size: \\r\\n"},
      {"a forged report line", "404 x\nError: unhandled exception: fine [HttpRequestError]",
       "404 x\\nError: unhandled exception: fine [HttpRequestError]"},
      {"terminal controls", "200 \x1b]0;title\x07\x1b[2J\x08", "200 \\x1B]0;title\\x07\\x1B[2J\\x08"},
      {"NUL, TAB and DEL", "a\0b\tc\x7f"s, "a\\x00b\\x09c\\x7F"},
      // C1 controls written in UTF-8 become their code point; other UTF-8 and
      // stray high bytes stay as they are.
      {"C1 controls",
       "x\xc2\x9b"
       "2J\xc2\x85y",
       "x\\x9B2J\\x85y"},
      {"UTF-8 and high bytes", "caf\xc3\xa9 \xc2\xa0 \xff\xc2", "caf\xc3\xa9 \xc2\xa0 \xff\xc2"},
      {"backslashes as they are", "a\\nb", "a\\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorLine(ProtocolError(c.message)),
              "Error: unhandled exception: " + c.shown + " [ProtocolError]\n");
  }
}

TEST(Report, AnOSErrorKeepsOnlyItsOwnLineBreakBeforeItsAdditionalInfo) {
  const std::string reset = strerror(ECONNRESET);
  EXPECT_EQ(errorLine(newOSError(ECONNRESET, "IO error has occurred in the BIO layer")),
            "Error: unhandled exception: " + reset +
                "\nAdditional info: IO error has occurred in the BIO layer [OSError]\n");
  // A line break inside the information is text like any other.
  EXPECT_EQ(errorLine(newOSError(ECONNRESET, "one\ntwo")),
            "Error: unhandled exception: " + reset + "\nAdditional info: one\\ntwo [OSError]\n");
  // Without a system text there is no break of its own.
  EXPECT_EQ(errorLine(newOSError(0, "x\ny")),
            "Error: unhandled exception: Additional info: x\\ny [OSError]\n");
  EXPECT_EQ(errorLine(OSError("a\nb", 5)), "Error: unhandled exception: a\\nb [OSError]\n");
  // A place added later leaves the break where it was.
  OSError placed = newOSError(ECONNREFUSED, "more");
  placed.addPlace("connecting to h port 1");
  EXPECT_EQ(errorLine(placed), "Error: unhandled exception: " + std::string(strerror(ECONNREFUSED)) +
                                   "\nAdditional info: more (connecting to h port 1) [OSError]\n");
}

TEST(Report, APlaceFollowsTheMessageInParentheses) {
  TimeoutError e("Call to 'recv' timed out.");
  e.addPlace("reading from host.test port 8080");
  EXPECT_EQ(e.message(), "Call to 'recv' timed out. (reading from host.test port 8080)");
  IOError empty("");
  empty.addPlace("p");
  EXPECT_EQ(empty.message(), " (p)");
}

}  // namespace
}  // namespace scrap
