// SPDX-License-Identifier: Apache-2.0
#include "settings/geometry_fits.h"

#include <cstdint>

namespace halvex {

namespace {

// The shapes of the raster buffers, repeated here so that settings/ need not include raster/.
constexpr int64_t kChannelRows = 90;
constexpr int64_t kMaskTableRows = 200;
constexpr int64_t kWindowRows = 2880;
constexpr int64_t kRowBytesMax = 7200;

std::string Refusal(const std::string& what) {
  return "The pass geometry does not fit the band buffers: " + what + ". The job is not started.";
}

std::string N(int64_t v) {
  return std::to_string(v);
}

}  // namespace

std::optional<std::string> GeometryFits(const JobPlan& job) {
  const int64_t b = job.BandRows, s = job.SplitRow, n = job.MaskRows;
  const int64_t feed = job.FeedRows, kept = job.KeptRows;

  if (b < 0 || b > kChannelRows)
    return Refusal("BandRows " + N(b) + " is outside 0 to " + N(kChannelRows) +
                   ", the rows of a band channel");
  if (n < 0 || n > kMaskTableRows)
    return Refusal("MaskRows " + N(n) + " is outside 0 to " + N(kMaskTableRows) +
                   ", the rows of a mask table");
  if (n > b) return Refusal("MaskRows " + N(n) + " is more than BandRows " + N(b));
  if (!job.Mode.SingleLayer) {
    // The second layer writes row SplitRow itself, except in mode 7, which stops below it.
    const int64_t splitMax = job.Mode.SecondLayerStopsBelowSplit ? kChannelRows : kChannelRows - 1;
    if (s < 0 || s > splitMax)
      return Refusal("SplitRow " + N(s) + " is outside 0 to " + N(splitMax) + " for image mode " +
                     N(job.ImageMode));
    if (s - n < 0) return Refusal("SplitRow " + N(s) + " minus MaskRows " + N(n) + " is below 0");
    if (s + n > kChannelRows)
      return Refusal("SplitRow " + N(s) + " plus MaskRows " + N(n) + " is more than " +
                     N(kChannelRows));
  }
  // With no new rows per band the band loop would never get through the file.
  if (feed < 1) return Refusal("FeedRows " + N(feed) + " is below 1");
  if (kept < 0) return Refusal("KeptRows " + N(kept) + " is below 0");
  if (kept + feed > kWindowRows)
    return Refusal("KeptRows " + N(kept) + " plus FeedRows " + N(feed) + " is more than the " +
                   N(kWindowRows) + " rows of the source window");
  // Packing reads every band row as 2-bit dots, four to a byte. A wider row (a file with one bit
  // per dot has 8 x RowBytes columns) would pack band bytes that no composition wrote.
  if (job.RowBytes > kRowBytesMax)
    return Refusal("RowBytes " + N(job.RowBytes) + " is more than the " + N(kRowBytesMax) +
                   " bytes of a band row");
  if (static_cast<int64_t>(job.PixelColumns) > 4 * static_cast<int64_t>(job.RowBytes))
    return Refusal("PixelColumns " + N(job.PixelColumns) + " is more than 4 x RowBytes " +
                   N(job.RowBytes) + " (only files with 2 bits per dot can be printed)");
  return std::nullopt;
}

}  // namespace halvex
