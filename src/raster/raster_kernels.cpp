// SPDX-License-Identifier: Apache-2.0
#include "raster/raster_kernels.h"

#include "jobfile/raster_buffers.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define HALVEX_X86_64 1
#endif

namespace halvex::kernels {

namespace {

constexpr size_t kBlockBytes = 45;
constexpr size_t kMaskPeriod = kMaskRowBytes;  // a mask row repeats every 50 bytes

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

// rows[j] &= mask[(phase + j) % 50] (or its complement) for j below `bytes`.
void MaskRowPortable(uint8_t* row, const uint8_t* mask, size_t bytes, bool complement,
                     size_t phase) {
  const uint8_t flip = complement ? 0xFF : 0x00;
  for (size_t j = 0; j < bytes; ++j) {
    row[j] &= static_cast<uint8_t>(mask[phase] ^ flip);
    if (++phase == kMaskPeriod) phase = 0;
  }
}

void PlaceColumnsPortable(const ChannelPlacement& p, size_t from, size_t to) {
  const size_t base = kBlockBytes * p.channel;
  for (size_t n = from; n < to; ++n) {
    const size_t j = p.mirrored ? p.sourceStart - (n - p.first) : p.sourceStart + (n - p.first);
    uint8_t* column = p.transfer + n * kColumnBytes + base;
    for (size_t i = kFirstCopiedNozzleByte; i < kBlockBytes; ++i)
      column[i] = p.nozzlePlane[i * kNozzleColumnsMax + j];
  }
}

#if HALVEX_X86_64

// ---- SSE2 -------------------------------------------------------------------------------------

// Byte j of rows r0 to r3 is a 4 x 4 matrix of 2-bit dots (row r, dot c at bits 7-2c, 6-2c).
// Two rounds of delta swaps between the rows transpose every such matrix at once, so that
// afterwards byte j of row c holds dot c of the four rows: the nozzle byte of column 4j + c.
// First the off-diagonal 2 x 2 blocks (nibbles of rows 0/2 and 1/3), then the off-diagonal dots
// inside each block (rows 0/1 and 2/3). Shifting 16-bit lanes is safe: the masks drop what
// crosses a byte.
inline void SwapDots(__m128i& a, __m128i& b, int shift, __m128i mask) {
  const __m128i t = _mm_and_si128(_mm_xor_si128(a, _mm_srli_epi16(b, shift)), mask);
  a = _mm_xor_si128(a, t);
  b = _mm_xor_si128(b, _mm_slli_epi16(t, shift));
}

inline void TransposeDots(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  const __m128i nibbles = _mm_set1_epi8(0x0F), dots = _mm_set1_epi8(0x33);
  SwapDots(r0, r2, 4, nibbles);
  SwapDots(r1, r3, 4, nibbles);
  SwapDots(r0, r1, 2, dots);
  SwapDots(r2, r3, 2, dots);
}

// Blank stretches of a band (no dot in any of the rows at hand) are common in real prints;
// packing, laying out or masking them would only rewrite zeros, so the kernels skip them.
inline bool AllZero(__m128i v) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF;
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
    __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + b));
    __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[1] + b));
    __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2] + b));
    __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[3] + b));
    if (AllZero(_mm_or_si128(_mm_or_si128(r0, r1), _mm_or_si128(r2, r3)))) continue;
    TransposeDots(r0, r1, r2, r3);
    // Interleave the four rows byte by byte: columns 4j to 4j + 3 in order.
    const __m128i lo01 = _mm_unpacklo_epi8(r0, r1), hi01 = _mm_unpackhi_epi8(r0, r1);
    const __m128i lo23 = _mm_unpacklo_epi8(r2, r3), hi23 = _mm_unpackhi_epi8(r2, r3);
    OrStore(out + x, _mm_unpacklo_epi16(lo01, lo23));
    OrStore(out + x + 16, _mm_unpackhi_epi16(lo01, lo23));
    OrStore(out + x + 32, _mm_unpacklo_epi16(hi01, hi23));
    OrStore(out + x + 48, _mm_unpackhi_epi16(hi01, hi23));
  }
  PackRowGroupPortable(rows, out, x, columns);
}

