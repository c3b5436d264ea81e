// SPDX-License-Identifier: Apache-2.0
#pragma once
// The random source of the pass masks: a fixed 32-bit linear congruential generator. The print
// job owns one and restarts it at every job start, so every job on every platform draws the
// same sequence and therefore builds the same masks.

#include <cstdint>

namespace halvex {

class MaskGenerator {
 public:
  static constexpr uint32_t kInitialState = 1;
  static constexpr uint32_t kMultiplier = 214013;
  static constexpr uint32_t kIncrement = 2531011;
  // Draws lie in 0 to 32,767, the range the C library's rand() guarantees.
  static constexpr uint32_t kMaxDraw = 0x7FFF;

  // Back to the initial state; the next draws repeat those of the previous job.
  void Restart();
  // state := state * 214013 + 2531011 (mod 2^32); yields bits 30 to 16 of the new state.
  // Inline: a mask table draws thousands of times.
  uint32_t Next() {
    // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus.
    state_ = state_ * kMultiplier + kIncrement;
    return (state_ >> 16) & kMaxDraw;
  }

 private:
  uint32_t state_ = kInitialState;
};

}  // namespace halvex
