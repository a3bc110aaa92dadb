// A Unix-domain socket server for the pipe tests.
//
//   tavin_listener PATH [bind] [after MS] [for S]
//
// binds a stream socket to PATH and listens on it ("bind": only binds),
// after MS milliseconds when asked, then stays until killed or S seconds
// (default 60) have passed, so that no test leaves it behind for long.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH [bind] [after MS] [for S]\n", argv[0]);
    return 2;
  }
  bool listen_too = true;
  long after_ms = 0;
  long for_s = 60;
  for (int i = 2; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "bind") {
      listen_too = false;
    } else if (word == "after" && i + 1 < argc) {
      after_ms = std::atol(argv[++i]);
    } else if (word == "for" && i + 1 < argc) {
      for_s = std::atol(argv[++i]);
    } else {
      std::fprintf(stderr, "unknown word: %s\n", argv[i]);
      return 2;
    }
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(argv[1]) >= sizeof address.sun_path) return 2;
  std::strcpy(address.sun_path, argv[1]);
  if (after_ms > 0) usleep(static_cast<useconds_t>(after_ms) * 1000);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("bind");
    return 1;
  }
  if (listen_too && listen(fd, 4) != 0) {
    std::perror("listen");
    return 1;
  }
  sleep(static_cast<unsigned>(for_s));
  return 0;
}