// The mask row laid out twice over, so that any 32 bytes from a phase below 50 can be loaded.
struct MaskWindow {
  explicit MaskWindow(const uint8_t* mask) {
    std::memcpy(bytes, mask, kMaskPeriod);
    std::memcpy(bytes + kMaskPeriod, mask, sizeof bytes - kMaskPeriod);
  }
  uint8_t bytes[kMaskPeriod + 32];
};

void MaskRowSse2(uint8_t* row, const uint8_t* mask, size_t bytes, bool complement) {
  const MaskWindow window(mask);
  size_t j = 0, phase = 0;
  for (; j + 16 <= bytes; j += 16) {
    __m128i* p = reinterpret_cast<__m128i*>(row + j);
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window.bytes + phase));
    phase += 16;
    if (phase >= kMaskPeriod) phase -= kMaskPeriod;
    const __m128i v = _mm_loadu_si128(p);
    if (AllZero(v)) continue;
    _mm_storeu_si128(p, complement ? _mm_andnot_si128(m, v) : _mm_and_si128(v, m));
  }
  MaskRowPortable(row + j, mask, bytes - j, complement, phase);
}

// 16 x 16 byte transpose: in[r] byte c -> out[c] byte r, in four rounds of unpacks of 8-,
// 16-, 32- and 64-bit elements.
inline void Transpose16Sse2(const __m128i in[16], __m128i out[16]) {
  __m128i b[16], c[16], d[16];
#pragma GCC unroll 16
  for (int p = 0; p < 8; ++p) {
    b[p] = _mm_unpacklo_epi8(in[2 * p], in[2 * p + 1]);      // rows 2p, 2p+1; columns 0-7
    b[p + 8] = _mm_unpackhi_epi8(in[2 * p], in[2 * p + 1]);  // columns 8-15
  }
#pragma GCC unroll 16
  for (int h = 0; h < 2; ++h)
#pragma GCC unroll 16
    for (int p = 0; p < 4; ++p) {
      // c[4 * blk + p]: rows 4p to 4p + 3 of columns 4 * blk to 4 * blk + 3
      c[8 * h + p] = _mm_unpacklo_epi16(b[8 * h + 2 * p], b[8 * h + 2 * p + 1]);
      c[8 * h + 4 + p] = _mm_unpackhi_epi16(b[8 * h + 2 * p], b[8 * h + 2 * p + 1]);
    }
#pragma GCC unroll 16
  for (int blk = 0; blk < 4; ++blk)
#pragma GCC unroll 16
    for (int p = 0; p < 2; ++p) {
      // d[4 * blk + p]: rows 8p to 8p + 7 of columns 4 * blk and 4 * blk + 1; + 2: the next two
      d[4 * blk + p] = _mm_unpacklo_epi32(c[4 * blk + 2 * p], c[4 * blk + 2 * p + 1]);
      d[4 * blk + 2 + p] = _mm_unpackhi_epi32(c[4 * blk + 2 * p], c[4 * blk + 2 * p + 1]);
    }
#pragma GCC unroll 16
  for (int blk = 0; blk < 4; ++blk) {
    out[4 * blk + 0] = _mm_unpacklo_epi64(d[4 * blk + 0], d[4 * blk + 1]);
    out[4 * blk + 1] = _mm_unpackhi_epi64(d[4 * blk + 0], d[4 * blk + 1]);
    out[4 * blk + 2] = _mm_unpacklo_epi64(d[4 * blk + 2], d[4 * blk + 3]);
    out[4 * blk + 3] = _mm_unpackhi_epi64(d[4 * blk + 2], d[4 * blk + 3]);
  }
}

