// The TLS context of a run that trusts the certificates of one PEM file
// (--cacert) instead of those found in the system's trusted locations.
#pragma once

#include <string_view>

#include "net/tls/tls.hpp"
#include "runtime/errors.hpp"

namespace scrap {

// A context with the default settings whose trusted set is the file's
// certificates and nothing else. IOError "Cannot use the CA file 'FILE'
// (--cacert): REASON" when the file cannot be read (the system's text) or
// no certificate in it can be loaded.
SslContext newContextTrusting(std::string_view caFile, CallSite site = {});

}  // namespace scrap
