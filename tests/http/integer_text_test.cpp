/*
 * Checks the parsing of signed 64-bit integers and of port numbers from text. Accepted texts are
 * compared by value, while rejected ones go through a helper that turns the raised error into its
 * message, so the exact wording is tested too.
 */
#include <gtest/gtest.h>

#include <optional>

#include "http/integer_text.hpp"

namespace scrap {
namespace {

// The message of the ValueError the call raises, or nothing.
template <class F>
std::optional<std::string> valueErrorOf(F call) {
  // Handlers are tried in order, so KeyError must come first to be told apart should it also be a
  // ValueError.
  try {
    call();
  } catch (const KeyError&) {
    return "unexpected KeyError";
  } catch (const ValueError& e) {
    return e.message();
  }
  // An empty optional equals no string, so a text accepted by mistake fails the comparison.
  return std::nullopt;
}

TEST(ParseInteger, ReadsSignsDigitsAndUnderscoresBetweenDigits) {
  // The magnitude of INT64_MIN is one more than INT64_MAX, so it cannot be read as a positive
  // int64_t and then negated.
  const std::pair<std::string, int64_t> cases[] = {
      {"0", 0},
      {"200", 200},
      {"+20", 20},
      {"-7", -7},
      {"-0", 0},
      {"007", 7},
      {"1_2", 12},
      {"1_000_000", 1000000},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-9_223_372_036_854_775_808", INT64_MIN},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(parseInteger(text), value) << text;
}

TEST(ParseInteger, RejectsTextThatIsNotWhollyAnInteger) {
  for (std::string text : {"", "+", "-", "abc", "20 ", " 20", "2x", "0x10", "1.5", "_1", "1_", "1__2", "+-1",
                           "--1", "1e3", "٣"}) {
    EXPECT_EQ(valueErrorOf([&] { parseInteger(text); }), "invalid integer: " + text) << text;
  }
}

TEST(ParseInteger, RejectsValuesBeyondSigned64Bits) {
  // The last text is 2 to the 64th, which would wrap to 0 in unchecked 64-bit arithmetic.
  for (std::string text :
       {"9223372036854775808", "-9223372036854775809", "99999999999999999999", "+18446744073709551616"}) {
    EXPECT_EQ(valueErrorOf([&] { parseInteger(text); }), "Parsed integer outside of valid range") << text;
  }
}

TEST(ParsePort, AcceptsTheSixteenBitRangeAndNamesAnyOtherPort) {
  EXPECT_EQ(parsePort("0"), 0);
  EXPECT_EQ(parsePort("80"), 80);
  EXPECT_EQ(parsePort("08080"), 8080);  // leading zeros name the same port
  EXPECT_EQ(parsePort("65535"), 65535);
  // Digits alone: a sign or a separator is no port, whatever its value.
  for (std::string text :
       {"65536", "70000", "-1", "-65536", "9223372036854775807", "+8080", "8_080", "+8_080", "-0"})
    EXPECT_EQ(valueErrorOf([&] { parsePort(text); }), "invalid port: " + text) << text;
  // Text that is no integer, or overflows 64 bits, keeps the integer parser's message instead of
  // "invalid port".
  EXPECT_EQ(valueErrorOf([] { parsePort("80a"); }), "invalid integer: 80a");
  EXPECT_EQ(valueErrorOf([] { parsePort(""); }), "invalid integer: ");
  EXPECT_EQ(valueErrorOf([] { parsePort("99999999999999999999"); }), "Parsed integer outside of valid range");
}

}  // namespace
}  // namespace scrap