// Nozzle rows 21 to 44 go as a 16-row transpose (rows 29 to 44) and an 8-row one (rows 21 to
// 28). Row 21 lies below the packed data and is zero; it is copied like the others so that the
// split is 16 + 8.
constexpr size_t kUpperRows = 29;
constexpr size_t kLowerRows = kFirstCopiedNozzleByte;

// 8 rows x 16 columns: out[q] holds columns 2q and 2q + 1, eight bytes each.
inline void Transpose8Sse2(const __m128i in[8], __m128i out[8]) {
  __m128i b[8];
#pragma GCC unroll 8
  for (int p = 0; p < 4; ++p) {
    b[p] = _mm_unpacklo_epi8(in[2 * p], in[2 * p + 1]);
    b[p + 4] = _mm_unpackhi_epi8(in[2 * p], in[2 * p + 1]);
  }
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    const __m128i c0 = _mm_unpacklo_epi16(b[4 * h + 0], b[4 * h + 1]);
    const __m128i c1 = _mm_unpackhi_epi16(b[4 * h + 0], b[4 * h + 1]);
    const __m128i c2 = _mm_unpacklo_epi16(b[4 * h + 2], b[4 * h + 3]);
    const __m128i c3 = _mm_unpackhi_epi16(b[4 * h + 2], b[4 * h + 3]);
    out[4 * h + 0] = _mm_unpacklo_epi32(c0, c2);
    out[4 * h + 1] = _mm_unpackhi_epi32(c0, c2);
    out[4 * h + 2] = _mm_unpacklo_epi32(c1, c3);
    out[4 * h + 3] = _mm_unpackhi_epi32(c1, c3);
  }
}

inline void StoreLow8(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}
inline void StoreHigh8(uint8_t* p, __m128i v) {
  // movhps: a builtin store, unlike _mm_storeh_pd, whose double* must be aligned.
  _mm_storeh_pi(reinterpret_cast<__m64*>(p), _mm_castsi128_ps(v));
}

// The column order is a template argument so that every store and load of a chunk is a
// constant displacement from one base register.
template <bool kMirrored>
void PlaceChannelSse2Order(const ChannelPlacement& p) {
  // Locals, not the struct: stores through uint8_t* could alias it and force reloads.
  const uint8_t* const plane = p.nozzlePlane;
  constexpr size_t stride = kNozzleColumnsMax;
  const size_t first = p.first, last = p.last, source = p.sourceStart;
  constexpr bool mirrored = kMirrored;
  uint8_t* const transfer = p.transfer + kBlockBytes * p.channel;
  // Source column j + c goes to column c of the chunk, or 15 - c when mirrored.
  constexpr ptrdiff_t step = mirrored ? -static_cast<ptrdiff_t>(kColumnBytes) : kColumnBytes;
  size_t n = first;
  for (; n + 16 <= last; n += 16) {
    const size_t j = mirrored ? source - (n - first) - 15 : source + (n - first);
    uint8_t* const base = transfer + (mirrored ? n + 15 : n) * kColumnBytes;
    auto column = [&](size_t c) { return base + static_cast<ptrdiff_t>(c) * step; };
    {
      __m128i in[16], out[16];
#pragma GCC unroll 16
      for (size_t r = 0; r < 16; ++r)
        in[r] = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(plane + (kUpperRows + r) * stride + j));
      __m128i any = in[0];
#pragma GCC unroll 16
      for (size_t r = 1; r < 16; ++r) any = _mm_or_si128(any, in[r]);
      if (!AllZero(any)) {
        Transpose16Sse2(in, out);
#pragma GCC unroll 16
        for (size_t c = 0; c < 16; ++c)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(column(c) + kUpperRows), out[c]);
      }
    }
    {
      __m128i in[8], out[8];
#pragma GCC unroll 8
      for (size_t r = 0; r < 8; ++r)
        in[r] = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(plane + (kLowerRows + r) * stride + j));
      __m128i any = in[0];
