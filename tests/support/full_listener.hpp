// A loopback listener whose accept queue is full, so that a further connect
// to it neither completes nor is refused: the system drops its SYN and the
// client waits, as it would for a host that does not answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scrap::test {

class FullListener {
 public:
  // Listens on 127.0.0.1 with the smallest backlog and connects to itself
  // until a connect stays pending. Throws std::runtime_error when the queue
  // cannot be filled.
  FullListener();
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  std::string host() const { return "127.0.0.1"; }
  uint16_t port() const { return port_; }

 private:
  int listenFd_ = -1;
  std::vector<int> fillers_;
  uint16_t port_ = 0;
};

}  // namespace scrap::test
