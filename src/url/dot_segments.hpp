// Path segments that mean "this folder" and "the folder above": "." and "..",
// with either dot also written "%2e" or "%2E".
#pragma once

#include <string_view>

namespace scrap::url {

inline bool isSingleDot(std::string_view segment) {
  return segment == "." || (segment.size() == 3 && segment[0] == '%' && segment[1] == '2' &&
                            (segment[2] == 'e' || segment[2] == 'E'));
}

inline bool isDoubleDot(std::string_view segment) {
  switch (segment.size()) {
    case 2:
      return segment == "..";
    case 4:
      return (segment[0] == '.' && isSingleDot(segment.substr(1))) ||
             (segment[3] == '.' && isSingleDot(segment.substr(0, 3)));
    case 6:
      return isSingleDot(segment.substr(0, 3)) && isSingleDot(segment.substr(3));
    default:
      return false;
  }
}

}  // namespace scrap::url