#pragma GCC unroll 8
      for (size_t r = 1; r < 8; ++r) any = _mm_or_si128(any, in[r]);
      if (!AllZero(any)) {
        Transpose8Sse2(in, out);
#pragma GCC unroll 8
        for (size_t q = 0; q < 8; ++q) {
          StoreLow8(column(2 * q) + kLowerRows, out[q]);
          StoreHigh8(column(2 * q + 1) + kLowerRows, out[q]);
        }
      }
    }
  }
  PlaceColumnsPortable(p, n, last);
}

void PlaceChannelSse2(const ChannelPlacement& p) {
  if (p.mirrored)
    PlaceChannelSse2Order<true>(p);
  else
    PlaceChannelSse2Order<false>(p);
}

// ---- AVX2 -------------------------------------------------------------------------------------

#define HALVEX_AVX2 __attribute__((target("avx2")))

HALVEX_AVX2 inline void SwapDotsAvx2(__m256i& a, __m256i& b, int shift, __m256i mask) {
  const __m256i t = _mm256_and_si256(_mm256_xor_si256(a, _mm256_srli_epi16(b, shift)), mask);
  a = _mm256_xor_si256(a, t);
  b = _mm256_xor_si256(b, _mm256_slli_epi16(t, shift));
}

HALVEX_AVX2 inline void TransposeDotsAvx2(__m256i& r0, __m256i& r1, __m256i& r2, __m256i& r3) {
  const __m256i nibbles = _mm256_set1_epi8(0x0F), dots = _mm256_set1_epi8(0x33);
  SwapDotsAvx2(r0, r2, 4, nibbles);
  SwapDotsAvx2(r1, r3, 4, nibbles);
  SwapDotsAvx2(r0, r1, 2, dots);
  SwapDotsAvx2(r2, r3, 2, dots);
}

HALVEX_AVX2 inline void OrStoreAvx2(uint8_t* p, __m256i v) {
  __m256i* q = reinterpret_cast<__m256i*>(p);
  _mm256_storeu_si256(q, _mm256_or_si256(_mm256_loadu_si256(q), v));
}

HALVEX_AVX2 void PackRowGroupAvx2(const uint8_t* const rows[4], uint8_t* out, size_t columns) {
  size_t x = 0;
  for (; x + 128 <= columns; x += 128) {
    const size_t b = x / 4;
    __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[0] + b));
    __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[1] + b));
    __m256i r2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2] + b));
    __m256i r3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[3] + b));
    const __m256i any = _mm256_or_si256(_mm256_or_si256(r0, r1), _mm256_or_si256(r2, r3));
    if (_mm256_testz_si256(any, any)) continue;
    TransposeDotsAvx2(r0, r1, r2, r3);
    const __m256i lo01 = _mm256_unpacklo_epi8(r0, r1), hi01 = _mm256_unpackhi_epi8(r0, r1);
    const __m256i lo23 = _mm256_unpacklo_epi8(r2, r3), hi23 = _mm256_unpackhi_epi8(r2, r3);
    // Unpacks stay inside 128-bit lanes: v0 holds band bytes 0-3 | 16-19, v1 4-7 | 20-23, ...
    const __m256i v0 = _mm256_unpacklo_epi16(lo01, lo23);
    const __m256i v1 = _mm256_unpackhi_epi16(lo01, lo23);
    const __m256i v2 = _mm256_unpacklo_epi16(hi01, hi23);
    const __m256i v3 = _mm256_unpackhi_epi16(hi01, hi23);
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
#pragma GCC unroll 16
  for (int p = 0; p < 8; ++p) {
    b[p] = _mm256_unpacklo_epi8(in[2 * p], in[2 * p + 1]);
    b[p + 8] = _mm256_unpackhi_epi8(in[2 * p], in[2 * p + 1]);
  }
#pragma GCC unroll 16
  for (int h = 0; h < 2; ++h)
#pragma GCC unroll 16
    for (int p = 0; p < 4; ++p) {
      c[8 * h + p] = _mm256_unpacklo_epi16(b[8 * h + 2 * p], b[8 * h + 2 * p + 1]);
      c[8 * h + 4 + p] = _mm256_unpackhi_epi16(b[8 * h + 2 * p], b[8 * h + 2 * p + 1]);
    }
