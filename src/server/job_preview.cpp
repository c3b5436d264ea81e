// SPDX-License-Identifier: Apache-2.0
#include "server/job_preview.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <system_error>

#include "common/decimal_text.h"
#include "preview/dot_preview.h"
#include "preview/print_plan.h"
#include "prn/make_prn.h"
#include "server/picture_raster.h"
#include "server/server_printer.h"

namespace halvex::server {

namespace {

// Turns a reason into a finished result: the page shows the text in place of a picture, and Png
// stays empty, so KeepOnly and Loop find no file to remove.
PreviewState TextState(std::string text) {
  PreviewState state;
  state.State = PreviewState::Kind::Text;
  state.Text = std::move(text);
  return state;
}

// A file that is already gone or cannot be removed is passed over without an exception, which
// matters because a destructor in Make calls this too.
void RemoveFile(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// A cached picture counts when it is newer than its document.
bool FreshCache(const std::filesystem::path& png, const std::filesystem::path& document) {
  // Equal times count as fresh as well. If either time cannot be read, for instance because no
  // picture was made yet, the answer is false and Want queues the job.
  std::error_code ec;
  const auto made = std::filesystem::last_write_time(png, ec);
  if (ec) return false;
  const auto spooled = std::filesystem::last_write_time(document, ec);
  return !ec && made >= spooled;
}

}  // namespace

RgbaImage ScaleDownForWeb(const RgbaImage& image, uint32_t maxSide) {
  if (maxSide == 0 || (image.Width <= maxSide && image.Height <= maxSide)) return image;
  // Both divisions round up and the larger factor wins, so both sides fit: 1500 x 900 with maxSide
  // 600 gives max(3, 2) = 3 and a picture of 500 x 300.
  const uint32_t factor =
      std::max((image.Width + maxSide - 1) / maxSide, (image.Height + maxSide - 1) / maxSide);
  // Rounding up gives leftover pixels at the right and bottom an output pixel of their own: 1000 x
  // 601 at factor 2 becomes 500 x 301, the last row averaging a single source row.
  RgbaImage out((image.Width + factor - 1) / factor, (image.Height + factor - 1) / factor);
  // Sums for one output row only, four channels per pixel, cleared before the next row. Every
  // output column covers at least one source column, so no count is zero when it divides.
  std::vector<uint64_t> sums(size_t{out.Width} * 4);
  std::vector<uint32_t> counts(out.Width);
  for (uint32_t oy = 0; oy < out.Height; ++oy) {
    std::fill(sums.begin(), sums.end(), 0);
    std::fill(counts.begin(), counts.end(), 0);
    const uint32_t y1 = std::min(image.Height, (oy + 1) * factor);
    for (uint32_t y = oy * factor; y < y1; ++y) {
      const uint8_t* pixel = image.At(0, y);
      for (uint32_t x = 0; x < image.Width; ++x, pixel += 4) {
        const uint32_t ox = x / factor;
        for (int c = 0; c < 4; ++c) sums[size_t{ox} * 4 + c] += pixel[c];
        ++counts[ox];
      }
    }
    for (uint32_t ox = 0; ox < out.Width; ++ox) {
      uint8_t* target = out.At(ox, oy);
      // Adding n / 2 rounds to nearest instead of down: a sum of 10 over 4 pixels gives (10 + 2) /
      // 4 = 3.
      const uint64_t n = counts[ox];
      for (int c = 0; c < 4; ++c)
        target[c] = static_cast<uint8_t>((sums[size_t{ox} * 4 + c] + n / 2) / n);
    }
  }
  return out;
}

JobPreviews::JobPreviews(PreviewOptions options) : options_(std::move(options)) {
  thread_ = std::thread([this] { Loop(); });
}

// The worker looks at stopping_ only between jobs, so the join waits for a preview that is being
// made; jobs still queued are dropped.
JobPreviews::~JobPreviews() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// The name depends only on the document's folder, the printer and the job, so after a restart Want
// finds the same file again.
std::filesystem::path JobPreviews::PngPath(const PreviewJob& job) const {
  return job.Document.parent_path() / ("preview-p" + std::to_string(options_.PrinterId) + "-j" +
                                       std::to_string(job.Id) + ".png");
}

void JobPreviews::Want(const PreviewJob& job) {
  {
    std::lock_guard lock(mutex_);
    // Any entry blocks a second run, one that ended in a text included: a failed preview is not
    // tried again until KeepOnly forgets the job.
    if (states_.contains(job.Id)) return;
    PreviewState& state = states_[job.Id];
    const std::filesystem::path png = PngPath(job);
    if (FreshCache(png, job.Document)) {
      state.State = PreviewState::Kind::Ready;
      state.Png = png;
      return;
    }
    // The state and the queue entry are set under one lock, so the worker can't finish a job
    // before its entry exists.
    state.State = PreviewState::Kind::Making;
    queue_.push_back(job);
  }
  wake_.notify_all();
}

bool JobPreviews::Wanted(int id) const {
  std::lock_guard lock(mutex_);
  return states_.contains(id);
}

// A job that the worker has already taken is no longer in queue_; erasing its state here is what
// tells Loop to throw its result away.
void JobPreviews::KeepOnly(const std::set<int>& active) {
  std::lock_guard lock(mutex_);
  std::erase_if(queue_, [&](const PreviewJob& job) { return !active.contains(job.Id); });
  for (auto it = states_.begin(); it != states_.end();) {
    if (active.contains(it->first)) {
      ++it;
      continue;
    }
    if (!it->second.Png.empty()) RemoveFile(it->second.Png);
    it = states_.erase(it);
  }
}

// Hands out a copy, so the caller reads it without the lock. A job never asked for, or forgotten,
// gives Unknown.
PreviewState JobPreviews::Look(int id) const {
  std::lock_guard lock(mutex_);
  const auto it = states_.find(id);
  return it != states_.end() ? it->second : PreviewState{};
}

void JobPreviews::Loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const PreviewJob job = queue_.front();
    queue_.pop_front();
    // Make runs without the lock, so Want, Look and KeepOnly need not wait for a whole preview.
    // The job was copied out of the queue for the same reason.
    lock.unlock();
    PreviewState made;
    // Nothing a preview meets may end the server's thread, and with it the server.
    try {
      made = Make(job);
    } catch (const std::bad_alloc&) {
      made = TextState("No preview: not enough memory for it.");
    } catch (const std::exception& e) {
      made = TextState(std::string("No preview: ") + e.what());
    }
    lock.lock();
    // The entry is looked up afresh because KeepOnly may have erased it while the lock was open.
    const auto it = states_.find(job.Id);
    if (it == states_.end()) {
      // The job ended while its preview was made.
      if (!made.Png.empty()) RemoveFile(made.Png);
      continue;
    }
    it->second = std::move(made);
  }
}

