// Compressed bytes for tests of content decoding: the gzip, zlib and raw
// deflate forms of a text, made with the system's zlib.
//
//   std::string body = test::compress(page, test::Wrapper::gzip);
#pragma once

#include <string>
#include <string_view>

namespace scrap::test {

enum class Wrapper { gzip, zlib, raw };

// `data` deflated at the highest level in the wrapper's format.
std::string compress(std::string_view data, Wrapper wrapper);

}  // namespace scrap::test
