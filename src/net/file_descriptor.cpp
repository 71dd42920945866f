// Closing an owned descriptor exactly once.
#include "net/file_descriptor.hpp"

#include <unistd.h>

namespace scrap {

void FileDescriptor::reset() {
  if (fd_ != osInvalidSocket) ::close(fd_);
  fd_ = osInvalidSocket;
}

}  // namespace scrap
