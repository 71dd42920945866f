// The HTTP layer's failure: a ProtocolError with the frame of its raise.
#include "http/http_error.hpp"

#include "runtime/frames.hpp"

namespace scrap {

void httpError(std::string message, CallSite site) {
  SCRAP_FRAME("httpError", site);
  raise(ProtocolError(std::move(message)));
}

}  // namespace scrap
