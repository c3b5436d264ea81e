#include "raster/raster_kernels.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define HALVEX_X86_64 1
#endif

namespace halvex::kernels {

namespace {

constexpr size_t kColumnBytes = 360;
constexpr size_t kBlockBytes = 45;
constexpr size_t kDataBytes = kBlockBytes - kFirstDataNozzleByte;  // 23

// Spread of a band byte: its four dots, each moved to bits 7-6 of its own byte (dot c in byte
// c). Shifting such a word right by 2, 4 or 6 keeps every dot inside its byte whatever the byte
// order, so four spreads ORed give four nozzle bytes at once.
constexpr std::array<uint32_t, 256> MakeSpreadTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t word = 0;
    for (uint32_t c = 0; c < 4; ++c) {
      const uint32_t dot = (b >> (6 - 2 * c)) & 3u;
      if constexpr (std::endian::native == std::endian::little)
        word |= (dot << 6) << (8 * c);
      else
        word |= (dot << 6) << (8 * (3 - c));
    }
    table[b] = word;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kSpread = MakeSpreadTable();

uint32_t PackWord(const uint8_t* const rows[4], size_t byteIndex) {
  return kSpread[rows[0][byteIndex]] | (kSpread[rows[1][byteIndex]] >> 2) |
         (kSpread[rows[2][byteIndex]] >> 4) | (kSpread[rows[3][byteIndex]] >> 6);
}

// Packs columns [firstColumn, columns); firstColumn is a multiple of 4.
void PackRowGroupPortable(const uint8_t* const rows[4], uint8_t* out, size_t firstColumn,
                          size_t columns) {
  size_t x = firstColumn;
  for (; x + 4 <= columns; x += 4) {
    uint32_t word;
    std::memcpy(&word, out + x, 4);
    word |= PackWord(rows, x / 4);
    std::memcpy(out + x, &word, 4);
  }
  if (x < columns) {
    // The last byte holds dots past the packed columns: take only those below `columns`.
    uint8_t bytes[4];
    const uint32_t word = PackWord(rows, x / 4);
    std::memcpy(bytes, &word, 4);
    for (size_t c = 0; x + c < columns; ++c) out[x + c] |= bytes[c];
  }
}

void AndRowPortable(uint8_t* row, const uint8_t* mask, size_t bytes, bool complement) {
  const uint8_t flip = complement ? 0xFF : 0x00;
  for (size_t j = 0; j < bytes; ++j) row[j] &= static_cast<uint8_t>(mask[j] ^ flip);
}

void PlaceColumnsPortable(const ChannelPlacement& p, size_t from, size_t to) {
  const size_t base = kBlockBytes * p.channel;
  for (size_t n = from; n < to; ++n) {
    const size_t j = p.mirrored ? p.sourceStart - (n - p.first) : p.sourceStart + (n - p.first);
    uint8_t* column = p.transfer + n * kColumnBytes + base;
    for (size_t i = kFirstDataNozzleByte; i < kBlockBytes; ++i)
      column[i] = p.nozzlePlane[i * p.rowStride + j];
  }
}

#if HALVEX_X86_64

// ---- SSE2 -------------------------------------------------------------------------------------

// Transposes the 4 x 4 matrix of 2-bit dots in every 32-bit lane: byte r of a lane holds band
// row r, dot c of it sits at bit 8r + 6 - 2c. Two delta swaps: first the off-diagonal 2 x 2
// blocks, then the off-diagonal dots inside each block.
inline __m128i Transpose2Bit(__m128i x) {
  __m128i t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi32(x, 20)), _mm_set1_epi32(0x00000F0F));
  x = _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi32(t, 20)));
  t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi32(x, 10)), _mm_set1_epi32(0x00330033));
  return _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi32(t, 10)));
}

inline void OrStore(uint8_t* p, __m128i v) {
  __m128i* q = reinterpret_cast<__m128i*>(p);
  _mm_storeu_si128(q, _mm_or_si128(_mm_loadu_si128(q), v));
}

