// A byte stream without a peer, for reading code under test: it hands its
// reader the given bytes in pieces cut where the test or fuzzer says, then
// the end of the stream or a reset, and keeps what is written to it. Shared by
// the unit tests and the fuzzers, so it needs nothing but the network layer.
//
//   Socket socket = fakeSocket(std::make_unique<FakeStream>(reply, FakeStream::everyByte(reply.size())));
//   ... read from *socket ...
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/byte_stream.hpp"
#include "net/socket.hpp"

namespace scrap::test {

class FakeStream final : public ByteStream {
 public:
  enum class Ending { close, reset };
  // What was done to the stream, kept apart from it so that a caller can
  // look at it after the code under test has dropped the stream.
  struct Record {
    std::string written;
    int closes = 0;
    bool dropped = false;  // the stream was destroyed, closed or not
  };

  // One read hands out at most the bytes up to the next of `cuts` (offsets,
  // ascending); after the last byte, reads find `ending`. Writes and closes
  // go to `record` (a new one when none is given).
  explicit FakeStream(std::string bytes, std::vector<size_t> cuts = {}, Ending ending = Ending::close,
                      std::shared_ptr<Record> record = nullptr);
  ~FakeStream() override { record_->dropped = true; }
  // The cuts that hand out `length` bytes one per read.
  static std::vector<size_t> everyByte(size_t length);

  int64_t write(const char* src, int64_t size) override;
  int64_t pending() override { return 0; }
  void raiseFailure(int64_t result, bool waitForMore, int32_t lastError, SocketFlags flags,
                    CallSite site = {}) override {
    raiseSystemFailure(*this, result, waitForMore, lastError, flags, site);
  }
  void close(SocketFlags) override { ++record_->closes; }
  bool isOpen() const override { return record_->closes == 0; }
  int32_t fd() const override { return osInvalidSocket; }

  // The bytes no read has taken yet.
  std::string_view unread() const { return std::string_view(bytes_).substr(pos_); }
  const std::string& written() const { return record_->written; }
  // How many reads were made, and the most bytes one of them asked for.
  size_t reads() const { return reads_; }
  int64_t largestAsk() const { return largestAsk_; }
  int closes() const { return record_->closes; }

 protected:
  int64_t readSome(char* dst, int64_t size) override;

 private:
  std::string bytes_;
  std::vector<size_t> cuts_;
  Ending ending_;
  size_t pos_ = 0;
  std::shared_ptr<Record> record_;
  size_t reads_ = 0;
  int64_t largestAsk_ = 0;
};

// A socket record reading from the stream.
Socket fakeSocket(std::unique_ptr<FakeStream> stream);

}  // namespace scrap::test
