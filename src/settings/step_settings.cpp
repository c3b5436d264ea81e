// SPDX-License-Identifier: Apache-2.0
#include "settings/step_settings.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "settings/ini_file.h"

namespace halvex {

namespace {

// The section is handed to the positional read as the platform's section read lays it out: a
// buffer of this size holding the entries one after another, each ended by a NUL, then one more
// NUL. A longer section is cut to the buffer, which still ends with two NULs.
constexpr size_t kSectionBufferBytes = 20000;

using SectionBuffer = std::array<char, kSectionBufferBytes>;

void FillSectionBuffer(const std::vector<std::string>& entries, SectionBuffer& buffer) {
  buffer.fill('\0');
  const size_t room = kSectionBufferBytes - 2;
  size_t at = 0;
  for (const auto& e : entries) {
    if (at >= room) break;
    const size_t n = std::min(e.size(), room - at);
    std::copy_n(e.data(), n, buffer.data() + at);
    at += n + 1;  // the NUL that ends the entry is already there
  }
}

// The read as it always was: entries are taken by their order, never by their keys. An entry
// without "=" takes the text of the next entry as its value and consumes it.
void ReadByPosition(const SectionBuffer& buffer, StepTable& table) {
  size_t cursor = 0;
  for (size_t p = 0; p < kStepCount; ++p) {
    size_t n = 0;
    while (cursor + n < kSectionBufferBytes && buffer[cursor + n] != '=' &&
           buffer[cursor + n] != '\0')
      ++n;
    const size_t value = cursor + n + 1;
    if (value >= kSectionBufferBytes) {
      table.Steps[p] = 0;
      cursor = kSectionBufferBytes;
      continue;
    }
    size_t end = value;
    while (end < kSectionBufferBytes && buffer[end] != '\0') ++end;
    table.Steps[p] = ParseLeadingInteger(std::string_view(buffer.data() + value, end - value));
    cursor = end + 1;
  }
}

}  // namespace

StepSettings::StepSettings(StepTable& table, std::filesystem::path path)
    : table_(table), path_(std::move(path)) {}

std::optional<std::string> ZeroFeedStepProblem(const StepTable& table, size_t position) {
  if (position >= kStepCount || table.Steps[position] != 0) return std::nullopt;
  const std::string file = table.Path.empty() ? "the settings" : table.Path.string();
  std::string text = "the feed step for \"" + std::string(kStepKeys[position].Key) +
                     "\" reads 0 from " + file + "; the cylinder would not advance";
  switch (table.Source) {
    case StepSource::NoSection:
      text += " (the file has no [" + std::string(kStepSection) + "] section)";
      break;
    case StepSource::Unreadable:
      text += " (the file cannot be read: " + table.Problem + ")";
      break;
    case StepSource::NotLoaded:
    case StepSource::Defaults:
    case StepSource::File:
      break;
  }
  return text;
}

void StepSettings::LoadStepSettings() {
  std::error_code ec;
  const IniFile file(path_);
  table_.Path = path_;
  table_.Problem.clear();
  if (std::filesystem::exists(path_, ec)) {
    SectionBuffer buffer;
    // The section buffer keeps its last two bytes for the NULs that end it.
    const SectionRead read = file.ReadSection(kStepSection, kSectionBufferBytes - 2);
    FillSectionBuffer(read.Lines, buffer);
    ReadByPosition(buffer, table_);
    if (!read.Error.empty()) {
      table_.Source = StepSource::Unreadable;
      table_.Problem = read.Error;
    } else {
      table_.Source = read.Found ? StepSource::File : StepSource::NoSection;
    }
    return;
  }

  IniEntries defaults;
  for (const auto& k : kStepKeys) defaults.emplace_back(k.Key, k.Default);
  // One replacement for all 24 keys: the file appears complete or not at all. A failure (the
  // folder is missing, say) is not reported and the defaults are used all the same.
  (void)file.WriteEntries(kStepSection, defaults);
  for (size_t p = 0; p < kStepCount; ++p)
    table_.Steps[p] = ParseLeadingInteger(kStepKeys[p].Default);
  table_.Source = StepSource::Defaults;
}

}  // namespace halvex
