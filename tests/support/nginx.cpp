/*
 * Runs a real nginx as a child process on a loopback port. The constructor calls start(), which
 * writes a configuration, forks, and waits until the port accepts a connection; stop(), also
 * called by the destructor, ends the whole process group and reaps the master. pid_ ties these
 * together: it is positive while there is a child to stop and -1 once it has been reaped. The
 * functions at the end produce location blocks that fit into the server section.
 */
#include "support/nginx.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace scrap::test {
namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kStopLimit = std::chrono::seconds(10);

// A file that cannot be opened reads as an empty string, so the logs can be asked for before nginx
// has created them.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool acceptsConnections(Loopback family, uint16_t port) {
  sockaddr_storage address{};
  socklen_t length;
  if (family == Loopback::ipv4) {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof(sockaddr_in);
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    a->sin6_addr = in6addr_loopback;
    length = sizeof(sockaddr_in6);
  }
  int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
  ::close(fd);
  return ok;
}

// Waits for the child to end, at most `limit`, without reaping it: while it
// is unreaped its PID (and so its process group's ID) cannot be reused.
bool waitForExit(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Zeroed on each round, because with WNOHANG waitid also succeeds when the child is still
    // running; si_pid then stays 0, which tells the two apart.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    if (info.si_pid == pid) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

Nginx::Nginx(NginxOptions options) : options_(std::move(options)) {
  // The free port is found by binding and releasing it, so another process
  // may take it before nginx binds it: then try another.
  for (int attempt = 0; attempt < 5; ++attempt)
    if (start()) return;
  // Reached only when all five ports were taken by others; other start failures throw from start()
  // itself.
  throw std::runtime_error("nginx did not start:\n" + errorLog() + readFile(prefix() + "/stderr.log"));
}

Nginx::~Nginx() {
  stop();
}

bool Nginx::start() {
  port_ = unusedPort(options_.family);
  const std::string& p = prefix();
  std::string listen = options_.family == Loopback::ipv4 ? "127.0.0.1:" : "[::1]:";
  listen += std::to_string(port_);
  bool tls = !options_.certificateFile.empty() && !options_.keyFile.empty();
  if (tls) listen += " ssl";

  std::string conf;
  // In the foreground the forked process stays the master, so pid_ is the process to signal and
  // wait for.
  conf += "daemon off;\nmaster_process on;\nworker_processes 1;\n";
  // As root, workers would switch to nobody and could not read the files of
  // a private test directory.
  if (geteuid() == 0) conf += "user root;\n";
  conf += "pid " + p + "/nginx.pid;\nerror_log " + p + "/error.log info;\n";
  conf += "events { worker_connections 64; }\n";
  conf += "http {\n";
  conf += "  access_log " + p + "/access.log;\n";
  // nginx creates these directories at start, and its built-in default paths may not be writable
  // for the user running the tests.
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    conf += std::string("  ") + temp + "_temp_path " + p + "/tmp_" + temp + ";\n";
  conf +=
      "  types { text/html html htm; text/plain txt; text/css css; application/javascript js; "
      "image/png png; }\n";
  conf += "  default_type application/octet-stream;\n";
  conf += options_.httpConfig + "\n";
  conf += "  server {\n    listen " + listen + ";\n    server_name localhost;\n";
  conf += "    root " + (options_.root.empty() ? p : options_.root) + ";\n";
  if (tls) {
    conf += "    ssl_certificate " + options_.certificateFile + ";\n";
    conf += "    ssl_certificate_key " + options_.keyFile + ";\n";
  }
  conf += options_.serverConfig + "\n  }\n}\n";
  std::string confFile = dir_.write("nginx.conf", conf);
  std::string logFile = p + "/stderr.log";

  // The paths are complete before the fork, so the child only makes system-level calls; in a
  // process with threads, little else is allowed between fork and exec.
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Its own process group: stopping the group reaches the workers too.
    setpgid(0, 0);
    // The descriptors opened here close on exec, while the copies made by dup2 do not inherit that
    // flag and stay open as standard streams.
    int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    if (devNull >= 0) dup2(devNull, 0);
    // The signal mask survives exec, so signals blocked in the test process would otherwise start
    // out blocked in nginx too.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl(kNginx, kNginx, "-p", p.c_str(), "-c", confFile.c_str(), static_cast<char*>(nullptr));
    // _exit skips the exit handlers and stdio buffers copied from the test process. The parent
    // sees the child end and throws.
    _exit(127);
  }
  setpgid(pid_, pid_);  // also here, so a signal sent right away reaches the group

  auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status;
    // This wait reaps the child, so pid_ is cleared at once; a later stop() could otherwise signal
    // an unrelated process that got the same ID.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::string report = errorLog() + readFile(logFile);
      // False makes the constructor try another port; any other early exit would fail again, so it
      // throws with the logs and the configuration.
      if (report.find("Address already in use") != std::string::npos) return false;
      throw std::runtime_error("nginx exited at start:\n" + report + "\nconfiguration:\n" + conf);
    }
    if (acceptsConnections(options_.family, port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Needed before the throw, because the destructor does not run for an object whose constructor
  // throws, and nginx would keep running.
  stop();
  throw std::runtime_error("nginx did not accept connections in time:\n" + errorLog());
}

int Nginx::stop() {
  // Also protects the kill below: with pid_ at -1, the negated value would address process 1.
  if (pid_ <= 0) return -1;
  // A negative ID signals the whole group, master and workers.
  kill(-pid_, SIGTERM);
  if (!waitForExit(pid_, kStopLimit)) kill(-pid_, SIGKILL);
  // A worker still alive after its master ended goes with the group, whose
  // ID stays ours until the master is reaped below.
  kill(-pid_, SIGKILL);
  int status = -1;
  // Returns the raw wait status, to be taken apart with WIFEXITED and its relatives. The master
  // has ended or been killed by now, so this does not wait long.
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

std::string Nginx::errorLog() const {
  return readFile(prefix() + "/error.log");
}
std::string Nginx::accessLog() const {
  return readFile(prefix() + "/access.log");
}

std::string redirectLocation(std::string_view from, int status, std::string_view to) {
  // "location =" matches this exact path only. The target is written without quotes, so it must
  // not contain spaces or semicolons.
  return "    location = " + std::string(from) + " { return " + std::to_string(status) + " " +
         std::string(to) + "; }\n";
}

std::string replyLocation(std::string_view path, int status, std::string_view body) {
  // The body becomes a double-quoted string in the configuration, where a bare quote would end it
  // early: say "hi" is written as say \"hi\".
  std::string quoted;
  for (char c : body) {
    if (c == '"' || c == '\\' || c == '$') quoted += '\\';
    quoted += c;
  }
  return "    location = " + std::string(path) + " { return " + std::to_string(status) + " \"" + quoted +
         "\"; }\n";
}

std::string chunkedLocation(std::string_view prefix) {
  // With server-side includes on, nginx cannot know the final length in advance, so it drops
  // Content-Length and sends chunks to HTTP/1.1 clients. ssi_types * extends this beyond
  // text/html, and the location matches every path with this prefix.
  return "    location " + std::string(prefix) + " { ssi on; ssi_types *; }\n";
}

}  // namespace scrap::test
