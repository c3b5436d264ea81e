// SPDX-License-Identifier: Apache-2.0
#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "tests/support/temp_dir.h"

namespace halvex {
namespace {

namespace fs = std::filesystem;

// Runs OpenRegularFile over a table of things that can stand at a path: files, links, folders,
// pipes, a device or nothing. Each row's Make sets up the path in a fresh temporary folder, then
// the test opens it with the row's flags. An empty WhyHas expects a usable descriptor, any other
// text expects -1 and a reason containing it. A last test covers a file without read permission.
struct OpenRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const OpenRow& r) { return os << r.Name; }
  std::function<void(const fs::path&)> Make;  // puts something at the path, or nothing
  int Flags;
  std::string WhyHas;  // empty: the open succeeds
};

class OpenRegularFileTest : public ::testing::TestWithParam<OpenRow> {
 protected:
  test::TempDir dir_;
};

void WriteFile(const fs::path& p) {
  // The stream is a temporary, so the content is flushed and the file closed when the statement
  // ends.
  std::ofstream(p) << "content";
}

TEST_P(OpenRegularFileTest, OpensOnlyRegularFilesAndNeverWaits) {
  const OpenRow& row = GetParam();
  const fs::path path = dir_ / "target";
  // Rows for a missing file have no Make, and calling an empty std::function would throw.
  if (row.Make) row.Make(path);
  // A blocking open of a pipe without a writer never returns: the alarm ends such a test.
  ::alarm(10);
  std::string why;
  const int fd = OpenRegularFile(path, row.Flags, why);
  ::alarm(0);
  if (row.WhyHas.empty()) {
    ASSERT_GE(fd, 0) << why;
    // Whatever the open does to avoid waiting, the caller must get a descriptor whose reads and
    // writes block as usual.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "handed back blocking";
    // No row asks for O_CLOEXEC, so the function has to add it itself.
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
  } else {
    EXPECT_EQ(fd, -1);
    EXPECT_NE(why.find(row.WhyHas), std::string::npos) << why;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenRegularFileTest,
    ::testing::Values(
        OpenRow{"RegularFile", WriteFile, O_RDONLY, ""},
        OpenRow{"LinkToARegularFile",
                [](const fs::path& p) {
                  WriteFile(p.string() + ".real");
                  // A relative link target is looked up from the link's own folder, so the bare
                  // file name is enough.
                  fs::create_symlink(p.filename().string() + ".real", p);
                },
                O_RDONLY, ""},
        OpenRow{"Missing", nullptr, O_RDONLY, "no such file"},
        OpenRow{"MissingIsCreatedWhenAsked", nullptr, O_WRONLY | O_CREAT | O_APPEND, ""},
        OpenRow{"PathThroughAFile",
                [](const fs::path& p) {
                  WriteFile(p.string() + ".f");
                  // The link leads through "target.f", a plain file used as if it were a folder,
                  // so the lookup fails before "inside" is reached.
                  fs::create_symlink(p.filename().string() + ".f/inside", p);
                },
                O_RDONLY, "not a folder"},
        OpenRow{"Folder", [](const fs::path& p) { fs::create_directory(p); }, O_RDONLY,
                "it is a folder, not a regular file"},
        OpenRow{"NamedPipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                O_RDONLY, "it is a named pipe (FIFO), not a regular file"},
        OpenRow{"NamedPipeForWriting",
                [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                O_WRONLY | O_APPEND | O_CREAT, "named pipe"},
        OpenRow{"LinkToAPipe",
                [](const fs::path& p) {
                  ASSERT_EQ(::mkfifo((p.string() + ".fifo").c_str(), 0600), 0);
                  // The link itself is harmless to open; the check must judge what it leads to.
                  fs::create_symlink(p.filename().string() + ".fifo", p);
                },
                O_RDONLY, "named pipe"},
        OpenRow{"LinkToADevice", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
                O_RDONLY, "it is a device, not a regular file"},
        OpenRow{"LinkLoop",
                [](const fs::path& p) {
                  // The two links point at each other, target to target.b and back, so following
                  // them never arrives at a file.
                  fs::create_symlink(p.filename().string() + ".b", p);
                  fs::create_symlink(p.filename(), p.string() + ".b");
                },
                O_RDONLY, "loop"},
        OpenRow{"LinkRefusedWithoutFollowing",
                [](const fs::path& p) {
                  // The target is a regular file, so only O_NOFOLLOW can be the reason for the
                  // refusal.
                  WriteFile(p.string() + ".real");
                  fs::create_symlink(p.filename().string() + ".real", p);
                },
                O_RDONLY | O_NOFOLLOW, "it is a symbolic link"}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST(OpenRegularFileAccessTest, UnreadableFileSaysPermissionDenied) {
  // Permission bits do not stop root, so the open would succeed and the test would fail for no
  // fault.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  test::TempDir dir;
  const fs::path path = dir / "locked";
  WriteFile(path);
  fs::permissions(path, fs::perms::none);
  std::string why;
  EXPECT_EQ(OpenRegularFile(path, O_RDONLY, why), -1);
  EXPECT_EQ(why, "permission denied");
}

}  // namespace
}  // namespace halvex
