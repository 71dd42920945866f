// JSON text for the link records: strings escaped so that every record is
// one line of valid JSON in valid UTF-8, whatever the page held.
//
//   std::string line;
//   appendJsonString(line, "say \"hi\"\n");  // "say \"hi\"\n" with the quotes and escapes
#pragma once

#include <string>
#include <string_view>

namespace scrap::links {

// Appends the text as a JSON string, quotes included. Quote, backslash,
// every control character (U+0000-U+001F and U+007F) and the line and
// paragraph separators U+2028 and U+2029 (line ends to JavaScript) are
// escaped; a byte sequence that is not UTF-8 is written as U+FFFD.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace scrap::links
