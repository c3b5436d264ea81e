// SPDX-License-Identifier: Apache-2.0
#pragma once
// A file a job command writes (the capture, the preview). It is written under a temporary name
// in its own folder and renamed over its name only once it is complete, so a file cut short by
// a full disk or an ended program never looks like a whole one, and a file that was there stays
// as it was until then. It is never one of the command's inputs: naming the print file as an
// output would destroy it before it was read.
//
// A device or a pipe (/dev/null, a FIFO, /dev/stdout) is written as it is: it cannot be renamed
// over, and nothing is lost by writing it in place.

#include <filesystem>
#include <string>
#include <vector>

namespace halvex::cli {

class OutputFile {
 public:
  // `what` names the file in messages ("capture", "preview").
  OutputFile(std::string what, std::filesystem::path path);
  // Removes a temporary that was not committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Refuses an output that is one of `inputs` (the same file, through any path or link; the
  // command's other outputs count as inputs here), or a folder; then creates the temporary.
  // False with the message in `error`.
  bool Prepare(const std::vector<std::filesystem::path>& inputs, std::string* error);
  // Where the writer writes: the temporary, or the file itself when it is a device or a pipe.
  const std::filesystem::path& WritePath() const { return writePath_; }
  // The name as given.
  const std::filesystem::path& Path() const { return path_; }
  // Whether WritePath() is a temporary of ours (not yet committed or discarded).
  bool IsTemporary() const { return temporary_; }
  // The complete file takes its name. False with the message in `error`.
  bool Commit(std::string* error);
  // The writer failed: the temporary goes, the name keeps what it had.
  void Discard();
  // A writer's message with the temporary's name replaced by the name as given: the operator
  // knows the file by that name.
  std::string InTermsOfPath(std::string message) const;

 private:
  std::string what_;
  std::filesystem::path path_;
  std::filesystem::path target_;     // the file the name leads to (through a link)
  std::filesystem::path writePath_;  // the temporary, or target_ when written in place
  bool temporary_ = false;
};

// Whether `a` and `b` are one file: the same device and inode when both exist, else the same
// path once made absolute and free of links.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace halvex::cli