void PackRowGroupSse2(const uint8_t* const rows[4], uint8_t* out, size_t firstColumn,
                      size_t columns) {
  size_t x = firstColumn;
  for (; x + 64 <= columns; x += 64) {
    const size_t b = x / 4;
    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + b));
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[1] + b));
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2] + b));
    const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[3] + b));
    const __m128i lo01 = _mm_unpacklo_epi8(r0, r1), hi01 = _mm_unpackhi_epi8(r0, r1);
    const __m128i lo23 = _mm_unpacklo_epi8(r2, r3), hi23 = _mm_unpackhi_epi8(r2, r3);
    OrStore(out + x, Transpose2Bit(_mm_unpacklo_epi16(lo01, lo23)));
    OrStore(out + x + 16, Transpose2Bit(_mm_unpackhi_epi16(lo01, lo23)));
    OrStore(out + x + 32, Transpose2Bit(_mm_unpacklo_epi16(hi01, hi23)));
    OrStore(out + x + 48, Transpose2Bit(_mm_unpackhi_epi16(hi01, hi23)));
  }
  PackRowGroupPortable(rows, out, x, columns);
}

void AndRowSse2(uint8_t* row, const uint8_t* mask, size_t bytes, bool complement) {
  size_t j = 0;
  for (; j + 16 <= bytes; j += 16) {
    __m128i* p = reinterpret_cast<__m128i*>(row + j);
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + j));
    const __m128i v = _mm_loadu_si128(p);
    _mm_storeu_si128(p, complement ? _mm_andnot_si128(m, v) : _mm_and_si128(v, m));
  }
  AndRowPortable(row + j, mask + j, bytes - j, complement);
}

// 16 x 16 byte transpose: in[r] byte c -> out[c] byte r, in four rounds of unpacks of 8-,
// 16-, 32- and 64-bit elements.
inline void Transpose16Sse2(const __m128i in[16], __m128i out[16]) {
  __m128i b[16], c[16], d[16];
  for (int p = 0; p < 8; ++p) {
    b[p] = _mm_unpacklo_epi8(in[2 * p], in[2 * p + 1]);      // rows 2p, 2p+1; columns 0-7
    b[p + 8] = _mm_unpackhi_epi8(in[2 * p], in[2 * p + 1]);  // columns 8-15
  }
  for (int h = 0; h < 2; ++h)
    for (int p = 0; p < 4; ++p) {
      // c[4 * blk + p]: rows 4p to 4p + 3 of columns 4 * blk to 4 * blk + 3
      c[8 * h + p] = _mm_unpacklo_epi16(b[8 * h + 2 * p], b[8 * h + 2 * p + 1]);
      c[8 * h + 4 + p] = _mm_unpackhi_epi16(b[8 * h + 2 * p], b[8 * h + 2 * p + 1]);
    }
  for (int blk = 0; blk < 4; ++blk)
    for (int p = 0; p < 2; ++p) {
      // d[4 * blk + p]: rows 8p to 8p + 7 of columns 4 * blk and 4 * blk + 1; + 2: the next two
      d[4 * blk + p] = _mm_unpacklo_epi32(c[4 * blk + 2 * p], c[4 * blk + 2 * p + 1]);
      d[4 * blk + 2 + p] = _mm_unpackhi_epi32(c[4 * blk + 2 * p], c[4 * blk + 2 * p + 1]);
    }
  for (int blk = 0; blk < 4; ++blk) {
    out[4 * blk + 0] = _mm_unpacklo_epi64(d[4 * blk + 0], d[4 * blk + 1]);
    out[4 * blk + 1] = _mm_unpackhi_epi64(d[4 * blk + 0], d[4 * blk + 1]);
    out[4 * blk + 2] = _mm_unpacklo_epi64(d[4 * blk + 2], d[4 * blk + 3]);
    out[4 * blk + 3] = _mm_unpackhi_epi64(d[4 * blk + 2], d[4 * blk + 3]);
  }
}

// 23 data rows go as two overlapping 16-row transposes (rows 22-37 and 29-44); the overlap is
// written twice with the same bytes.
constexpr size_t kUpperRows = kFirstDataNozzleByte + kDataBytes - 16;  // 29

void PlaceChannelSse2(const ChannelPlacement& p) {
  const size_t base = kBlockBytes * p.channel;
  size_t n = p.first;
  for (; n + 16 <= p.last; n += 16) {
    const size_t j =
        p.mirrored ? p.sourceStart - (n - p.first) - 15 : p.sourceStart + (n - p.first);
    for (size_t i0 : {kFirstDataNozzleByte, kUpperRows}) {
      __m128i in[16], out[16];
      for (size_t r = 0; r < 16; ++r)
        in[r] = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(p.nozzlePlane + (i0 + r) * p.rowStride + j));
      Transpose16Sse2(in, out);
      uint8_t* dst = p.transfer + n * kColumnBytes + base + i0;
      for (size_t c = 0; c < 16; ++c) {
        const size_t col = p.mirrored ? 15 - c : c;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + col * kColumnBytes), out[c]);
      }
    }
  }
  PlaceColumnsPortable(p, n, p.last);
}