#pragma GCC unroll 16
  for (int blk = 0; blk < 4; ++blk)
#pragma GCC unroll 16
    for (int p = 0; p < 2; ++p) {
      d[4 * blk + p] = _mm256_unpacklo_epi32(c[4 * blk + 2 * p], c[4 * blk + 2 * p + 1]);
      d[4 * blk + 2 + p] = _mm256_unpackhi_epi32(c[4 * blk + 2 * p], c[4 * blk + 2 * p + 1]);
    }
#pragma GCC unroll 16
  for (int blk = 0; blk < 4; ++blk) {
    out[4 * blk + 0] = _mm256_unpacklo_epi64(d[4 * blk + 0], d[4 * blk + 1]);
    out[4 * blk + 1] = _mm256_unpackhi_epi64(d[4 * blk + 0], d[4 * blk + 1]);
    out[4 * blk + 2] = _mm256_unpacklo_epi64(d[4 * blk + 2], d[4 * blk + 3]);
    out[4 * blk + 3] = _mm256_unpackhi_epi64(d[4 * blk + 2], d[4 * blk + 3]);
  }
}

// 8 rows x 32 columns: out[q] holds columns 2q, 2q + 1 in lane 0 and 16 + 2q, 17 + 2q in lane 1.
HALVEX_AVX2 inline void Transpose8Avx2(const __m256i in[8], __m256i out[8]) {
  __m256i b[8];
#pragma GCC unroll 8
  for (int p = 0; p < 4; ++p) {
    b[p] = _mm256_unpacklo_epi8(in[2 * p], in[2 * p + 1]);
    b[p + 4] = _mm256_unpackhi_epi8(in[2 * p], in[2 * p + 1]);
  }
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    const __m256i c0 = _mm256_unpacklo_epi16(b[4 * h + 0], b[4 * h + 1]);
    const __m256i c1 = _mm256_unpackhi_epi16(b[4 * h + 0], b[4 * h + 1]);
    const __m256i c2 = _mm256_unpacklo_epi16(b[4 * h + 2], b[4 * h + 3]);
    const __m256i c3 = _mm256_unpackhi_epi16(b[4 * h + 2], b[4 * h + 3]);
    out[4 * h + 0] = _mm256_unpacklo_epi32(c0, c2);
    out[4 * h + 1] = _mm256_unpackhi_epi32(c0, c2);
    out[4 * h + 2] = _mm256_unpacklo_epi32(c1, c3);
    out[4 * h + 3] = _mm256_unpackhi_epi32(c1, c3);
  }
}

