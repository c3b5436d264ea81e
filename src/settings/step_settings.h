// SPDX-License-Identifier: Apache-2.0
#pragma once
// The feed-step settings: 24 Y motor steps, one per pass count, FeatherType and layer group, kept
// in one small INI file at a fixed path. The file is read once at start; when it is missing it is
// written with the built-in defaults.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/decimal_text.h"

namespace halvex {

#ifdef _WIN32
inline constexpr const char* kSettingsPath = "C:\\quorvane\\cylinder.ini";
#else
inline constexpr const char* kSettingsPath = "/etc/quorvane/cylinder.ini";
#endif

inline constexpr std::string_view kStepSection = "Y motor step setting";
inline constexpr size_t kStepCount = 24;

struct StepKey {
  std::string_view Key;
  std::string_view Default;
};

// Position = 6 x pass index (4, 8, 10, 16 passes) + 2 x FeatherType + layer group.
inline constexpr std::array<StepKey, kStepCount> kStepKeys = {{
    {"4PASS KCMY/WW/VV Sharp edges stepping", "20592"},
    {"4PASS KCMY+WW/WW+KCMY Sharp edges stepping", "10224"},
    {"4PASS KCMY/WW/VV Smooth stepping", "17136"},
    {"4PASS KCMY+WW/WW+KCMY Smooth stepping", "8496"},
    {"4PASS KCMY/WW/VV Gaussian Smooth stepping", "14544"},
    {"4PASS KCMY+WW/WW+KCMY Gaussian Smooth stepping", "7344"},
    {"8PASS KCMY/WW/VV Sharp edges stepping", "11448"},
    {"8PASS KCMY+WW/WW+KCMY Sharp edges stepping", "5688"},
    {"8PASS KCMY/WW/VV Smooth stepping", "10296"},
    {"8PASS KCMY+WW/WW+KCMY Smooth stepping", "5112"},
    {"8PASS KCMY/WW/VV Gaussian Smooth stepping", "9288"},
    {"8PASS KCMY+WW/WW+KCMY Gaussian Smooth stepping", "4680"},
    {"10PASS KCMY/WW/VV Sharp edges stepping", "9390"},
    {"10PASS KCMY+WW/WW+KCMY Sharp edges stepping", "4666"},
    {"10PASS KCMY/WW/VV Smooth stepping", "8583"},
    {"10PASS KCMY+WW/WW+KCMY Smooth stepping", "4378"},
    {"10PASS KCMY/WW/VV Gaussian Smooth stepping", "7891"},
    {"10PASS KCMY+WW/WW+KCMY Gaussian Smooth stepping", "3974"},
    {"16PASS KCMY/WW/VV Sharp edges stepping", "6084"},
    {"16PASS KCMY+WW/WW+KCMY Sharp edges stepping", "2988"},
    {"16PASS KCMY/WW/VV Smooth stepping", "5724"},
    {"16PASS KCMY+WW/WW+KCMY Smooth stepping", "2844"},
    {"16PASS KCMY/WW/VV Gaussian Smooth stepping", "5436"},
    {"16PASS KCMY+WW/WW+KCMY Gaussian Smooth stepping", "2700"},
}};

// Where the steps of the table came from.
enum class StepSource : uint8_t {
  NotLoaded,   // never loaded: all 0
  Defaults,    // there was no file: the built-in defaults
  File,        // read from the file's section
  NoSection,   // the file has no such section: all 0
  Unreadable,  // the file cannot be read (a folder, a named pipe, ...): all 0
};

struct StepTable {
  std::array<int32_t, kStepCount> Steps{};
  // What the last load found, for the words of a feed step that reads 0.
  StepSource Source = StepSource::NotLoaded;
  std::filesystem::path Path;  // the settings file of the last load
  std::string Problem;         // why it could not be read (Unreadable)
};

// Printing with a feed step of 0 lays every band on the same spot. When `position` reads 0,
// the refusal that says so: which key, which file and, when the file was the cause, why.
std::optional<std::string> ZeroFeedStepProblem(const StepTable& table, size_t position);

class StepSettings {
 public:
  StepSettings(StepTable& table, std::filesystem::path path);

  // Fills all 24 steps from the file, or, when there is no file, writes the defaults to it and
  // takes them. Shows nothing: a file that cannot be read gives zeros, one that cannot be
  // written leaves the defaults in force; the table's Source says which, for Print to refuse a
  // feed step of 0. Reads no more of the file than the section's 20,000 bytes need.
  void LoadStepSettings();

  const std::filesystem::path& Path() const { return path_; }

 private:
  StepTable& table_;
  std::filesystem::path path_;
};

}  // namespace halvex
