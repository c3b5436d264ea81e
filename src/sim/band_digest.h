// SPDX-License-Identifier: Apache-2.0
#pragma once
// The digest of a band's bytes (XXH3, 64 bits), fed in pieces as the bulk transfers bring them:
// the records of the virtual printer and the gadget name each band by it, and the tests compare
// what was sent with what arrived. The printer digests every byte of every band, so the hash is
// one that runs at memory speed; the same bytes give the same value however they were split.

#include <cstdint>
#include <memory>
#include <span>

namespace halvex {

class BandDigest {
 public:
  BandDigest();
  ~BandDigest();
  BandDigest(const BandDigest& other);
  BandDigest& operator=(const BandDigest& other);

  // Back to the digest of no bytes.
  void Reset();
  void Add(std::span<const uint8_t> bytes);
  // The digest of every byte added since the last Reset; more may be added after.
  uint64_t Value() const;

  // The digest of `bytes` in one piece.
  static uint64_t Of(std::span<const uint8_t> bytes);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace halvex