// The column order is a template argument so that every store and load of a chunk is a
// constant displacement from one base register.
template <bool kMirrored>
HALVEX_AVX2 void PlaceChannelAvx2Order(const ChannelPlacement& p) {
  // Locals, not the struct: stores through uint8_t* could alias it and force reloads.
  const uint8_t* const plane = p.nozzlePlane;
  constexpr size_t stride = kNozzleColumnsMax;
  const size_t first = p.first, last = p.last, source = p.sourceStart;
  constexpr bool mirrored = kMirrored;
  uint8_t* const transfer = p.transfer + kBlockBytes * p.channel;
  // Source column j + c goes to column c of the chunk, or 31 - c when mirrored.
  constexpr ptrdiff_t step = mirrored ? -static_cast<ptrdiff_t>(kColumnBytes) : kColumnBytes;
  // Each column of a channel gets one 32-byte store: nozzle bytes 13 to 20 as zeros (no packed
  // band reaches them), then 21 to 44.
  constexpr size_t kStoreFrom = kLowerRows - 8;
  const __m256i highHalves = _mm256_set_epi64x(-1, 0, -1, 0);
  size_t n = first;
  for (; n + 32 <= last; n += 32) {
    const size_t j = mirrored ? source - (n - first) - 31 : source + (n - first);
    uint8_t* const base = transfer + (mirrored ? n + 31 : n) * kColumnBytes + kStoreFrom;
    auto column = [&](size_t c) { return base + static_cast<ptrdiff_t>(c) * step; };
    // A group of rows without a dot needs no transpose; a chunk without any is left as the
    // clear made it.
    __m256i lower[8], upper[16];
    bool lowerBlank, upperBlank;
    {
      __m256i in[8];
#pragma GCC unroll 8
      for (size_t r = 0; r < 8; ++r)
        in[r] = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(plane + (kLowerRows + r) * stride + j));
      __m256i any = in[0];
#pragma GCC unroll 8
      for (size_t r = 1; r < 8; ++r) any = _mm256_or_si256(any, in[r]);
      lowerBlank = _mm256_testz_si256(any, any);
      if (lowerBlank) {
#pragma GCC unroll 8
        for (size_t q = 0; q < 8; ++q) lower[q] = _mm256_setzero_si256();
      } else {
        Transpose8Avx2(in, lower);
      }
    }
    {
      __m256i in[16];
#pragma GCC unroll 16
      for (size_t r = 0; r < 16; ++r)
        in[r] = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(plane + (kUpperRows + r) * stride + j));
      __m256i any = in[0];
#pragma GCC unroll 16
      for (size_t r = 1; r < 16; ++r) any = _mm256_or_si256(any, in[r]);
      upperBlank = _mm256_testz_si256(any, any);
      if (upperBlank) {
#pragma GCC unroll 16
        for (size_t c = 0; c < 16; ++c) upper[c] = _mm256_setzero_si256();
      } else {
        Transpose16Avx2(in, upper);
      }
    }
    if (lowerBlank && upperBlank) continue;
#pragma GCC unroll 16
    for (size_t c = 0; c < 16; ++c) {
      // Rows 21 to 28 of columns c and 16 + c in the high halves of the lanes, zeros below.
      const __m256i l = (c % 2 == 0) ? _mm256_slli_si256(lower[c / 2], 8)
                                     : _mm256_and_si256(lower[c / 2], highHalves);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(column(c)),
                          _mm256_permute2x128_si256(l, upper[c], 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(column(16 + c)),
                          _mm256_permute2x128_si256(l, upper[c], 0x31));
    }
  }
  ChannelPlacement rest = p;
  rest.first = n;
  rest.sourceStart = p.mirrored ? p.sourceStart - (n - p.first) : p.sourceStart + (n - p.first);
  PlaceChannelSse2(rest);
}

HALVEX_AVX2 void PlaceChannelAvx2(const ChannelPlacement& p) {
  if (p.mirrored)
    PlaceChannelAvx2Order<true>(p);
  else
    PlaceChannelAvx2Order<false>(p);
}

HALVEX_AVX2 void MaskRowAvx2(uint8_t* row, const uint8_t* mask, size_t bytes, bool complement) {
  const MaskWindow window(mask);
  size_t j = 0, phase = 0;
  for (; j + 32 <= bytes; j += 32) {
    __m256i* p = reinterpret_cast<__m256i*>(row + j);
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window.bytes + phase));
    phase += 32;
    if (phase >= kMaskPeriod) phase -= kMaskPeriod;
    const __m256i v = _mm256_loadu_si256(p);
    if (_mm256_testz_si256(v, v)) continue;
    _mm256_storeu_si256(p, complement ? _mm256_andnot_si256(m, v) : _mm256_and_si256(v, m));
  }
  MaskRowPortable(row + j, mask, bytes - j, complement, phase);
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

void MaskRow(KernelLevel level, uint8_t* row, const uint8_t* mask, size_t bytes, bool complement) {
#if HALVEX_X86_64
  if (level == KernelLevel::Avx2) return MaskRowAvx2(row, mask, bytes, complement);
  if (level == KernelLevel::Sse2) return MaskRowSse2(row, mask, bytes, complement);
#endif
  (void)level;
  MaskRowPortable(row, mask, bytes, complement, 0);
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
