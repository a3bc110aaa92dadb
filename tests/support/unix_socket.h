// A Unix-domain stream socket bound to a path, listening unless asked not
// to: the server end of the pipe tests. Closing it leaves the socket file
// behind, as a server that dies does.
#pragma once

#include <string>

namespace tavin_test {

class UnixSocket {
 public:
  explicit UnixSocket(const std::string& path, bool listening = true);
  ~UnixSocket() { Close(); }
  UnixSocket(const UnixSocket&) = delete;
  UnixSocket& operator=(const UnixSocket&) = delete;

  void Close();

 private:
  int fd_ = -1;
};

}  // namespace tavin_test