// ---- AVX2 -------------------------------------------------------------------------------------

#define HALVEX_AVX2 __attribute__((target("avx2")))

HALVEX_AVX2 inline __m256i Transpose2BitAvx2(__m256i x) {
  __m256i t = _mm256_and_si256(_mm256_xor_si256(x, _mm256_srli_epi32(x, 20)),
                               _mm256_set1_epi32(0x00000F0F));
  x = _mm256_xor_si256(x, _mm256_xor_si256(t, _mm256_slli_epi32(t, 20)));
  t = _mm256_and_si256(_mm256_xor_si256(x, _mm256_srli_epi32(x, 10)),
                       _mm256_set1_epi32(0x00330033));
  return _mm256_xor_si256(x, _mm256_xor_si256(t, _mm256_slli_epi32(t, 10)));
}

HALVEX_AVX2 inline void OrStoreAvx2(uint8_t* p, __m256i v) {
  __m256i* q = reinterpret_cast<__m256i*>(p);
  _mm256_storeu_si256(q, _mm256_or_si256(_mm256_loadu_si256(q), v));
}

HALVEX_AVX2 void PackRowGroupAvx2(const uint8_t* const rows[4], uint8_t* out, size_t columns) {
  size_t x = 0;
  for (; x + 128 <= columns; x += 128) {
    const size_t b = x / 4;
    const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[0] + b));
    const __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[1] + b));
    const __m256i r2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2] + b));
    const __m256i r3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[3] + b));
    const __m256i lo01 = _mm256_unpacklo_epi8(r0, r1), hi01 = _mm256_unpackhi_epi8(r0, r1);
    const __m256i lo23 = _mm256_unpacklo_epi8(r2, r3), hi23 = _mm256_unpackhi_epi8(r2, r3);
    // Unpacks stay inside 128-bit lanes: v0 holds band bytes 0-3 | 16-19, v1 4-7 | 20-23, ...
    const __m256i v0 = Transpose2BitAvx2(_mm256_unpacklo_epi16(lo01, lo23));
    const __m256i v1 = Transpose2BitAvx2(_mm256_unpackhi_epi16(lo01, lo23));
    const __m256i v2 = Transpose2BitAvx2(_mm256_unpacklo_epi16(hi01, hi23));
    const __m256i v3 = Transpose2BitAvx2(_mm256_unpackhi_epi16(hi01, hi23));
    OrStoreAvx2(out + x, _mm256_permute2x128_si256(v0, v1, 0x20));
    OrStoreAvx2(out + x + 32, _mm256_permute2x128_si256(v2, v3, 0x20));
    OrStoreAvx2(out + x + 64, _mm256_permute2x128_si256(v0, v1, 0x31));
    OrStoreAvx2(out + x + 96, _mm256_permute2x128_si256(v2, v3, 0x31));
  }
  PackRowGroupSse2(rows, out, x, columns);
}

// The same transpose on two 16 x 16 blocks at once, one per 128-bit lane.
HALVEX_AVX2 inline void Transpose16Avx2(const __m256i in[16], __m256i out[16]) {
  __m256i b[16], c[16], d[16];
  for (int p = 0; p < 8; ++p) {
    b[p] = _mm256_unpacklo_epi8(in[2 * p], in[2 * p + 1]);
    b[p + 8] = _mm256_unpackhi_epi8(in[2 * p], in[2 * p + 1]);
  }
  for (int h = 0; h < 2; ++h)
    for (int p = 0; p < 4; ++p) {
      c[8 * h + p] = _mm256_unpacklo_epi16(b[8 * h + 2 * p], b[8 * h + 2 * p + 1]);
      c[8 * h + 4 + p] = _mm256_unpackhi_epi16(b[8 * h + 2 * p], b[8 * h + 2 * p + 1]);
    }
  for (int blk = 0; blk < 4; ++blk)
    for (int p = 0; p < 2; ++p) {
      d[4 * blk + p] = _mm256_unpacklo_epi32(c[4 * blk + 2 * p], c[4 * blk + 2 * p + 1]);
      d[4 * blk + 2 + p] = _mm256_unpackhi_epi32(c[4 * blk + 2 * p], c[4 * blk + 2 * p + 1]);
    }
  for (int blk = 0; blk < 4; ++blk) {
    out[4 * blk + 0] = _mm256_unpacklo_epi64(d[4 * blk + 0], d[4 * blk + 1]);
    out[4 * blk + 1] = _mm256_unpackhi_epi64(d[4 * blk + 0], d[4 * blk + 1]);
    out[4 * blk + 2] = _mm256_unpacklo_epi64(d[4 * blk + 2], d[4 * blk + 3]);
    out[4 * blk + 3] = _mm256_unpackhi_epi64(d[4 * blk + 2], d[4 * blk + 3]);
  }
}

