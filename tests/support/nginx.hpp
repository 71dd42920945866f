// nginx as a real HTTP (and TLS) peer on loopback.
//
// `Nginx` writes its own configuration into a private directory, starts
// /usr/sbin/nginx in the foreground on a free loopback port serving a given
// directory, and returns once the port accepts connections. The destructor
// stops it by its PID (SIGTERM to its process group, then waits; SIGKILL if it
// lingers). Extra directives go into the server block, for example:
//
//   Nginx nginx({.root = site.path(),
//                .serverConfig = redirectLocation("/a", 302, "/b") + chunkedLocation("/chunked/")});
//   dial(nginx.host(), nginx.port()) ...
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "support/sandbox.hpp"
#include "support/scripted_server.hpp"

namespace scrap::test {

struct NginxOptions {
  std::string root{};          // the directory served at "/"
  std::string serverConfig{};  // extra directives inside the server block (locations, ...)
  std::string httpConfig{};    // extra directives inside the http block (more servers, ...)
  Loopback family = Loopback::ipv4;
  // Both set: the server speaks TLS with this certificate (chain) and key.
  std::string certificateFile{};
  std::string keyFile{};
};

class Nginx {
 public:
  // Throws std::runtime_error with nginx's own report when it does not start.
  explicit Nginx(NginxOptions options);
  ~Nginx();
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  std::string host() const { return loopbackHost(options_.family); }
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  // The directory holding the configuration, the logs and the pid file.
  const std::string& prefix() const { return dir_.path(); }
  std::string errorLog() const;
  std::string accessLog() const;

  // Stops the server (the destructor does it too); returns its wait status.
  int stop();

 private:
  bool start();  // false when the port was taken in the meantime
  NginxOptions options_;
  TempDir dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// `location = <from> { return <status> <to>; }`: one link of a redirect chain.
std::string redirectLocation(std::string_view from, int status, std::string_view to);
// `location = <path> { return <status> "<body>"; }`: a fixed reply, e.g. a 404.
std::string replyLocation(std::string_view path, int status, std::string_view body);
// Files below `prefix` are sent with chunked transfer encoding (the SSI filter
// drops their length, so nginx frames them in chunks).
std::string chunkedLocation(std::string_view prefix);

}  // namespace scrap::test
