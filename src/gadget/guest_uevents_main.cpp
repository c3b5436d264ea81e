// SPDX-License-Identifier: Apache-2.0
// halvex-guest-uevents: the one job of a udev daemon that libusb needs, for the test guest,
// which has no udev. libusb learns of devices that come and go from libudev's monitor, which
// listens to udevd's rebroadcast of the kernel's uevents, not to the kernel itself; without it
// a device that is unplugged and plugged in again stays unknown to a running process. This
// forwards every kernel uevent to libudev's listeners in the form udevd sends (a "libudev"
// header, its magic and the subsystem and device-type hashes that the listeners' socket
// filters test, then the event's KEY=value properties). Runs until killed.

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The netlink groups of the uevent socket: the kernel's own, and udevd's.
constexpr uint32_t kKernelGroup = 1;
constexpr uint32_t kUdevGroup = 2;
constexpr uint32_t kUdevMagic = 0xfeedcafe;

struct MonitorHeader {
  char Prefix[8];  // "libudev"
  uint32_t Magic;  // network order
  uint32_t HeaderSize;
  uint32_t PropertiesOffset;
  uint32_t PropertiesLength;
  uint32_t SubsystemHash;  // network order
  uint32_t DevtypeHash;    // network order
  uint32_t TagBloomHigh;
  uint32_t TagBloomLow;
};
static_assert(sizeof(MonitorHeader) == 40);

// MurmurHash2 with seed 0, the hash libudev's filters compare.
uint32_t Murmur2(std::string_view s) {
  constexpr uint32_t m = 0x5bd1e995;
  uint32_t h = static_cast<uint32_t>(s.size());
  const auto* data = reinterpret_cast<const unsigned char*>(s.data());
  size_t len = s.size();
  while (len >= 4) {
    uint32_t k;
    std::memcpy(&k, data, 4);
    k *= m;
    k ^= k >> 24;
    k *= m;
    h *= m;
    h ^= k;
    data += 4;
    len -= 4;
  }
  switch (len) {
    case 3:
      h ^= uint32_t{data[2]} << 16;
      [[fallthrough]];
    case 2:
      h ^= uint32_t{data[1]} << 8;
      [[fallthrough]];
    case 1:
      h ^= data[0];
      h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

}  // namespace

int main() {
  const int in = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  const int out = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  sockaddr_nl listen{};
  listen.nl_family = AF_NETLINK;
  listen.nl_groups = kKernelGroup;
  sockaddr_nl self{};
  self.nl_family = AF_NETLINK;
  if (in < 0 || out < 0 || ::bind(in, reinterpret_cast<sockaddr*>(&listen), sizeof listen) != 0 ||
      ::bind(out, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
    std::perror("halvex-guest-uevents: netlink");
    return 1;
  }
  std::printf("HX-UEVENTS forwarding\n");
  std::fflush(stdout);

  sockaddr_nl udev{};
  udev.nl_family = AF_NETLINK;
  udev.nl_groups = kUdevGroup;
  std::array<char, 16384> buffer{};
  for (;;) {
    const ssize_t n = ::recv(in, buffer.data(), buffer.size() - 1, 0);
    if (n <= 0) continue;
    // "ACTION@DEVPATH", then NUL-separated KEY=value properties.
    const size_t head = std::strlen(buffer.data()) + 1;
    if (head >= static_cast<size_t>(n)) continue;
    std::string_view subsystem;
    std::string_view devtype;
    for (size_t at = head; at < static_cast<size_t>(n);) {
      const std::string_view property(buffer.data() + at);
      if (property.substr(0, 10) == "SUBSYSTEM=") subsystem = property.substr(10);
      if (property.substr(0, 8) == "DEVTYPE=") devtype = property.substr(8);
      at += property.size() + 1;
    }
    MonitorHeader header{};
    std::memcpy(header.Prefix, "libudev", 8);
    header.Magic = htonl(kUdevMagic);
    header.HeaderSize = sizeof header;
    header.PropertiesOffset = sizeof header;
    header.PropertiesLength = static_cast<uint32_t>(n - head);
    header.SubsystemHash = subsystem.empty() ? 0 : htonl(Murmur2(subsystem));
    header.DevtypeHash = devtype.empty() ? 0 : htonl(Murmur2(devtype));
    iovec parts[2] = {{&header, sizeof header}, {buffer.data() + head, n - head}};
    msghdr message{};
    message.msg_name = &udev;
    message.msg_namelen = sizeof udev;
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    // No listener yet is not an error: the event simply has no one to tell.
    ::sendmsg(out, &message, 0);
  }
}
