// SPDX-License-Identifier: MIT
// Writing without waiting leaves the descriptor's own flags alone: O_NONBLOCK
// belongs to the open file description, which the parent and the fail-fast
// end share, and the fail-fast line must still be written when the reader is
// slow. A pipe or terminal is opened a second time through /proc instead,
// which gives a description of our own that may be non-blocking.
#include "platform/diagnostic.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

namespace platform {
namespace {

struct Descriptor {
  int fd = -1;
  bool owned = false;
  bool socket = false;
  bool poll_first = false;  // only when no description of our own could be had

  ~Descriptor() {
    if (owned) ::close(fd);
  }
};

bool write_all_or_nothing(const Descriptor& out, std::string_view text) {
  if (out.fd < 0) return false;
  if (out.poll_first) {
    pollfd ready{out.fd, POLLOUT, 0};
    if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return false;
  }
  for (;;) {
    const ssize_t written =
        out.socket ? ::send(out.fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                   : ::write(out.fd, text.data(), text.size());
    if (written >= 0) return static_cast<std::size_t>(written) == text.size();
    if (errno != EINTR) return false;
  }
}

}  // namespace

DiagnosticLog::Sink descriptor_sink(int fd) {
  auto out = std::make_shared<Descriptor>();
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    out->fd = fd;
    if (S_ISSOCK(info.st_mode)) {
      out->socket = true;
    } else if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
      // A pipe nobody reads any more (ENXIO) is left alone altogether.
      const std::string path = "/proc/self/fd/" + std::to_string(fd);
      const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (own >= 0) {
        out->fd = own;
        out->owned = true;
      } else if (errno == ENXIO) {
        out->fd = -1;
      } else {
        out->poll_first = true;
      }
    }
    // A regular file takes a write without waiting for anyone.
  }
  return [out](std::string_view text) { return write_all_or_nothing(*out, text); };
}

}  // namespace platform
