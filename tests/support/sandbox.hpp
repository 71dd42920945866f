// Private mount namespaces for end-to-end tests: the unchanged binary sees
// test files bind-mounted over system paths (/etc/hosts, the CA bundle, ...)
// while the machine's own files stay untouched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scrap::test {

// A directory under /tmp removed with everything in it when this goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file below the directory and returns its full path.
  std::string write(std::string_view name, std::string_view content) const;

 private:
  std::string path_;
};

struct BindMount {
  std::string source;
  std::string target;
};

// The argv prefix that runs a program in a private mount namespace with the
// given bind mounts in place: append the program and its arguments. A target
// this machine lacks (a bare root has no /etc/hosts) is made as the overload
// below makes it, with the overlay's changes beside that mount's source.
std::vector<std::string> privateMounts(const std::vector<BindMount>& mounts);

// The same, for targets this machine may lack (/etc/pki/tls/certs, say): the
// nearest existing ancestor of each missing target first gets a writable
// overlay whose changes live in `scratch`, the target is made there, and only
// then are the bind mounts made. Everything stays inside the namespace; the
// ancestor must not be "/". The argv exits with status 96 when overlays
// cannot be made here.
std::vector<std::string> privateMounts(const std::vector<BindMount>& mounts, const TempDir& scratch);
inline constexpr int kNoOverlayStatus = 96;

// Bind mounts that make name lookups read only `hostsLines` (an /etc/hosts
// text): the hosts file itself and an nsswitch.conf of "hosts: files", both
// written into `dir`. No lookup leaves the machine.
std::vector<BindMount> hostsOnly(const TempDir& dir, std::string_view hostsLines);

// Whether this machine lets the tests make private mount namespaces (root).
bool canMakeMountNamespaces();

}  // namespace scrap::test
