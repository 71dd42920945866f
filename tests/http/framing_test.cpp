// The framing a response's headers announce: which lists of codings and of
// lengths are read, and which leave the body's end unclear and fail.
#include "http/framing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/failures.hpp"

namespace scrap {
namespace {

using test::failureOf;

// One row of the table. The header lines are a vector of pairs rather than a map, so a row can
// repeat a name, vary its case and fix the order in which the lines arrive.
struct FramingCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> lines;  // header lines, in order
  std::string expected;  // "chunks", "chunks, then close", "length N", "to the end", or the failure
};

// Flattens a framing into one string, so that a successful result and a failure message can be
// compared with the same expected text. A length of 5 with closeAfter unset gives "length 5".
std::string describe(const BodyFraming& framing) {
  switch (framing.kind) {
    case BodyFraming::Kind::chunks:
      return framing.closeAfter ? "chunks, then close" : "chunks";
    case BodyFraming::Kind::length:
      return "length " + std::to_string(framing.length) + (framing.closeAfter ? ", then close" : "");
    // closeAfter is not shown here: a body that runs to the end uses up the connection, so there
    // is nothing to add.
    case BodyFraming::Kind::toEnd:
      return "to the end";
  }
  // Reached only by a kind outside the three cases. No row expects "?", so such a value fails the
  // test.
  return "?";
}

// Lengths are compared as numbers, not as text: "+5, 05" agrees on 5, while "+5,05, 5_0" reads as
// 5, 5 and 50 and conflicts. An empty line counts for nothing, but an empty element in a line with
// other text, as in "5,", is an error. Invalid integers are reported with the whole line, negative
// ones with just their element.
TEST(BodyFraming, CodingsAndLengthsAreReadAsListsOverAllTheirLines) {
  const std::string unsupported = "ProtocolError: unsupported transfer coding";
  const std::string conflicting = "ProtocolError: conflicting Content-Length values";
  // Rows that pair chunked with a length put the two in either order, and one has the unreadable
  // length "x". Chunks are expected each time, so the length must not raise an error there.
  const FramingCase cases[] = {
      {"nothing", {}, "to the end"},
      {"chunked", {{"Transfer-Encoding", "chunked"}}, "chunks"},
      {"chunked in any case", {{"transfer-encoding", "ChUnKeD"}}, "chunks"},
      {"chunked in a list with empty elements", {{"Transfer-Encoding", " , chunked ,"}}, "chunks"},
      {"chunked and an empty line", {{"Transfer-Encoding", ""}, {"Transfer-Encoding", "chunked"}}, "chunks"},
      {"an empty coding says nothing", {{"Transfer-Encoding", ""}, {"Content-Length", "3"}}, "length 3"},
      {"gzip, chunked", {{"Transfer-Encoding", "gzip, chunked"}}, unsupported},
      {"chunked, gzip", {{"Transfer-Encoding", "chunked,gzip"}}, unsupported},
      {"gzip then chunked on two lines",
       {{"Transfer-Encoding", "gzip"}, {"Transfer-Encoding", "chunked"}},
       unsupported},
      {"chunked twice", {{"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "chunked"}}, unsupported},
      {"deflate", {{"Transfer-Encoding", "deflate"}}, unsupported},
      {"identity", {{"Transfer-Encoding", "identity"}}, unsupported},
      {"chunked with a parameter", {{"Transfer-Encoding", "chunked;x=1"}}, unsupported},
      {"a coding with a length", {{"Transfer-Encoding", "gzip"}, {"Content-Length", "5"}}, unsupported},
      // RFC 9112 section 6.3: the chunks win, and the connection goes after them.
      {"chunked with a length",
       {{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}},
       "chunks, then close"},
      {"chunked with a bad length",
       {{"Transfer-Encoding", "chunked"}, {"Content-Length", "x"}},
       "chunks, then close"},
      {"a length", {{"Content-Length", "5"}}, "length 5"},
      {"a length of 0", {{"Content-Length", "0"}}, "length 0"},
      {"a sign and separators", {{"Content-Length", "+1_000"}}, "length 1000"},
      {"minus zero", {{"Content-Length", "-0"}}, "length 0"},
      {"the same length twice in a list", {{"Content-Length", "5, 5"}}, "length 5"},
      {"the same length on two lines", {{"Content-Length", "5"}, {"content-length", "5"}}, "length 5"},
      {"a list whose third number differs", {{"Content-Length", "+5,05, 5_0"}}, conflicting},
      {"the same number, a sign apart", {{"Content-Length", "+5, 05"}}, "length 5"},
      {"an empty line beside a length", {{"Content-Length", ""}, {"Content-Length", "7"}}, "length 7"},
      {"an empty length alone", {{"Content-Length", ""}}, "to the end"},
      {"a negative length", {{"Content-Length", "-5"}}, "ProtocolError: negative Content-Length: -5"},
      {"a negative length after a good one",
       {{"Content-Length", "5, -5"}},
       "ProtocolError: negative Content-Length: -5"},
      {"two lengths in a list", {{"Content-Length", "5, 6"}}, conflicting},
      {"two lengths on two lines", {{"Content-Length", "6"}, {"Content-Length", "5"}}, conflicting},
      {"an empty element", {{"Content-Length", "5,"}}, "ValueError: invalid integer: 5,"},
      {"a bad element", {{"Content-Length", "5, x"}}, "ValueError: invalid integer: 5, x"},
      {"a bad line after a good one",
       {{"Content-Length", "5"}, {"Content-Length", "5 5"}},
       "ValueError: invalid integer: 5 5"},
      {"hexadecimal", {{"Content-Length", "0x10"}}, "ValueError: invalid integer: 0x10"},
      {"beyond 64 bits",
       {{"Content-Length", "9223372036854775808"}},
       "ValueError: Parsed integer outside of valid range"},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh table for each row keeps lines from leaking into the next. The false argument
    // selects lower-case names, under which "Content-Length" and "content-length" gather their
    // values together.
    HttpHeaders headers = newHttpHeaders(false);
    // Uses add, not set: set would replace the earlier value, and the rows with repeated lines
    // would no longer test anything.
    for (const auto& [name, value] : c.lines)
      headers.add(name, value);
    std::string got;
    // If bodyFraming throws, the assignment never happens and got stays empty; the failure text
    // then carries the result.
    std::string failure = failureOf([&] { got = describe(bodyFraming(headers)); });
    EXPECT_EQ(failure.empty() ? got : failure, c.expected);
  }
}

}  // namespace
}  // namespace scrap
