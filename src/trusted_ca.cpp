// A TLS context that trusts only the certificates of the PEM file named with --cacert.
#include "trusted_ca.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "runtime/frames.hpp"

namespace scrap {
namespace {

[[noreturn]] void raiseUnusable(std::string_view caFile, std::string_view reason) {
  raise(IOError("Cannot use the CA file '" + std::string(caFile) + "' (--cacert): " + std::string(reason)));
}

// The TLS library says only that loading failed; what the system can tell
// (a missing file, a directory, no permission) is said first, in its words.
void checkReadable(std::string_view caFile) {
  std::string path(caFile);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) raiseUnusable(caFile, osErrorMsg(errno));
  struct stat info;
  int code = fstat(fd, &info) == 0 ? (S_ISDIR(info.st_mode) ? EISDIR : 0) : errno;
  close(fd);
  if (code != 0) raiseUnusable(caFile, osErrorMsg(code));
}

}  // namespace

SslContext newContextTrusting(std::string_view caFile, CallSite site) {
  SCRAP_FRAME("newContextTrusting", site);
  checkReadable(caFile);
  try {
    return newContext(SslProtVersion::protSSLv23, SslCVerifyMode::CVerifyPeer, {}, {}, kDefaultCipherList, {},
                      caFile, kDefaultCipherSuites);
  } catch (const IOError&) {
    // Readable, so what failed is its content.
    raiseUnusable(caFile, "no certificate in it could be loaded");
  }
}

}  // namespace scrap
