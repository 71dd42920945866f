// A scripted TCP server on loopback for tests that pin exact bytes on the
// wire. It runs in a thread of the test process and plays one script: a list
// of steps that read what the client sends (and check it), write replies,
// split or slow them down, pause, close or reset, and move on to the next
// connection. What each connection sent is recorded for assertions.
//
//   ScriptedServer server({expectHead("GET / HTTP/1.1\r\nHost: a\r\n\r\n"),
//                          sendBytewise("HTTP/1.1 200 OK\r\n..."), closeConnection()});
//   ... run the client against server.host(), server.port() ...
//   EXPECT_EQ(server.failures(), "");
//
// The script starts by accepting the first connection; `acceptNext` closes the
// current one and accepts another. When the script ends, the open connection
// is closed gracefully and the listening socket is closed, so later connects
// are refused. Every wait is bounded (`Options::stepTimeout`) and interrupted
// by the destructor, which stops the script and joins the thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scrap::test {

enum class Loopback { ipv4, ipv6 };  // 127.0.0.1 or ::1

// The address text of a loopback family, as a client would dial it.
std::string loopbackHost(Loopback family);

// A port on which nothing listens right now: connects to it are refused.
uint16_t unusedPort(Loopback family);

struct Step {
  enum class Kind { expect, expectHead, readHead, receive, readToEnd, send, pause, close, reset, acceptNext };
  Kind kind = Kind::pause;
  std::string bytes{};                // expected bytes, or the bytes to send
  size_t count = 0;                   // receive: bytes to read
  size_t chunk = 0;                   // receive: at most this many bytes per read (0: any)
  std::vector<size_t> cuts{};         // send: offsets where one write ends and the next begins
  std::chrono::microseconds delay{};  // send and receive: pause between writes / reads; pause: its length
};

// Reads exactly `bytes.size()` bytes; a difference fails the script.
Step expect(std::string bytes);
// Reads through the first "\r\n\r\n" and compares everything read with `head`.
Step expectHead(std::string head);
// Reads through the first "\r\n\r\n" and records it without comparing.
Step readHead();
// Reads `count` bytes, at most `chunk` per read with `delay` between reads: a
// slow reader when both are small.
Step receive(size_t count, size_t chunk = 0, std::chrono::microseconds delay = {});
// Reads until the client closes its side.
Step readToEnd();

// Writes the bytes in one write.
Step sendBytes(std::string bytes);
// Writes the bytes in pieces ending at the given offsets, pausing between them.
Step sendSplit(std::string bytes, std::vector<size_t> cuts,
               std::chrono::microseconds delay = std::chrono::microseconds(200));
// Writes one byte per write, pausing between them.
Step sendBytewise(std::string bytes, std::chrono::microseconds delay = std::chrono::microseconds(100));

// The three ways a table of replies is delivered: so every framing fault that
// hides at a read boundary shows up.
enum class Delivery { whole, bytewise, randomSplits };
const char* toString(Delivery delivery);
inline constexpr Delivery kAllDeliveries[] = {Delivery::whole, Delivery::bytewise, Delivery::randomSplits};
Step sendAs(Delivery delivery, std::string bytes, uint32_t seed = 1);
// Sorted offsets in (0, length) cutting a text into random pieces of 1 to 8 bytes.
std::vector<size_t> randomCuts(size_t length, uint32_t seed);

Step pause(std::chrono::milliseconds length);
// Sends FIN, waits (bounded) until the client closes too, then closes.
Step closeConnection();
// Closes with SO_LINGER 0: the client sees a reset (ECONNRESET).
Step resetConnection();
// Closes the current connection (gracefully, if still open) and accepts the next.
Step acceptNext();

class ScriptedServer {
 public:
  struct Options {
    Loopback family = Loopback::ipv4;
    std::string address{};      // another local address of the family (127.0.0.2, ...); "" for loopback
    int receiveBufferSize = 0;  // SO_RCVBUF of accepted connections; 0 keeps the system's
    uint16_t port = 0;          // the port to listen on; 0 for a free one
    std::chrono::milliseconds stepTimeout{10000};
  };

  explicit ScriptedServer(std::vector<Step> script);
  ScriptedServer(std::vector<Step> script, Options options);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string host() const {
    return options_.address.empty() ? loopbackHost(options_.family) : options_.address;
  }
  uint16_t port() const { return port_; }

  // Waits until the script has ended; false when it is still running after
  // the timeout.
  bool finish(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

  // What was read, per accepted connection: one entry per reading step.
  std::vector<std::vector<std::string>> requests() const;
  std::vector<std::string> requests(size_t connection) const;
  size_t connections() const;
  // Why the script stopped early, one line per problem; "" when it ran as written.
  std::string failures() const;

 private:
  enum class Wait { ready, timedOut, stopped };
  void run();
  bool runStep(const Step& step, size_t index);
  bool accept();
  void closeCurrent(bool graceful);
  Wait waitFor(int fd, short events);
  bool readMore(size_t index, const char* what, size_t maxBytes = 65536);
  bool writeAll(const char* data, size_t size, size_t index);
  bool sleepFor(std::chrono::microseconds length);
  void record(std::string bytes);
  void fail(std::string message);

  std::vector<Step> script_;
  Options options_;
  int listenFd_ = -1;
  int stopFd_ = -1;  // an eventfd written by the destructor
  int connFd_ = -1;
  uint16_t port_ = 0;
  std::string pending_;  // bytes read but not yet taken by a step

  mutable std::mutex mutex_;
  std::condition_variable doneChanged_;
  std::vector<std::vector<std::string>> requests_;
  std::string failures_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace scrap::test
