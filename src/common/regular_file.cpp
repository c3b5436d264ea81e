// SPDX-License-Identifier: Apache-2.0
#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace halvex {

std::string OpenErrorText(int error, bool followLinks) {
  switch (error) {
    case ENOENT:
      return "no such file";
    case ENOTDIR:
      return "no such file (a part of its path is not a folder)";
    case ELOOP:
      // With O_NOFOLLOW the last part of the path was a link; otherwise the links go round.
      return followLinks ? "its symbolic links form a loop" : "it is a symbolic link";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EISDIR:
      return "it is a folder, not a regular file";
    case ENXIO:
      return "it is a named pipe or a device, not a regular file";
    default:
      return std::strerror(error);
  }
}

std::string NotRegularFileText(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder, not a regular file";
  if (S_ISFIFO(mode)) return "it is a named pipe (FIFO), not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  if (S_ISLNK(mode)) return "it is a symbolic link";
  return "it is not a regular file";
}

int OpenRegularFile(const std::filesystem::path& path, int flags, std::string& why, mode_t mode) {
  const bool followLinks = (flags & O_NOFOLLOW) == 0;
  struct stat st {};
  // A device is not even opened: opening some (a serial line, a tape) already does something.
  const int looked = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (looked == 0 && !S_ISREG(st.st_mode)) {
    why = NotRegularFileText(st.st_mode);
    return -1;
  }
  if (looked != 0 && (errno != ENOENT || (flags & O_CREAT) == 0)) {
    why = OpenErrorText(errno, followLinks);
    return -1;
  }
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    why = OpenErrorText(errno, followLinks);
    return -1;
  }
  // Checked again on what was opened: the path may name something else by now.
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    why = NotRegularFileText(st.st_mode);
    ::close(fd);
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    why = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace halvex
