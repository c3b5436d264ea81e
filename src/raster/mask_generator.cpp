// SPDX-License-Identifier: Apache-2.0
#include "raster/mask_generator.h"

namespace halvex {

void MaskGenerator::Restart() {
  state_ = kInitialState;
}

}  // namespace halvex
