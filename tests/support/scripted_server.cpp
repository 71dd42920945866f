/*
 * Plays a list of steps as a TCP peer on loopback: it reads and checks what a client sends, sends
 * prepared bytes, pauses, closes or resets. The free functions build the steps; the constructor
 * opens the listener and starts a thread in which run accepts a connection and passes the steps to
 * runStep until one fails. Received bytes go through pending_, from which each reading step cuts
 * its part, so a surplus stays for the next. The results are shared with the test's thread under
 * mutex_, while connFd_ and pending_ belong to the server thread until it is joined. The
 * destructor stops that thread through stopFd_.
 */
#include "support/scripted_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

#include "support/failures.hpp"

namespace scrap::test {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Pacing of one step (pauses between split writes or slow reads) stops after
// this much, so a long text sent byte by byte cannot stall a test.
constexpr microseconds kMaxPacingPerStep = std::chrono::seconds(2);
// How long a graceful close waits for the client to close its side.
constexpr milliseconds kCloseDrainLimit{2000};
// Bounds a head without an end. It is checked before each read, so pending_ can pass it by one
// read.
constexpr size_t kMaxHeadBytes = size_t{1} << 20;

// Leaves the port at 0, which bind takes as a request for a free one. The address is parsed before
// the socket is opened, so a bad one throws without leaving a descriptor behind.
int loopbackSocket(Loopback family, const std::string& host, sockaddr_storage& address, socklen_t& length) {
  std::memset(&address, 0, sizeof address);
  std::string text = host.empty() ? loopbackHost(family) : host;
  bool parsed;
  if (family == Loopback::ipv4) {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    parsed = inet_pton(AF_INET, text.c_str(), &a->sin_addr) == 1;
    length = sizeof(sockaddr_in);
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    parsed = inet_pton(AF_INET6, text.c_str(), &a->sin6_addr) == 1;
    length = sizeof(sockaddr_in6);
  }
  if (!parsed) throw std::runtime_error("not an address of the family: " + text);
  int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + strerror(errno));
  return fd;
}

// `port` goes both ways: 0 asks the system for a free port, another value is bound as given, and
// on return it holds the port in use.
int listenOnLoopback(Loopback family, const std::string& host, int receiveBufferSize, uint16_t& port) {
  sockaddr_storage address;
  socklen_t length;
  int fd = loopbackSocket(family, host, address, length);
  // Set on the listener, so accepted connections start with it and the
  // window is sized for it.
  if (receiveBufferSize > 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferSize, sizeof receiveBufferSize);
  if (port != 0) {
    // A fixed port may still hold connections of an earlier test in TIME_WAIT.
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (family == Loopback::ipv4)
      reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
    else
      reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0) {
    // Saved first, because close may overwrite errno.
    int code = errno;
    ::close(fd);
    throw std::runtime_error(std::string("cannot listen on loopback: ") + strerror(code));
  }
  // After a bind to port 0, this is how the number the system chose is learned.
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(family == Loopback::ipv4 ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                        : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return fd;
}

}  // namespace

std::string loopbackHost(Loopback family) {
  return family == Loopback::ipv4 ? "127.0.0.1" : "::1";
}

// The port is free on return but not reserved: another process may take it before the caller binds
// it.
uint16_t unusedPort(Loopback family) {
  uint16_t port = 0;
  int fd = listenOnLoopback(family, {}, 0, port);
  ::close(fd);
  return port;
}

