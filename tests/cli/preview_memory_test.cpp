// SPDX-License-Identifier: Apache-2.0
// `print --preview` holds the preview in memory whole; one that would take more than its limit
// is refused before the job starts, with the figures, instead of failing in the allocator.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "prn/make_prn.h"
#include "prn/png_image.h"
#include "tests/cli/cli_runner.h"
#include "tests/support/prn_writer.h"
#include "tests/support/temp_dir.h"

namespace halvex::test {
namespace {

class PreviewMemory : public testing::Test {
 protected:
  PreviewMemory() {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  }
  ~PreviewMemory() override {
    if (saved_)
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }

  // A file of `rows` rows of `rowBytes` bytes, all blank: only its header is written, the
  // rest is a hole, so a file of hundreds of megabytes costs no disk.
  std::filesystem::path BlankFile(uint32_t rowBytes, uint32_t rows) {
    const auto path = dir_ / ("blank-" + std::to_string(rowBytes) + ".prn");
    PrnWriter(EightPassHeader(rowBytes, rows), 0).WriteTo(path);
    const auto size =
        static_cast<off_t>(kPrnHeaderBytes + uint64_t{rows} * kPrnBlockCount * rowBytes);
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
  }
  CliRun Print(const std::filesystem::path& file, std::vector<std::string> extra) {
    std::vector<std::string> args = {"print",      file.string(),
                                     "--printer",  "virtual",
                                     "--preview",  (dir_ / "p.png").string(),
                                     "--settings", (dir_ / "cylinder.ini").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunHalvexCli(dir_, args);
  }

  TempDir dir_;
  std::optional<std::string> saved_;
};

TEST_F(PreviewMemory, AWideLongFileIsRefusedBeforeTheJobWithTheFigures) {
  // 500 mm wide, 212 mm long: 12,000 rows of 14,172 dots, 10 bytes a dot.
  const CliRun r = Print(BlankFile(3543, 12000), {});
  EXPECT_EQ(r.ExitCode, 2) << r.Err;
  EXPECT_NE(r.Err.find("would take 1622 MB of memory, more than its limit of 1024 MB"),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find("--preview-limit-mb"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find("bad_alloc"), std::string::npos) << r.Err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "p.png"));
  EXPECT_EQ(r.Err.find("printed"), std::string::npos) << "no job ran: " << r.Err;
}

struct LimitCase {
  const char* Name;
  const char* LimitMb;
  int Status;
  const char* ErrContains;
};

class PreviewLimit : public PreviewMemory, public testing::WithParamInterface<LimitCase> {};

// 177 rows of 1,600 dots: 2.7 MB, counted as 3.
TEST_P(PreviewLimit, HoldsAtItsEdge) {
  const CliRun r = Print(BlankFile(400, 177), {"--preview-limit-mb", GetParam().LimitMb});
  EXPECT_EQ(r.ExitCode, GetParam().Status) << r.Err;
  EXPECT_NE(r.Err.find(GetParam().ErrContains), std::string::npos) << r.Err;
  EXPECT_EQ(std::filesystem::exists(dir_ / "p.png"), GetParam().Status == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, PreviewLimit,
    testing::Values(LimitCase{"JustBelow", "2", 2,
                              "would take 3 MB of memory, more than its limit of 2 MB"},
                    LimitCase{"JustEnough", "3", 0, "preview: "}),
    [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
}  // namespace halvex::test
