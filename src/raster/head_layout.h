// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where the print head's eight nozzle rows sit along the pass, in transfer columns. Every
// channel's data is shifted by its row's distance so that the printer fires all eight rows from
// one column of the transfer buffer. The return pass of bidirectional printing uses the
// mirrored shifts (HeadSpan minus the ascending one).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace halvex {

// The largest shift; a print band is PixelColumns + HeadSpan columns wide.
inline constexpr uint32_t HeadSpan = 904;

// Width in columns of the nozzle-check band.
inline constexpr uint32_t NozzleCheckColumns = 10000;

enum class ColumnOrder : uint8_t { Ascending = 0, Mirrored = 1 };

// Ascending shifts by channel: pairs 64 columns apart, neighbouring pairs 280 apart.
inline constexpr std::array<uint32_t, 8> kAscendingColumnOffsets{904, 840, 624, 560,
                                                                 344, 280, 64,  0};

constexpr uint32_t ChannelColumnOffset(ColumnOrder order, size_t channel) {
  return order == ColumnOrder::Ascending ? kAscendingColumnOffsets[channel]
                                         : HeadSpan - kAscendingColumnOffsets[channel];
}

// The column order of the next layout: ascending for unidirectional printing and for the
// forward pass of bidirectional printing (direction toggle 0), mirrored for its return pass
// (toggle 1; the link keeps the toggle, flipping it with every pass command). A PrintDirection
// other than 0 and 1 has no order: the layout then places nothing and the cleared columns are
// sent.
constexpr std::optional<ColumnOrder> LayoutColumnOrder(uint8_t printDirection,
                                                       int32_t directionToggle) {
  if (printDirection == 0) return ColumnOrder::Ascending;
  if (printDirection == 1)
    return directionToggle == 0 ? ColumnOrder::Ascending : ColumnOrder::Mirrored;
  return std::nullopt;
}

}  // namespace halvex
