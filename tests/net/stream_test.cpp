// Who closes a connection's descriptor: an owned descriptor is closed once,
// by its last owner, whether that is a descriptor, a plain stream or a socket
// record; moving hands it on without closing it. A closed owner must not
// close the number again, which by then may name another file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <utility>

#include "net/file_descriptor.hpp"
#include "net/plain_stream.hpp"
#include "net/socket.hpp"
#include "support/process.hpp"
#include "support/scripted_server.hpp"

namespace scrap {
namespace {

using test::ScriptedServer;

int32_t openNull() {
  int32_t fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_NE(fd, -1) << strerror(errno);
  return fd;
}

bool isOpenDescriptor(int32_t fd) {
  return fcntl(fd, F_GETFD) != -1;
}

// Opens a descriptor, gives it to an owner, lets `use` do its part (which may
// close it), then opens another file, which gets the freed number again, and
// ends the owner: the other file must stay open, and nothing may leak.
void expectClosedOnce(const std::function<void(int32_t fd, std::function<void()> release)>& use) {
  int before = test::openDescriptorCount();
  int32_t fd = openNull();
  int32_t reused = -1;
  use(fd, [&] {
    // Called by `use` once its owner has closed the descriptor.
    EXPECT_FALSE(isOpenDescriptor(fd));
    reused = openNull();
  });
  if (reused != -1) {
    EXPECT_TRUE(isOpenDescriptor(reused)) << "an owner closed a number that was no longer its own";
    ::close(reused);
  }
  EXPECT_EQ(test::openDescriptorCount(), before);
}

TEST(FileDescriptor, ClosedOnceByItsLastOwner) {
  struct {
    const char* name;
    std::function<void(int32_t, std::function<void()>)> use;
  } cases[] = {
      {"the destructor closes",
       [](int32_t fd, std::function<void()> closed) {
         { FileDescriptor owner(fd); }
         closed();
       }},
      {"reset closes, the destructor does not again",
       [](int32_t fd, std::function<void()> closed) {
         FileDescriptor owner(fd);
         owner.reset();
         EXPECT_FALSE(owner.valid());
         closed();
         owner.reset();
       }},
      {"a moved-from owner does not close",
       [](int32_t fd, std::function<void()> closed) {
         FileDescriptor last;
         {
           FileDescriptor first(fd);
           last = std::move(first);
           EXPECT_FALSE(first.valid());
         }
         EXPECT_TRUE(isOpenDescriptor(fd));
         EXPECT_EQ(last.get(), fd);
         last.reset();
         closed();
       }},
      {"assigning over an owner closes what it held",
       [](int32_t fd, std::function<void()> closed) {
         FileDescriptor owner(fd);
         owner = FileDescriptor();
         closed();
       }},
      {"release gives it up unclosed",
       [](int32_t fd, std::function<void()> closed) {
         int32_t released;
         {
           FileDescriptor owner(fd);
           released = owner.release();
         }
         EXPECT_TRUE(isOpenDescriptor(released));
         ::close(released);
         closed();
       }},
      {"a plain stream closes with its end",
       [](int32_t fd, std::function<void()> closed) {
         { PlainStream stream{FileDescriptor(fd)}; }
         closed();
       }},
      {"a plain stream closed explicitly, then ended",
       [](int32_t fd, std::function<void()> closed) {
         PlainStream stream{FileDescriptor(fd)};
         stream.close(kGracefulDisconnect);
         EXPECT_FALSE(stream.isOpen());
         EXPECT_EQ(stream.fd(), osInvalidSocket);
         closed();
         stream.close(kGracefulDisconnect);
       }},
      {"a moved plain stream is closed by its new owner only",
       [](int32_t fd, std::function<void()> closed) {
         auto moved = std::make_unique<PlainStream>(FileDescriptor(fd));
         {
           PlainStream first{FileDescriptor()};
           first = std::move(*moved);
           moved.reset();
           EXPECT_TRUE(isOpenDescriptor(fd));
         }
         closed();
       }},
      {"a socket record closes with its last owner",
       [](int32_t fd, std::function<void()> closed) {
         Socket socket = newSocket(fd, AddressFamily::local, SockType::stream, Protocol::tcp);
         Socket owner = std::move(socket);
         EXPECT_TRUE(isOpenDescriptor(fd));
         owner.reset();
         closed();
       }},
      {"a socket record closed twice, then ended",
       [](int32_t fd, std::function<void()> closed) {
         Socket socket = newSocket(fd, AddressFamily::local, SockType::stream, Protocol::tcp);
         close(*socket);
         EXPECT_TRUE(isClosed(*socket));
         closed();
         close(*socket);
         socket.reset();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectClosedOnce(c.use);
  }
}

TEST(Socket, ADroppedConnectionIsClosedAndThePeerSeesTheEnd) {
  int before = test::openDescriptorCount();
  {
    ScriptedServer server({test::expect("ping"), test::readToEnd()});
    {
      Socket socket = dial(server.host(), server.port());
      send(*socket, "ping");
    }
    // The server's read to the end returns only once the client has closed.
    EXPECT_TRUE(server.finish());
    EXPECT_EQ(server.failures(), "");
  }
  EXPECT_EQ(test::openDescriptorCount(), before);
}

}  // namespace
}  // namespace scrap