Step expect(std::string bytes) {
  return {.kind = Step::Kind::expect, .bytes = std::move(bytes)};
}
Step expectHead(std::string head) {
  return {.kind = Step::Kind::expectHead, .bytes = std::move(head)};
}
Step readHead() {
  return {.kind = Step::Kind::readHead};
}
Step receive(size_t count, size_t chunk, microseconds delay) {
  return {.kind = Step::Kind::receive, .count = count, .chunk = chunk, .delay = delay};
}
Step readToEnd() {
  return {.kind = Step::Kind::readToEnd};
}
Step sendBytes(std::string bytes) {
  return {.kind = Step::Kind::send, .bytes = std::move(bytes)};
}
Step sendSplit(std::string bytes, std::vector<size_t> cuts, microseconds delay) {
  return {.kind = Step::Kind::send, .bytes = std::move(bytes), .cuts = std::move(cuts), .delay = delay};
}
Step sendBytewise(std::string bytes, microseconds delay) {
  // A cut is the offset at which a new write begins: "abc" gives 1 and 2, hence the writes a, b
  // and c. Texts of up to one byte have no cuts.
  std::vector<size_t> cuts;
  for (size_t i = 1; i < bytes.size(); ++i)
    cuts.push_back(i);
  return sendSplit(std::move(bytes), std::move(cuts), delay);
}

Step sendGenerated(Generator generate) {
  return {.kind = Step::Kind::sendGenerated, .generate = std::move(generate)};
}

const char* toString(Delivery delivery) {
  switch (delivery) {
    case Delivery::whole:
      return "whole";
    case Delivery::bytewise:
      return "bytewise";
    case Delivery::randomSplits:
      return "randomSplits";
  }
  return "?";
}

Step sendAs(Delivery delivery, std::string bytes, uint32_t seed) {
  switch (delivery) {
    case Delivery::whole:
      return sendBytes(std::move(bytes));
    case Delivery::bytewise:
      return sendBytewise(std::move(bytes));
    case Delivery::randomSplits: {
      // A separate statement, so that the size is read before `bytes` is moved away.
      std::vector<size_t> cuts = randomCuts(bytes.size(), seed);
      return sendSplit(std::move(bytes), std::move(cuts));
    }
  }
  return sendBytes(std::move(bytes));
}

std::vector<size_t> randomCuts(size_t length, uint32_t seed) {
  // The standard fixes the sequence mt19937 yields for a seed, so a failing split can be repeated
  // from its seed.
  std::mt19937 random(seed);
  std::vector<size_t> cuts;
  // Pieces are 1 to 8 bytes long. For length 10 and remainders 2, 4 and 6 the cuts are 3 and 8;
  // the next, 15, ends the loop, leaving pieces of 3, 5 and 2 bytes.
  for (size_t at = 1 + random() % 8; at < length; at += 1 + random() % 8)
    cuts.push_back(at);
  return cuts;
}

Step pause(milliseconds length) {
  return {.kind = Step::Kind::pause, .delay = length};
}
Step closeConnection() {
  return {.kind = Step::Kind::close};
}
Step resetConnection() {
  return {.kind = Step::Kind::reset};
}
Step acceptNext() {
  return {.kind = Step::Kind::acceptNext};
}

ScriptedServer::ScriptedServer(std::vector<Step> script) : ScriptedServer(std::move(script), Options{}) {}

