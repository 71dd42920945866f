// What the program prints after its echo line for a page it downloaded: the
// search list and the search report, made in-process from the same page text
// by the same reader and search, for end-to-end tests to compare with.
#pragma once

#include <string>

namespace scrap::test {

std::string expectedReport(std::string page);

}  // namespace scrap::test
