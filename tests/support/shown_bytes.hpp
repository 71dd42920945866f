// Bytes as a test shows them: printable ASCII as itself, LF, CR and TAB as
// \n, \r and \t, every other byte as \xHH, so a mismatch in an invisible
// byte is visible in the message.
#pragma once

#include <string>
#include <string_view>

namespace scrap::test {

std::string shownBytes(std::string_view bytes);

}  // namespace scrap::test
