// The decoders: valid text of each family, every kind of invalid UTF-8, bytes
// that are no character in a legacy encoding, and each case fed whole, a byte
// at a time and split at every point, which must all give the same text.
#include "encoding/decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "encoding/page_decoder.hpp"

namespace scrap {
namespace {

using namespace std::string_literals;

constexpr std::string_view kFFFD = "\xEF\xBF\xBD";

std::string decodeSplit(Encoding encoding, std::string_view bytes, size_t split) {
  Decoder decoder(encoding);
  std::string text;
  decoder.decode(bytes.substr(0, split), text);
  decoder.decode(bytes.substr(split), text);
  decoder.finish(text);
  return text;
}

std::string decodeByteByByte(Encoding encoding, std::string_view bytes) {
  Decoder decoder(encoding);
  std::string text;
  for (char byte : bytes)
    decoder.decode(std::string_view(&byte, 1), text);
  decoder.finish(text);
  return text;
}

struct Case {
  Encoding encoding;
  std::string bytes;
  std::string text;
};

void expectEverySplit(const Case& c) {
  for (size_t split = 0; split <= c.bytes.size(); ++split)
    EXPECT_EQ(decodeSplit(c.encoding, c.bytes, split), c.text)
        << encodingName(c.encoding) << " split at " << split << " of " << testing::PrintToString(c.bytes);
  EXPECT_EQ(decodeByteByByte(c.encoding, c.bytes), c.text) << encodingName(c.encoding) << " byte by byte";
}

TEST(Decoder, Utf8KeepsValidTextAndReplacesEachBrokenSequenceOnce) {
  const Case cases[] = {
      {Encoding::utf8, "", ""},
      {Encoding::utf8, "plain <a href=x>", "plain <a href=x>"},
      {Encoding::utf8, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // A byte that starts nothing, alone and in a run.
      {Encoding::utf8, "a\x80z", "a"s + std::string(kFFFD) + "z"},
      {Encoding::utf8, "\xFF\xFE", std::string(kFFFD) + std::string(kFFFD)},
      {Encoding::utf8, "\xC0\xAF", std::string(kFFFD) + std::string(kFFFD)},  // overlong "/"
      // The valid start of a sequence is one U+FFFD; the byte that broke it is read again.
      {Encoding::utf8, "\xE2\x82z", std::string(kFFFD) + "z"},
      {Encoding::utf8, "\xF0\x9F\x98<", std::string(kFFFD) + "<"},
      {Encoding::utf8, "\xE2\xE2\x82\xAC", std::string(kFFFD) + "\xE2\x82\xAC"},
      // Surrogates and code points past U+10FFFF are no characters.
      {Encoding::utf8, "\xED\xA0\x80", std::string(kFFFD) + std::string(kFFFD) + std::string(kFFFD)},
      {Encoding::utf8, "\xF4\x90\x80\x80",
       std::string(kFFFD) + std::string(kFFFD) + std::string(kFFFD) + std::string(kFFFD)},
      {Encoding::utf8, "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      // Cut by the end of the text.
      {Encoding::utf8, "ok\xE2\x82", "ok"s + std::string(kFFFD)},
      {Encoding::utf8, "a\0b"s, "a\0b"s},
      // Long ASCII runs around a character, past the 8-byte steps.
      {Encoding::utf8,
       "0123456789abcdef\xC3\xA9"
       "0123456789",
       "0123456789abcdef\xC3\xA9"
       "0123456789"},
  };
  for (const Case& c : cases)
    expectEverySplit(c);
}

TEST(Decoder, LegacyEncodingsReadAsBrowsersReadThem) {
  const Case cases[] = {
      // windows-1252, also for pages labelled latin1: 0x80 is the euro sign,
      // and the five bytes without a character are C1 controls.
      {Encoding::windows1252, "caf\xE9 \x80 \x93q\x94", "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
      {Encoding::windows1252, "\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {Encoding::iso8859_2, "\xB1\xE6", "\xC4\x85\xC4\x87"},              // ą ć
      {Encoding::iso8859_5, "\xD0\xB8\xE0", "\xD0\xB0\xD0\x98\xD1\x80"},  // а И р
      {Encoding::iso8859_15, "\xA4", "\xE2\x82\xAC"},                     // €
      {Encoding::iso8859_3, "\xA5", std::string(kFFFD)},                  // no character there
      {Encoding::koi8r, "\xC1\xC2", "\xD0\xB0\xD0\xB1"},                  // а б
      // Multi-byte: a character split anywhere is completed by the next piece.
      {Encoding::shiftJis, "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},  // 日本
      {Encoding::eucJp, "\xC6\xFC\xCB\xDC", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {Encoding::iso2022Jp, "\x1B$BF|K\\\x1B(B!", "\xE6\x97\xA5\xE6\x9C\xAC!"},
      {Encoding::eucKr, "\xC7\xD1\xB1\xB9", "\xED\x95\x9C\xEA\xB5\xAD"},  // 한국
      {Encoding::gbk, "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},    // 中文
      {Encoding::gb18030, "\x81\x30\x81\x30", "\xC2\x80"},                // a four-byte form
      {Encoding::big5, "\xA4\xA4\xA4\xE5", "\xE4\xB8\xAD\xE6\x96\x87"},
      {Encoding::utf16le, "a\0<\0"s, "a<"},
      {Encoding::utf16be, "\0a\xD8\x3D\xDE\x00"s, "a\xF0\x9F\x98\x80"},
      // Bytes that are no character: one U+FFFD each, the text goes on.
      {Encoding::shiftJis,
       "\xA0"
       "a",
       std::string(kFFFD) + "a"},
      {Encoding::eucJp,
       "\xC6"
       "a",
       std::string(kFFFD) + "a"},
      {Encoding::utf16le,
       "\0\xD8"
       "a\0"s,
       std::string(kFFFD) + "a"},                                  // a lone surrogate
      {Encoding::utf16le, "a\0b"s, "a"s + std::string(kFFFD)},     // half a code unit at the end
      {Encoding::shiftJis, "ok\x93", "ok"s + std::string(kFFFD)},  // cut at the end
      // x-user-defined maps the high half to a private-use block; the
      // replacement encoding reads any text as one U+FFFD.
      {Encoding::xUserDefined, "a\x80\xFF", "a\xEF\x9E\x80\xEF\x9F\xBF"},
      {Encoding::replacement, "<a href=x>", std::string(kFFFD)},
      {Encoding::replacement, "", ""},
  };
  for (const Case& c : cases)
    expectEverySplit(c);
}

TEST(Decoder, EverySingleByteEncodingGivesValidTextForEveryByte) {
  std::string everyByte;
  for (int byte = 0; byte < 256; ++byte)
    everyByte += static_cast<char>(byte);
  for (auto e = static_cast<int>(Encoding::ibm866); e <= static_cast<int>(Encoding::xMacCyrillic); ++e) {
    auto encoding = static_cast<Encoding>(e);
    std::string text = decodeSplit(encoding, everyByte, 0);
    EXPECT_EQ(text.substr(0, 128), everyByte.substr(0, 128)) << encodingName(encoding);
    // Read back as UTF-8, the text is unchanged: it is valid.
    EXPECT_EQ(decodeSplit(Encoding::utf8, text, 0), text) << encodingName(encoding);
  }
}

TEST(PageDecoder, HoldsTheHeadUntilTheEncodingIsKnown) {
  struct PageCase {
    std::string contentType;
    std::string page;
    Encoding encoding;
    std::string text;
  };
  const std::string meta = "<meta charset=windows-1251>";
  const PageCase cases[] = {
      {"", "caf\xC3\xA9", Encoding::utf8, "caf\xC3\xA9"},
      {"", "\xEF\xBB\xBFhi", Encoding::utf8, "hi"},  // the mark is not text
      {"", "\xFF\xFEh\0i\0"s, Encoding::utf16le, "hi"},
      {"text/html; charset=latin1", "caf\xE9", Encoding::windows1252, "caf\xC3\xA9"},
      // The mark wins over the header, the header over the page.
      {"text/html; charset=latin1", "\xEF\xBB\xBF\xC3\xA9", Encoding::utf8, "\xC3\xA9"},
      {"text/html; charset=koi8-r", meta + "\xC1", Encoding::koi8r, meta + "\xD0\xB0"},
      {"", meta + "\xE0", Encoding::windows1251, meta + "\xD0\xB0"},
      // Past the first 1024 bytes a <meta> is text like any other.
      {"", std::string(1024, ' ') + meta + "\xE0", Encoding::utf8,
       std::string(1024, ' ') + meta + std::string(kFFFD)},
  };
  for (const PageCase& c : cases) {
    for (size_t split : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, c.page.size() / 2, c.page.size()}) {
      PageDecoder page(c.contentType);
      std::string text;
      page.feed(std::string_view(c.page).substr(0, split), text);
      page.feed(std::string_view(c.page).substr(split), text);
      page.finish(text);
      EXPECT_EQ(text, c.text) << testing::PrintToString(c.page) << " split at " << split;
      EXPECT_EQ(page.encoding(), c.encoding) << testing::PrintToString(c.page);
    }
  }
}

TEST(PageDecoder, DecidesEarlyWhenTheMarkOrTheHeaderSays) {
  PageDecoder declared("text/html;charset=utf-8");
  std::string text;
  declared.feed("abc", text);
  EXPECT_EQ(text, "abc");
  PageDecoder undecided("");
  undecided.feed("abc", text);
  EXPECT_EQ(text, "abc");  // held for the <meta> search
  EXPECT_EQ(undecided.encoding(), std::nullopt);
}

}  // namespace
}  // namespace scrap
