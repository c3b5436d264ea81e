// SPDX-License-Identifier: Apache-2.0
#pragma once
// Reads a classic pcap file of usbmon records back, field by field, for the capture tests.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

namespace halvex::test {

// Loads a whole capture into memory. ReadPcap takes the 24-byte file header, then turns each pair
// of record headers and the data behind it into one UsbmonRecord, in file order. Numbers are put
// together byte by byte, lowest first, so the host's byte order does not matter. Header values are
// handed on as read, for the tests to compare.
struct UsbmonRecord {
  // pcap record header
  uint32_t TsSec = 0, TsUsec = 0, InclLen = 0, OrigLen = 0;
  // usbmon header
  uint64_t Id = 0;
  char Type = 0;
  uint8_t XferType = 0, Endpoint = 0, Device = 0;
  uint16_t Bus = 0;
  char FlagSetup = 0, FlagData = 0;
  int64_t Sec = 0;
  int32_t Usec = 0;
  int32_t Status = 0;
  uint32_t Length = 0, LenCap = 0;
  std::array<uint8_t, 8> Setup{};
  std::vector<uint8_t> Data;
  int64_t Us() const { return Sec * 1'000'000 + Usec; }
};

struct PcapFile {
  uint32_t Magic = 0, SnapLen = 0, LinkType = 0;
  uint16_t Major = 0, Minor = 0;
  std::vector<UsbmonRecord> Records;
};

inline std::optional<PcapFile> ReadPcap(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  auto take = [f](void* p, size_t n) { return std::fread(p, 1, n, f) == n; };
  auto u16 = [](const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); };
  // The top byte is widened to unsigned before its shift, because as an int a value of 0x80 or
  // more would run into the sign bit.
  auto u32 = [](const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
  };
  auto u64 = [&](const uint8_t* p) { return u32(p) | static_cast<uint64_t>(u32(p + 4)) << 32; };
  PcapFile file;
  std::array<uint8_t, 24> h{};
  if (!take(h.data(), h.size())) {
    std::fclose(f);
    return std::nullopt;
  }
  file.Magic = u32(&h[0]);
  file.Major = u16(&h[4]);
  file.Minor = u16(&h[6]);
  file.SnapLen = u32(&h[16]);
  file.LinkType = u32(&h[20]);
  // 16 bytes of pcap record header and 64 of usbmon header. InclLen counts the 64 as well, so 164
  // means 100 data bytes.
  std::array<uint8_t, 80> r{};
  while (take(r.data(), r.size())) {
    UsbmonRecord rec;
    rec.TsSec = u32(&r[0]);
    rec.TsUsec = u32(&r[4]);
    rec.InclLen = u32(&r[8]);
    rec.OrigLen = u32(&r[12]);
    const uint8_t* m = &r[16];
    rec.Id = u64(m);
    rec.Type = static_cast<char>(m[8]);
    rec.XferType = m[9];
    rec.Endpoint = m[10];
    rec.Device = m[11];
    rec.Bus = u16(m + 12);
    rec.FlagSetup = static_cast<char>(m[14]);
    rec.FlagData = static_cast<char>(m[15]);
    rec.Sec = static_cast<int64_t>(u64(m + 16));
    rec.Usec = static_cast<int32_t>(u32(m + 24));
    rec.Status = static_cast<int32_t>(u32(m + 28));
    rec.Length = u32(m + 32);
    rec.LenCap = u32(m + 36);
    for (size_t i = 0; i < 8; ++i) rec.Setup[i] = m[40 + i];
    rec.Data.resize(rec.InclLen - 64);
    // A record whose data are cut short is dropped, and the complete ones before it are still
    // returned.
    if (!rec.Data.empty() && !take(rec.Data.data(), rec.Data.size())) break;
    file.Records.push_back(std::move(rec));
  }
  std::fclose(f);
  return file;
}

}  // namespace halvex::test
