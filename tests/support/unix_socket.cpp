/*
 * Binds a stream socket to a path on construction and listens if asked, reporting a failed step as
 * a test failure that does not stop the test.
 */
#include "support/unix_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace tavin_test {

UnixSocket::UnixSocket(const std::string& path, bool listening) {
  fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  EXPECT_LT(path.size(), sizeof address.sun_path) << path;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  if (listening) {
    EXPECT_EQ(listen(fd_, 4), 0) << path;
  }
}

void UnixSocket::Close() {
  if (fd_ >= 0) close(fd_);
  // Lets the destructor run after an explicit Close without closing the descriptor twice.
  fd_ = -1;
}

}  // namespace tavin_test
