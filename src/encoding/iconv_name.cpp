// The names iconv knows the web's encodings by.
#include "encoding/iconv_name.hpp"

namespace scrap {

// Maps each encoding to the character set name that Decoder's openConverter hands to iconv_open as
// the source, with UTF-8 as the target. It is a pure switch with no state, and the strings are
// literals, so callers never free them.
const char* iconvName(Encoding encoding) {
  switch (encoding) {
    case Encoding::ibm866:
      return "IBM866";
    case Encoding::iso8859_2:
      return "ISO-8859-2";
    case Encoding::iso8859_3:
      return "ISO-8859-3";
    case Encoding::iso8859_4:
      return "ISO-8859-4";
    case Encoding::iso8859_5:
      return "ISO-8859-5";
    case Encoding::iso8859_6:
      return "ISO-8859-6";
    case Encoding::iso8859_7:
      return "ISO-8859-7";
    case Encoding::iso8859_8:
    // The two differ in the direction their text is stored in, not in what a byte means, so one
    // table serves both.
    case Encoding::iso8859_8i:
      return "ISO-8859-8";
    case Encoding::iso8859_10:
      return "ISO-8859-10";
    case Encoding::iso8859_13:
      return "ISO-8859-13";
    case Encoding::iso8859_14:
      return "ISO-8859-14";
    case Encoding::iso8859_15:
      return "ISO-8859-15";
    case Encoding::iso8859_16:
      return "ISO-8859-16";
    case Encoding::koi8r:
      return "KOI8-R";
    case Encoding::koi8u:
      return "KOI8-RU";
    case Encoding::macintosh:
      return "MACINTOSH";
    case Encoding::windows874:
      return "WINDOWS-874";
    case Encoding::windows1250:
      return "CP1250";
    case Encoding::windows1251:
      return "CP1251";
    case Encoding::windows1252:
      return "CP1252";
    case Encoding::windows1253:
      return "CP1253";
    case Encoding::windows1254:
      return "CP1254";
    case Encoding::windows1255:
      return "CP1255";
    case Encoding::windows1256:
      return "CP1256";
    case Encoding::windows1257:
      return "CP1257";
    case Encoding::windows1258:
      return "CP1258";
    case Encoding::xMacCyrillic:
      return "MAC-CYRILLIC";
    case Encoding::gbk:
    // Sharing the converter means text labelled gbk may also hold the four-byte sequences of
    // gb18030.
    case Encoding::gb18030:
      return "GB18030";
    case Encoding::big5:
      return "BIG5-HKSCS";
    case Encoding::eucJp:
      return "EUC-JP";
    case Encoding::iso2022Jp:
      return "ISO-2022-JP";
    case Encoding::shiftJis:
      return "CP932";
    case Encoding::eucKr:
      return "CP949";
    case Encoding::utf16be:
      return "UTF-16BE";
    case Encoding::utf16le:
      return "UTF-16LE";
    // Decoder's constructor picks its own kinds for these three before it would open a converter,
    // so the null never reaches iconv_open from there.
    case Encoding::utf8:
    case Encoding::replacement:
    case Encoding::xUserDefined:
      break;
  }
  // With no default above, a compiler that checks enum switches can point out an enumerator left
  // without a name.
  return nullptr;
}

}  // namespace scrap
