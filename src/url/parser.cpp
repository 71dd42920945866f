// The URL parser: one pass over the input through the standard's states.
#include "url/url.hpp"

namespace scrap::url {

Failure parseInto(Url&, std::string_view, const Url*) {
  return Failure::invalid;
}

}  // namespace scrap::url
