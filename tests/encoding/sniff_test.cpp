// The encoding decision: the label table, the Content-Type charset, and the
// <meta> prescan with what it must not be fooled by.
#include "encoding/sniff.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace scrap {
namespace {

std::string nameOf(std::optional<Encoding> encoding) {
  return encoding ? std::string(encodingName(*encoding)) : "none";
}

TEST(EncodingLabels, NameTheEncodingsBrowsersMeanByThem) {
  const std::pair<std::string, std::string> cases[] = {
      {"utf-8", "UTF-8"},
      {"UTF8", "UTF-8"},
      {" \tutf-8\n", "UTF-8"},
      {"latin1", "windows-1252"},
      {"ISO-8859-1", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"ascii", "windows-1252"},
      {"iso-8859-9", "windows-1254"},
      {"iso-8859-11", "windows-874"},
      {"sjis", "Shift_JIS"},
      {"windows-31j", "Shift_JIS"},
      {"x-euc-jp", "EUC-JP"},
      {"gb2312", "GBK"},
      {"gb18030", "gb18030"},
      {"big5-hkscs", "Big5"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"iso-2022-kr", "replacement"},
      {"utf-16", "UTF-16LE"},
      {"koi8-ru", "KOI8-U"},
      {"iso-8859-8-i", "ISO-8859-8-I"},
      {"x-user-defined", "x-user-defined"},
      {"utf-7", "none"},
      {"", "none"},
      {"utf 8", "none"},
      {"iso-8859-1x", "none"},
      {"\xC3\xA9", "none"},
  };
  for (const auto& [label, name] : cases)
    EXPECT_EQ(nameOf(encodingForLabel(label)), name) << testing::PrintToString(label);
}

TEST(EncodingChoice, TheContentTypeCharsetParameter) {
  const std::pair<std::string, std::string> cases[] = {
      {"text/html; charset=ISO-8859-2", "ISO-8859-2"},
      {"text/html;charset=\"shift_jis\"", "Shift_JIS"},
      {"text/html; foo=bar; CHARSET = x ; charset=koi8-r", "KOI8-R"},  // "charset " is not "charset"
      {"text/html; charset=koi8-r; charset=latin1", "KOI8-R"},         // the first one counts
      {"text/html; charset=\"ut\\f-8\"", "UTF-8"},
      {"text/html", "none"},
      {"text/html; charset=", "none"},
      {"text/html; charset=bogus", "none"},
      {"", "none"},
  };
  for (const auto& [value, name] : cases)
    EXPECT_EQ(nameOf(contentTypeCharset(value)), name) << value;
}

TEST(EncodingChoice, TheMetaPrescan) {
  const std::pair<std::string, std::string> cases[] = {
      {"<meta charset=koi8-r>", "KOI8-R"},
      {"<META CHARSET='Shift_JIS'>", "Shift_JIS"},
      {"<!doctype html><html><head><meta charset=\"windows-1251\"/>", "windows-1251"},
      {"<meta http-equiv=Content-Type content=\"text/html; charset=euc-jp\">", "EUC-JP"},
      {"<meta content='text/html; charset=\"big5\"' http-equiv='content-type'>", "Big5"},
      // Without the pragma a content attribute says nothing.
      {"<meta content=\"text/html; charset=euc-jp\">", "none"},
      // A UTF-16 label cannot be right for a page read this far.
      {"<meta charset=utf-16le>", "UTF-8"},
      {"<meta charset=x-user-defined>", "windows-1252"},
      // The first attribute of a name counts; charset wins over content.
      {"<meta charset=koi8-r charset=latin1>", "KOI8-R"},
      {"<meta http-equiv=content-type content='charset=latin1' charset=koi8-r>", "KOI8-R"},
      // Text inside comments and attribute values is not markup.
      {"<!-- <meta charset=koi8-r> --><meta charset=latin2>", "ISO-8859-2"},
      {"<!--><meta charset=koi8-r>", "KOI8-R"},
      {"<div title='<meta charset=koi8-r>'><meta charset=latin2>", "ISO-8859-2"},
      {"<metadata charset=koi8-r>", "none"},
      {"<meta/charset=koi8-r>", "KOI8-R"},
      // An unknown label is passed over for a later <meta>.
      {"<meta charset=bogus><meta charset=koi8-r>", "KOI8-R"},
      // Cut off by the end of the bytes searched.
      {"<meta charset=koi8-r", "none"},
      {"<!-- <meta charset=koi8-r>", "none"},
      {"", "none"},
  };
  for (const auto& [page, name] : cases)
    EXPECT_EQ(nameOf(prescanMeta(page)), name) << page;
}

TEST(EncodingChoice, CharsetInsideAMetaContentValue) {
  const std::pair<std::string, std::string> cases[] = {
      {"text/html; charset=koi8-r", "KOI8-R"},
      {"charset = 'latin1'", "windows-1252"},
      {"CHARSET=big5;x", "Big5"},
      {"charsetx; charset=big5", "Big5"},
      {"charset='big5", "none"},
      {"charset=", "none"},
      {"text/html", "none"},
  };
  for (const auto& [content, name] : cases)
    EXPECT_EQ(nameOf(charsetInMetaContent(content)), name) << content;
}

}  // namespace
}  // namespace scrap
