// The one way the HTTP layer reports a malformed or unexpected exchange.
#pragma once

#include <string>

#include "runtime/errors.hpp"

namespace scrap {

// Raises ProtocolError with the message.
[[noreturn]] void httpError(std::string message, CallSite site = {});

}  // namespace scrap
