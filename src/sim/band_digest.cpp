// SPDX-License-Identifier: Apache-2.0
#include "sim/band_digest.h"

#include <xxhash.h>

#include <new>

namespace halvex {

// The hash's streaming state lives behind the pointer, so xxhash.h stays inside this file.
struct BandDigest::State {
  State() : Hash(XXH3_createState()) {
    if (Hash == nullptr) throw std::bad_alloc();
    XXH3_64bits_reset(Hash);
  }
  // Delegates first, so the new state has its own allocation before the other's progress is copied
  // over it.
  State(const State& other) : State() { XXH3_copyState(Hash, other.Hash); }
  State& operator=(const State&) = delete;
  ~State() { XXH3_freeState(Hash); }
  XXH3_state_t* Hash;
};

BandDigest::BandDigest() : state_(std::make_unique<State>()) {}
BandDigest::~BandDigest() = default;
// With copies declared and no moves, moving a BandDigest copies it too, so state_ is never left
// null.
BandDigest::BandDigest(const BandDigest& other) : state_(std::make_unique<State>(*other.state_)) {}
BandDigest& BandDigest::operator=(const BandDigest& other) {
  // Copies into the state already allocated, so assignment needs no new memory.
  if (this != &other) XXH3_copyState(state_->Hash, other.state_->Hash);
  return *this;
}

void BandDigest::Reset() {
  XXH3_64bits_reset(state_->Hash);
}

void BandDigest::Add(std::span<const uint8_t> bytes) {
  // An empty span may carry a null pointer; skipping it leaves the digest unchanged.
  if (!bytes.empty()) XXH3_64bits_update(state_->Hash, bytes.data(), bytes.size());
}

uint64_t BandDigest::Value() const {
  return XXH3_64bits_digest(state_->Hash);
}

uint64_t BandDigest::Of(std::span<const uint8_t> bytes) {
  return XXH3_64bits(bytes.data(), bytes.size());
}

}  // namespace halvex