ScriptedServer::ScriptedServer(std::vector<Step> script, Options options)
    : script_(std::move(script)), options_(options) {
  port_ = options_.port;
  // Listening starts here, before the thread exists, so a client may connect as soon as the
  // constructor returns; the connection waits in the backlog until accept takes it.
  listenFd_ = listenOnLoopback(options_.family, options_.address, options_.receiveBufferSize, port_);
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  if (stopFd_ < 0) throw std::runtime_error("eventfd failed");
  thread_ = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer() {
  uint64_t one = 1;
  // The thread does not read this counter back, so stopFd_ stays readable and later polls see the
  // stop as well.
  if (::write(stopFd_, &one, sizeof one) < 0) perror("scripted server stop");
  thread_.join();
  if (connFd_ >= 0) ::close(connFd_);
  if (listenFd_ >= 0) ::close(listenFd_);
  ::close(stopFd_);
}

// True means that the script has ended, whether or not it succeeded; failures() tells which.
bool ScriptedServer::finish(milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return doneChanged_.wait_for(lock, timeout, [this] { return done_; });
}

std::vector<std::vector<std::string>> ScriptedServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> ScriptedServer::requests(size_t connection) const {
  std::lock_guard lock(mutex_);
  // A copy, because the server thread may still be appending. A connection that has not been
  // accepted gives an empty list.
  return connection < requests_.size() ? requests_[connection] : std::vector<std::string>{};
}

size_t ScriptedServer::connections() const {
  std::lock_guard lock(mutex_);
  // accept adds one entry per connection, so a client that sent nothing is counted too.
  return requests_.size();
}

size_t ScriptedServer::stepsDone() const {
  std::lock_guard lock(mutex_);
  return stepsDone_;
}

std::string ScriptedServer::failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

void ScriptedServer::run() {
  // The first connection is accepted before step 0, so a script needs acceptNext only from the
  // second one on.
  bool ok = accept();
  for (size_t i = 0; ok && i < script_.size(); ++i) {
    ok = runStep(script_[i], i);
    std::lock_guard lock(mutex_);
    // Only successful steps count, so after a failed step this is the index of that step.
    if (ok) ++stepsDone_;
  }
  // After a failure the connection is dropped at once rather than drained.
  if (connFd_ >= 0) closeCurrent(ok);
  ::close(listenFd_);
  // The listener is closed before done_ is set: once finish has returned true, this server takes
  // no further connection. The -1 keeps the destructor from closing the number again.
  listenFd_ = -1;
  std::lock_guard lock(mutex_);
  done_ = true;
  doneChanged_.notify_all();
}

// Readiness includes errors and hang-ups, which poll reports unasked; the recv or send that
// follows finds out which it was. An interrupted poll starts again with the full step timeout.
ScriptedServer::Wait ScriptedServer::waitFor(int fd, short events) {
  pollfd fds[2] = {{fd, events, 0}, {stopFd_, POLLIN, 0}};
  int result;
  do {
    result = poll(fds, 2, static_cast<int>(options_.stepTimeout.count()));
  } while (result < 0 && errno == EINTR);
  // Checked first, so a stop wins over data that is ready at the same moment.
  if (fds[1].revents) return Wait::stopped;
  return result > 0 ? Wait::ready : Wait::timedOut;
}

bool ScriptedServer::accept() {
  Wait wait = waitFor(listenFd_, POLLIN);
  if (wait == Wait::timedOut) fail("no connection arrived in time");
  if (wait != Wait::ready) return false;
  // Non-blocking, so that the thread waits in poll, where it also sees stopFd_, and not inside
  // recv or send.
  connFd_ = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (connFd_ < 0) {
    fail(std::string("accept failed: ") + strerror(errno));
    return false;
  }
  int one = 1;
  setsockopt(connFd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // split writes stay split
  // Bytes left over from the previous connection must not be taken for the start of this one.
  pending_.clear();
  std::lock_guard lock(mutex_);
  // record appends to the last list, so this entry must exist before a step reads anything.
  requests_.emplace_back();
  return true;
}

void ScriptedServer::closeCurrent(bool graceful) {
  if (graceful) {
    // Sends the end of the stream after all queued bytes, while the client's remaining data can
    // still be read.
    shutdown(connFd_, SHUT_WR);
    // Wait for the client's FIN, so bytes it still sends do not turn our
    // close into a reset that could overtake the reply.
    auto deadline = std::chrono::steady_clock::now() + kCloseDrainLimit;
    char sink[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd fds[2] = {{connFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
      // Waits in slices of 50 ms, so the deadline is checked again even if the client stays
      // silent.
      if (poll(fds, 2, 50) < 0 && errno != EINTR) break;
      if (fds[1].revents) break;
      if (!fds[0].revents) continue;
      ssize_t n = ::recv(connFd_, sink, sizeof sink, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
  }
  ::close(connFd_);
  connFd_ = -1;
}

// Adds the result of one successful recv to pending_; callers loop until they have enough. On
// failure the reason is already recorded, except for a stop, which is not a failure of the script.
bool ScriptedServer::readMore(size_t index, const char* what, size_t maxBytes) {
  char data[65536];
  // The limit lets a step leave bytes it has not asked for in the socket, which is how receive
  // plays a slow reader.
  maxBytes = std::min(maxBytes, sizeof data);
  for (;;) {
    Wait wait = waitFor(connFd_, POLLIN);
    if (wait == Wait::stopped) return false;
    if (wait == Wait::timedOut) {
      fail("step " + std::to_string(index) + ": timed out waiting for " + what + ", read so far " +
           visible(pending_));
      return false;
    }
    ssize_t n = ::recv(connFd_, data, maxBytes, 0);
    if (n > 0) {
      pending_.append(data, static_cast<size_t>(n));
      return true;
    }
    if (n == 0) {
      fail("step " + std::to_string(index) + ": the client closed before " + what + ", read " +
           visible(pending_));
      return false;
    }
    // Readiness is only a hint: when nothing is there after all, the loop goes back to poll.
    if (errno != EAGAIN && errno != EINTR) {
      fail("step " + std::to_string(index) + ": read failed: " + strerror(errno));
      return false;
    }
  }
}

bool ScriptedServer::writeAll(const char* data, size_t size, size_t index) {
  while (size > 0) {
    // Sends first and polls only when the socket takes no more. MSG_NOSIGNAL turns a write to a
    // closed connection into an error that the step reports, where SIGPIPE could end the test
    // process.
    ssize_t n = ::send(connFd_, data, size, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      fail("step " + std::to_string(index) + ": write failed: " + strerror(errno));
      return false;
    }
    Wait wait = waitFor(connFd_, POLLOUT);
    if (wait == Wait::stopped) return false;
    if (wait == Wait::timedOut) {
      fail("step " + std::to_string(index) + ": timed out writing (the client reads nothing)");
      return false;
    }
  }
  return true;
}

// False when the server is being stopped: a poll result of 0 means that the time passed with no
// event on stopFd_.
bool ScriptedServer::sleepFor(microseconds length) {
  if (length.count() <= 0) return true;
  pollfd stop{stopFd_, POLLIN, 0};
  // poll counts milliseconds; shorter pauses sleep instead.
  if (length < milliseconds(1)) {
    usleep(static_cast<useconds_t>(length.count()));
    return poll(&stop, 1, 0) == 0;
  }
  // The cast drops the fraction, so 1500 microseconds wait 1 ms.
  return poll(&stop, 1, static_cast<int>(std::chrono::duration_cast<milliseconds>(length).count())) == 0;
}

void ScriptedServer::record(std::string bytes) {
  std::lock_guard lock(mutex_);
  requests_.back().push_back(std::move(bytes));
}

void ScriptedServer::fail(std::string message) {
  std::lock_guard lock(mutex_);
  failures_ += message + "\n";
}

bool ScriptedServer::runStep(const Step& step, size_t index) {
  using Kind = Step::Kind;
  // After a close or reset, only acceptNext and pause make sense; another step would use
  // descriptor -1.
  if (step.kind != Kind::acceptNext && step.kind != Kind::pause && connFd_ < 0) {
    fail("step " + std::to_string(index) + " needs a connection, but it is closed");
    return false;
  }
  std::string number = std::to_string(index);
  switch (step.kind) {
    case Kind::expect: {
      // Asks only for what is missing: with 5 bytes expected and 2 pending, it reads at most 3.
      // pending_ may also hold more than enough already, from a head step that read on into the
      // body.
      while (pending_.size() < step.bytes.size())
        if (!readMore(index, "the expected bytes", step.bytes.size() - pending_.size())) return false;
      std::string got = pending_.substr(0, step.bytes.size());
      pending_.erase(0, step.bytes.size());
      // Recorded before the comparison, so requests() shows the bytes of a mismatch too.
      record(got);
      if (got != step.bytes) {
        fail("step " + number + ": expected " + visible(step.bytes) + " but read " + visible(got));
        return false;
      }
      return true;
    }
    case Kind::expectHead:
    case Kind::readHead: {
      size_t end;
      // Searches the whole of pending_ each time, since the four bytes of the blank line may
      // arrive in different reads.
      while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
        if (pending_.size() > kMaxHeadBytes) {
          fail("step " + number + ": no end of head in " + visible(pending_));
          return false;
        }
        if (!readMore(index, "the end of a head")) return false;
      }
      // The head keeps its closing blank line, so the text given to expectHead must end with it as
      // well. What follows stays in pending_ for the next step.
      std::string head = pending_.substr(0, end + 4);
      pending_.erase(0, end + 4);
      record(head);
      if (step.kind == Kind::expectHead && head != step.bytes) {
        fail("step " + number + ": expected head " + visible(step.bytes) + " but read " + visible(head));
        return false;
      }
      return true;
    }
    case Kind::receive: {
      // Adds up the requested pauses, not the time spent. With a delay of 10 ms the limit of 2 s
      // is reached after 200 pauses, and the rest is read at full speed.
      microseconds paced{};
      while (pending_.size() < step.count) {
        size_t want = step.count - pending_.size();
        // A chunk of 0 sets no limit. With count 10 and chunk 4, full reads take 4, 4 and 2 bytes.
        if (step.chunk > 0) want = std::min(want, step.chunk);
        if (!readMore(index, "the bytes to receive", want)) return false;
        if (paced < kMaxPacingPerStep && step.delay.count() > 0) {
          if (!sleepFor(step.delay)) return false;
          paced += step.delay;
        }
      }
      record(pending_.substr(0, step.count));
      pending_.erase(0, step.count);
      return true;
    }
    case Kind::readToEnd: {
      char data[65536];
      for (;;) {
        Wait wait = waitFor(connFd_, POLLIN);
        if (wait == Wait::stopped) return false;
        if (wait == Wait::timedOut) {
          fail("step " + number + ": timed out waiting for the client to close");
          return false;
        }
        ssize_t n = ::recv(connFd_, data, sizeof data, 0);
        if (n > 0) pending_.append(data, static_cast<size_t>(n));
        // A reset by the client ends the step like an orderly close, and the bytes read before it
        // are still recorded.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
      }
      record(std::move(pending_));
      // A moved-from string has no specified content, so it is emptied explicitly.
      pending_.clear();
      return true;
    }
    case Kind::send: {
      microseconds paced{};
      size_t from = 0;
      // Cuts are offsets in rising order, and one extra round sends the tail. For "hello" with
      // cuts 2, 2 and 9 the writes are "he" and, with 9 capped to 5, "llo"; the repeated 2 is
      // skipped and the extra round has nothing left to send.
      for (size_t i = 0; i <= step.cuts.size(); ++i) {
        size_t to = i < step.cuts.size() ? std::min(step.cuts[i], step.bytes.size()) : step.bytes.size();
        if (to <= from && i < step.cuts.size()) continue;
        if (!writeAll(step.bytes.data() + from, to - from, index)) return false;
        from = to;
        if (i < step.cuts.size() && paced < kMaxPacingPerStep && step.delay.count() > 0) {
          if (!sleepFor(step.delay)) return false;
          paced += step.delay;
        }
      }
      return true;
    }
    case Kind::sendGenerated: {
      size_t written = 0;
      // The generator gets the number of bytes written so far and ends the step with an empty
      // piece, so a long reply need not be in memory as a whole.
      for (std::string piece = step.generate(0); !piece.empty(); piece = step.generate(written)) {
        if (!writeAll(piece.data(), piece.size(), index)) return false;
        written += piece.size();
      }
      return true;
    }
    case Kind::pause:
      return sleepFor(step.delay);
    case Kind::close:
      closeCurrent(true);
      return true;
    case Kind::reset: {
      // Lingering for zero seconds makes close drop unsent data and send a reset instead of an
      // orderly end.
      linger abort{1, 0};
      setsockopt(connFd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      ::close(connFd_);
      connFd_ = -1;
      return true;
    }
    case Kind::acceptNext:
      // The old connection is ended gracefully first, which can take up to the drain limit if the
      // client keeps its side open. After a close or reset step there is nothing left to end.
      if (connFd_ >= 0) closeCurrent(true);
      return accept();
  }
  return false;
}

}  // namespace scrap::test
