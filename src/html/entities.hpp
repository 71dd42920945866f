// Character references: the UTF-8 encoder and the named-reference table.
//
// `toUTF8` encodes any non-negative 32-bit code point, with the old five- and
// six-byte forms above U+1FFFFF and no check against the Unicode range (a
// surrogate encodes like any other value); a negative one encodes to nothing.
// The named table holds the HTML character reference names that stand for a
// single code point, without their semicolon, compared case-sensitively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace scrap {

// The largest UTF-8 form `toUTF8` makes.
inline constexpr size_t kMaxUtf8Length = 6;

// Writes the UTF-8 bytes of `cp` to `out` and returns their number (0 to 6).
size_t encodeUtf8(int32_t cp, char out[kMaxUtf8Length]);

// Appends the UTF-8 bytes of `cp` to `out`.
void addUtf8(std::string& out, int32_t cp);

// The UTF-8 bytes of `cp`.
std::string toUTF8(int32_t cp);

// The code point of the named reference `name` (no ampersand, no semicolon),
// or 0 when the table has no entry with exactly that name.
int32_t entityToRune(std::string_view name);

// The UTF-8 text of the named reference `name`, empty when there is none. The
// view points into the constant table and stays valid for the whole run.
std::string_view entityToUtf8(std::string_view name);

}  // namespace scrap
