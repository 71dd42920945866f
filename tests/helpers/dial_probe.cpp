// Dials the host and port of its command line with the socket layer and
// reports what happened, for tests that resolve names through a private hosts
// file (they run it in a private mount namespace):
//
//   order <address> <address> ...      the resolver's answer, in its order
//   connected ipv4|ipv6 / error <Kind>: <message>
//   reply <line>                       the first line the server sent after "ping\n"
//   streams ipv4=<n> ipv6=<n>          stream sockets the dial created per family
//   leaked <n>                         descriptors open after it that were not before
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/socket.hpp"
#include "support/process.hpp"

namespace {
int streamsCreated[2];  // IPv4, IPv6
}

// Counts the stream sockets the socket layer opens; the resolver's own
// sockets are made through the C library's internal entry and are not seen.
extern "C" int socket(int family, int type, int protocol) {
  if ((type & SOCK_STREAM) == SOCK_STREAM) {
    if (family == AF_INET) ++streamsCreated[0];
    if (family == AF_INET6) ++streamsCreated[1];
  }
  return static_cast<int>(syscall(SYS_socket, family, type, protocol));
}

namespace {

void printOrder(const char* host, const char* port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  std::string line = "order";
  if (getaddrinfo(host, port, &hints, &list) == 0) {
    for (addrinfo* a = list; a; a = a->ai_next) {
      char text[INET6_ADDRSTRLEN] = "?";
      const void* address =
          a->ai_family == AF_INET
              ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
              : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
      inet_ntop(a->ai_family, address, text, sizeof text);
      line += std::string(" ") + text;
    }
    freeaddrinfo(list);
  }
  printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: dial_probe HOST PORT\n");
    return 2;
  }
  printOrder(argv[1], argv[2]);
  int before = scrap::test::openDescriptorCount();
  try {
    scrap::Socket socket = scrap::dial(argv[1], static_cast<uint16_t>(atoi(argv[2])));
    printf("connected %s\n", socket->family == scrap::AddressFamily::ipv6 ? "ipv6" : "ipv4");
    scrap::send(*socket, "ping\n");
    printf("reply %s\n", scrap::recvLine(*socket).c_str());
    scrap::close(*socket);
  } catch (const scrap::Exception& e) {
    printf("error %s: %s\n", e.kindName(), e.message().c_str());
  }
  printf("streams ipv4=%d ipv6=%d\n", streamsCreated[0], streamsCreated[1]);
  printf("leaked %d\n", scrap::test::openDescriptorCount() - before);
  return 0;
}
