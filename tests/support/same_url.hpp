// Comparing two parsed URLs part by part, flags included, so that equal URLs
// have equal offsets too.
#pragma once

#include <string>

#include "url/url.hpp"

namespace scrap::test {

// The first part in which the two URLs differ, or an empty string.
inline std::string urlDifference(const url::Url& a, const url::Url& b) {
  struct Part {
    const char* name;
    std::string_view a, b;
  };
  const Part parts[] = {{"href", a.href(), b.href()},
                        {"protocol", a.protocol(), b.protocol()},
                        {"username", a.username(), b.username()},
                        {"password", a.password(), b.password()},
                        {"host", a.host(), b.host()},
                        {"hostname", a.hostname(), b.hostname()},
                        {"port", a.port(), b.port()},
                        {"pathname", a.pathname(), b.pathname()},
                        {"query", a.query(), b.query()},
                        {"fragment", a.fragment(), b.fragment()}};
  for (const Part& part : parts)
    if (part.a != part.b)
      return std::string(part.name) + ": <" + std::string(part.a) + "> against <" + std::string(part.b) + ">";
  if (a.portNumber() != b.portNumber()) return "port number";
  if (a.hostKind() != b.hostKind()) return "host kind";
  if (a.hasQuery() != b.hasQuery()) return "query present";
  if (a.hasFragment() != b.hasFragment()) return "fragment present";
  if (a.hasOpaquePath() != b.hasOpaquePath()) return "opaque path";
  if (a.isSpecial() != b.isSpecial()) return "special";
  return {};
}

}  // namespace scrap::test
