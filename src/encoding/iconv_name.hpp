// The name the system's iconv gives each of the web's encodings. Where the
// web's encoding is a superset of the standard one of the same name, it is
// the superset: Shift_JIS is Windows code page 932, EUC-KR is 949, GBK is
// read as gb18030, Big5 includes the Hong Kong additions.
//
//   iconv_open("UTF-8", iconvName(Encoding::shiftJis));  // "CP932"
#pragma once

#include "encoding/labels.hpp"

namespace scrap {

// Null for the encodings that iconv is not used for: UTF-8, replacement and
// x-user-defined.
const char* iconvName(Encoding encoding);

}  // namespace scrap