PreviewState JobPreviews::Make(const PreviewJob& job) const {
  const std::filesystem::path png = PngPath(job);
  // A picture becomes the print file make-prn makes of it at the page's width; it lives as long
  // as the preview's run.
  std::filesystem::path prn = job.Document;
  std::optional<std::filesystem::path> madePrn;
  if (job.Format == "image/png") {
    const std::optional<uint8_t> mode = PictureImageMode(job.ImageMode.c_str());
    if (!mode) return TextState("No preview: the print mode " + job.ImageMode + " is unknown.");
    MakePrnOptions options;
    options.ImageMode = *mode;
    options.WidthMm = job.PageWidthMm;
    // make-prn decodes the picture whole, four bytes a pixel, before it lays the first row: a
    // small file can hold a picture of gigabytes, so that memory counts against the limit too.
    uint32_t width = 0;
    uint32_t height = 0;
    if (auto error = ReadPngSize(job.Document, width, height))
      return TextState("No preview: " + *error);
    // Widening to 64 bits first keeps the product from wrapping at 32. Rounded up to whole MB:
    // 20000 x 30000 pixels take 2,400,000,000 bytes, counted as 2289 MB. Exactly the limit is
    // still allowed.
    const uint64_t decodeMb = (uint64_t{width} * height * 4 + (1 << 20) - 1) >> 20;
    if (decodeMb > options_.LimitMb) {
      return TextState("No preview: decoding the picture (" + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels) would take " + std::to_string(decodeMb) +
                       " MB of memory, more than the server's limit of " +
                       std::to_string(options_.LimitMb) + " MB (preview-limit-mb).");
    }
    // Set only for pictures. For a print file it stays empty, and prn keeps naming the spooled
    // document itself.
    madePrn = png.parent_path() / (png.stem().string() + ".prn");
    if (auto error = MakePrnFromPng(job.Document, *madePrn, options))
      return TextState("No preview: " + *error);
    prn = *madePrn;
  } else if (job.Format.starts_with("image/")) {
    return TextState("No preview for " + job.Format +
                     " pictures; PNG pictures and print files have one.");
  }
  // Removes the made print file on every way out from here, exceptions included. With Path empty
  // it does nothing, so the spooled document is never deleted.
  struct RemoveMade {
    const std::optional<std::filesystem::path>& Path;
    ~RemoveMade() {
      if (Path) RemoveFile(*Path);
    }
  } removeMade{madePrn};

  // As the command line plans it: values the Print step refuses make no job.
  const int32_t addWhite = ParseLeadingInteger(job.Values.AddWhiteTimesText);
  PrintPlan plan;
  // The plan takes a negative feather index as 0 and an added white outside 0 to 255 as 0 (300
  // becomes 0). Print below still gets the job's values unchanged.
  if (auto error = PlanPrint(prn, static_cast<uint8_t>(std::max(job.Values.FeatherTypeIndex, 0)),
                             addWhite >= 0 && addWhite <= 255 ? addWhite : 0, plan))
    return TextState("No preview: " + *error);
  // Worked out before the plan is moved into the preview; the bad_alloc message below needs the
  // figure too.
  const uint64_t needMb = (PreviewMemoryBytes(plan) + (1 << 20) - 1) >> 20;
  if (needMb > options_.LimitMb) {
    return TextState("No preview: it would take " + std::to_string(needMb) +
                     " MB of memory, more than the server's limit of " +
                     std::to_string(options_.LimitMb) + " MB (preview-limit-mb).");
  }
  try {
    // Declared before the printer, so that on an early return or an exception the printer, whose
    // sink holds a bare pointer to this preview, is destroyed first.
    auto preview = std::make_unique<DotPreview>(std::move(plan));
    ServerPrinterOptions printerOptions;
    printerOptions.Settings = options_.StepSettings;
    printerOptions.VirtualClock = true;  // no history, no capture
    std::string error;
    std::unique_ptr<ServerPrinter> printer =
        ServerPrinter::Make(DeviceUri{}, printerOptions, &error);
    if (!printer) return TextState("No preview: " + error);
    DotPreview* target = preview.get();
    printer->Virtual()->SetBandSink(
        [target](const PrintedBand& band) {
          target->AddPrintedPass(band.Bytes, band.Record.PassOpcode);
        },
        true);
    const JobReport report = printer->Print(prn, job.Values, std::nullopt, "", JobWatch{});
    // The run is over and its report is held by value, so the printer goes before the preview its
    // sink points to.
    printer.reset();
    if (report.End != JobEnd::Completed)
      return TextState("No preview: " + (report.Message.empty()
                                             ? std::string("the run did not complete.")
                                             : report.Message));
    RgbaImage picture = preview->Render();
    // Once rendered, the dots are no longer needed; they are freed before scaling and writing take
    // more memory.
    preview.reset();
    picture = ScaleDownForWeb(picture);
    if (auto written = WritePngImage(png, picture)) return TextState("No preview: " + *written);
  } catch (const std::bad_alloc&) {
    return TextState("No preview: not enough memory for it (" + std::to_string(needMb) + " MB).");
  }
  // Reached only after the picture was written, so Ready always comes with a finished file.
  PreviewState state;
  state.State = PreviewState::Kind::Ready;
  state.Png = png;
  return state;
}

}  // namespace halvex::server
