// The byte stream of a plain TCP connection: reads and writes go straight to
// the socket descriptor it owns.
#pragma once

#include "net/byte_stream.hpp"
#include "net/file_descriptor.hpp"

namespace scrap {

class PlainStream final : public ByteStream {
 public:
  explicit PlainStream(FileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
  PlainStream(PlainStream&&) = default;
  PlainStream& operator=(PlainStream&&) = default;

  // A write never raises SIGPIPE (MSG_NOSIGNAL): a gone peer is EPIPE.
  int64_t write(const char* src, int64_t size) override;
  int64_t pending() override { return 0; }
  void raiseFailure(int64_t result, bool waitForMore, int32_t lastError, SocketFlags flags,
                    CallSite site = {}) override {
    raiseSystemFailure(*this, result, waitForMore, lastError, flags, site);
  }
  void close(SocketFlags) override { descriptor_.reset(); }
  bool isOpen() const override { return descriptor_.valid(); }
  int32_t fd() const override { return descriptor_.get(); }

  FileDescriptor handOverDescriptor() override { return std::move(descriptor_); }

 protected:
  int64_t readSome(char* dst, int64_t size) override;

 private:
  FileDescriptor descriptor_;
};

}  // namespace scrap