HALVEX_AVX2 void PlaceChannelAvx2(const ChannelPlacement& p) {
  const size_t base = kBlockBytes * p.channel;
  size_t n = p.first;
  for (; n + 32 <= p.last; n += 32) {
    const size_t j =
        p.mirrored ? p.sourceStart - (n - p.first) - 31 : p.sourceStart + (n - p.first);
    for (size_t i0 : {kFirstDataNozzleByte, kUpperRows}) {
      __m256i in[16], out[16];
      for (size_t r = 0; r < 16; ++r)
        in[r] = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(p.nozzlePlane + (i0 + r) * p.rowStride + j));
      Transpose16Avx2(in, out);
      uint8_t* dst = p.transfer + n * kColumnBytes + base + i0;
      for (size_t c = 0; c < 16; ++c) {
        // Lane 0 holds source column j + c, lane 1 source column j + 16 + c.
        const size_t col0 = p.mirrored ? 31 - c : c;
        const size_t col1 = p.mirrored ? 15 - c : 16 + c;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + col0 * kColumnBytes),
                         _mm256_castsi256_si128(out[c]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + col1 * kColumnBytes),
                         _mm256_extracti128_si256(out[c], 1));
      }
    }
  }
  ChannelPlacement rest = p;
  rest.first = n;
  rest.sourceStart = p.mirrored ? p.sourceStart - (n - p.first) : p.sourceStart + (n - p.first);
  PlaceChannelSse2(rest);
}

HALVEX_AVX2 void AndRowAvx2(uint8_t* row, const uint8_t* mask, size_t bytes, bool complement) {
  size_t j = 0;
  for (; j + 32 <= bytes; j += 32) {
    __m256i* p = reinterpret_cast<__m256i*>(row + j);
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + j));
    const __m256i v = _mm256_loadu_si256(p);
    _mm256_storeu_si256(p, complement ? _mm256_andnot_si256(m, v) : _mm256_and_si256(v, m));
  }
  AndRowSse2(row + j, mask + j, bytes - j, complement);
}

#endif  // HALVEX_X86_64

}  // namespace

KernelLevel BestKernelLevel() {
#if HALVEX_X86_64
  return __builtin_cpu_supports("avx2") ? KernelLevel::Avx2 : KernelLevel::Sse2;
#else
  return KernelLevel::Portable;
#endif
}

KernelLevel SupportedLevel(KernelLevel wanted) {
  const KernelLevel best = BestKernelLevel();
  return static_cast<uint8_t>(wanted) <= static_cast<uint8_t>(best) ? wanted : best;
}

const char* KernelLevelName(KernelLevel level) {
  switch (level) {
    case KernelLevel::Portable:
      return "portable";
    case KernelLevel::Sse2:
      return "sse2";
    case KernelLevel::Avx2:
      return "avx2";
  }
  return "?";
}

void PackRowGroup(KernelLevel level, const uint8_t* const rows[4], uint8_t* nozzleRow,
                  size_t columns) {
#if HALVEX_X86_64
  if (level == KernelLevel::Avx2) return PackRowGroupAvx2(rows, nozzleRow, columns);
  if (level == KernelLevel::Sse2) return PackRowGroupSse2(rows, nozzleRow, 0, columns);
#endif
  (void)level;
  PackRowGroupPortable(rows, nozzleRow, 0, columns);
}

void AndRow(KernelLevel level, uint8_t* row, const uint8_t* mask, size_t bytes, bool complement) {
#if HALVEX_X86_64
  if (level == KernelLevel::Avx2) return AndRowAvx2(row, mask, bytes, complement);
  if (level == KernelLevel::Sse2) return AndRowSse2(row, mask, bytes, complement);
#endif
  (void)level;
  AndRowPortable(row, mask, bytes, complement);
}

void PlaceChannel(KernelLevel level, const ChannelPlacement& placement) {
  if (placement.first >= placement.last) return;
#if HALVEX_X86_64
  if (level == KernelLevel::Avx2) return PlaceChannelAvx2(placement);
  if (level == KernelLevel::Sse2) return PlaceChannelSse2(placement);
#endif
  (void)level;
  PlaceColumnsPortable(placement, placement.first, placement.last);
}

}  // namespace halvex::kernels
