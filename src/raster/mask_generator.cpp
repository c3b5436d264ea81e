#include "raster/mask_generator.h"

namespace halvex {

void MaskGenerator::Restart() {
  state_ = kInitialState;
}

uint32_t MaskGenerator::Next() {
  // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus.
  state_ = state_ * kMultiplier + kIncrement;
  return (state_ >> 16) & kMaxDraw;
}

}  // namespace halvex
