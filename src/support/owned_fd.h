// A file descriptor with one owner, closed when the owner lets it go, so no
// early return or exception leaks one. Moving it hands it over.
#pragma once

#include <unistd.h>

#include <utility>

namespace nurlo {

class OwnedFd {
 public:
  // -1 holds nothing; so does any other negative value a failed call returns.
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~OwnedFd() { reset(); }

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  explicit operator bool() const { return ok(); }

  // Hands the descriptor to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }

  // Closes what it held and holds `fd` instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace nurlo
