// An owned operating-system descriptor: closed when its owner goes, handed
// on by moving, and closed at most once.
//
//   FileDescriptor fd(::socket(...));
//   FileDescriptor other = std::move(fd);  // fd no longer owns it
//   other.reset();                     // closed; later resets do nothing
#pragma once

#include <cstdint>
#include <utility>

namespace scrap {

inline constexpr int32_t osInvalidSocket = -1;

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int32_t fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  // The descriptor, osInvalidSocket when none is owned.
  int32_t get() const { return fd_; }
  bool valid() const { return fd_ != osInvalidSocket; }

  // Closes the descriptor now (its result is ignored); nothing is owned after.
  void reset();
  // Gives the descriptor up without closing it.
  int32_t release() { return std::exchange(fd_, osInvalidSocket); }

 private:
  int32_t fd_ = osInvalidSocket;
};

}  // namespace scrap
