// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/private_file.h"

namespace platform {
namespace {

// A descriptor closed on every way out.
struct Descriptor {
  int fd;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string failure(const std::string& what, const std::filesystem::path& file) {
  return "cannot " + what + " " + file.string() + ": " + std::strerror(errno);
}

Result<void> write_all(const std::filesystem::path& file, const std::string& text) {
  const Descriptor out(
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.fd < 0) return fail(failure("write", file));
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t step = ::write(out.fd, text.data() + written, text.size() - written);
    if (step < 0 && errno == EINTR) continue;
    if (step < 0) return fail(failure("write", file));
    written += static_cast<std::size_t>(step);
  }
  if (::fsync(out.fd) != 0) return fail(failure("write", file));
  return {};
}

}  // namespace

Result<void> update_private_file(
    const std::filesystem::path& file,
    const std::function<std::string(const std::optional<std::string>& current)>& update) {
  const std::filesystem::path lock_file = file.string() + ".lock";
  const Descriptor lock(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.fd < 0) return fail(failure("lock", lock_file));
  while (::flock(lock.fd, LOCK_EX) != 0) {
    if (errno != EINTR) return fail(failure("lock", lock_file));
  }
  auto current = read_text_file(file);
  if (!current) return std::unexpected(current.error());
  // The temporary name is taken only under the lock, so no other copy writes it meanwhile.
  const std::filesystem::path temporary = file.string() + ".new";
  if (auto written = write_all(temporary, update(*current)); !written) {
    ::unlink(temporary.c_str());
    return written;
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const std::string error = failure("replace", file);
    ::unlink(temporary.c_str());
    return fail(error);
  }
  return {};  // the lock goes with its descriptor
}

}  // namespace platform
