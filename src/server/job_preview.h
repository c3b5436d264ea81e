// SPDX-License-Identifier: Apache-2.0
#pragma once
// The preview of a held job for the operator: the picture of the dots it will lay, made as
// `halvex-cli print --preview` makes it (a run of the file on a virtual printer of its own, on
// the virtual clock, with the feed-step settings of the server, no history and no capture) and
// scaled down for a web page. The real printer is never touched.
//
// A worker of its own makes one preview at a time, once per job, off PAPPL's locks: the gate
// hands it what it read of each held job, and the web page asks for the result. The picture is
// cached beside the job's document in the spool folder (so it outlasts a restart of the server)
// and removed when the job ends. A preview held in memory whole may take gigabytes for a large
// file; one that would take more than the server's limit is not made, and the page says so.
//
// A picture job (PNG) is previewed as make-prn lays the picture at the page's width, the way a
// picture as wide as its page prints.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "jobs/job_control.h"
#include "prn/png_image.h"

namespace halvex::server {

// The previews on the web page fit in a square of this many pixels.
inline constexpr uint32_t kPreviewMaxSide = 600;

// `image` shrunk by the smallest whole factor that makes both sides fit in `maxSide`: each pixel
// is the rounded mean of a square of the image's pixels (those of it that lie on the image, at
// the right and bottom edges). An image that fits already is returned as it is.
RgbaImage ScaleDownForWeb(const RgbaImage& image, uint32_t maxSide = kPreviewMaxSide);

// What the worker needs of a held job, read from PAPPL by the gate.
struct PreviewJob {
  int Id = 0;
  std::filesystem::path Document;  // the spooled document
  std::string Format;              // its MIME type
  PrintRequest Values;             // the operator's values of the job
  std::string ImageMode;           // pictures: halvex-image-mode, empty for the default
  double PageWidthMm = 0;          // pictures: the width of the page
};

struct PreviewState {
  enum class Kind : uint8_t { Unknown, Making, Ready, Text };
  Kind State = Kind::Unknown;
  std::filesystem::path Png;  // Ready: the picture
  std::string Text;           // Text: why there is no picture
};

struct PreviewOptions {
  std::filesystem::path StepSettings;  // the server's feed-step settings file
  uint64_t LimitMb = 0;                // the memory one preview may take
  int PrinterId = 0;                   // names the cached files
};

class JobPreviews {
 public:
  explicit JobPreviews(PreviewOptions options);
  ~JobPreviews();
  JobPreviews(const JobPreviews&) = delete;
  JobPreviews& operator=(const JobPreviews&) = delete;

  // Asks for the preview of `job`; once per job (later asks for the same job do nothing).
  void Want(const PreviewJob& job);
  bool Wanted(int id) const;
  // The jobs in `active` keep their previews; the others' are forgotten and their files removed.
  void KeepOnly(const std::set<int>& active);
  PreviewState Look(int id) const;

 private:
  void Loop();
  PreviewState Make(const PreviewJob& job) const;
  std::filesystem::path PngPath(const PreviewJob& job) const;

  PreviewOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::deque<PreviewJob> queue_;
  std::map<int, PreviewState> states_;
  std::thread thread_;
};

}  // namespace halvex::server
