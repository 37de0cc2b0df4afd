/*
 * Tests the file helpers for atomic writes, reads, directory trees, removal, listings and
 * allocated sizes. Every failing call returns false or an empty result and, when given a
 * FileError, fills in an errc code and the path it failed on. Each test works in a fresh temporary
 * directory, and names() lists the directory's top level so a test can check that a failed write
 * left no stray temporary file behind.
 */
#include "platform/foundation/Files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace plexora::platform {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  // Joins a name onto the temporary directory; a name that contains slashes gives a nested path.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  void writeText(const std::string& name, std::string_view text) {
    // A failed ASSERT here returns only from this helper, and the test that called it goes on
    // running.
    ASSERT_TRUE(writeFileAtomically(path(name), asBytes(text)));
  }

  // Names directly inside the temporary directory.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    // false asks for the top level only. Each name is cut down to its last component, so
    // comparisons don't depend on where the temporary directory is.
    const std::vector<DirectoryEntry> entries = listDirectory(dir_.path().string(), false).value();
    for (const DirectoryEntry& entry : entries) {
      result.push_back(std::filesystem::path(entry.path).filename().string());
    }
    return result;
  }

  plexora::testing::TempDir dir_;
};

TEST_F(FilesTest, WriteThenReadRoundTripsAndReplaces) {
  const std::string file = path("settings.plist");
  // The second text is shorter than the first, so reading back exactly "second" shows the file was
  // replaced whole and holds no tail of the old bytes.
  ASSERT_TRUE(writeFileAtomically(file, asBytes("first version")));
  ASSERT_TRUE(writeFileAtomically(file, asBytes("second")));
  EXPECT_EQ(readFile(file), Bytes(asBytes("second").begin(), asBytes("second").end()));

  // An empty write leaves an empty file rather than no file, and names() shows that only the
  // target remains.
  ASSERT_TRUE(writeFileAtomically(file, {}));
  EXPECT_EQ(readFile(file), Bytes());
  EXPECT_EQ(names(), std::vector<std::string>{"settings.plist"});
}

TEST_F(FilesTest, ReadingAMissingFileReportsWhy) {
  FileError error;
  EXPECT_FALSE(readFile(path("missing"), &error).has_value());
  // The error carries the path both as a field and inside description(), so a log line can name
  // the file.
  EXPECT_EQ(error.code, std::errc::no_such_file_or_directory);
  EXPECT_EQ(error.path, path("missing"));
  EXPECT_NE(error.description().find(path("missing")), std::string::npos);

  ASSERT_TRUE(createDirectories(path("dir")));
  EXPECT_FALSE(readFile(path("dir"), &error).has_value());
  EXPECT_EQ(error.code, std::errc::is_a_directory);
}

TEST_F(FilesTest, FailedAtomicWriteLeavesNoTemporaryFile) {
  writeText("plain-file", "keep me");
  ASSERT_TRUE(createDirectories(path("occupied/inner")));

  struct Case {
    std::string target;
    std::errc expected;
  };
  // Each target fails for a different reason, and after each failure the top level must still hold
  // only the two original entries, with the directory's contents untouched. The expected lists
  // assume that listings come back sorted by name.
  const Case cases[] = {
      {path("plain-file/child"), std::errc::not_a_directory},    // parent is a regular file
      {path("occupied"), std::errc::is_a_directory},             // rename over a non-empty directory
      {path("no-such-dir/file"), std::errc::no_such_file_or_directory},
      {path("ends-with-slash/"), std::errc::is_a_directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    FileError error;
    EXPECT_FALSE(writeFileAtomically(c.target, asBytes("new"), &error));
    EXPECT_EQ(error.code, c.expected);
    EXPECT_EQ(names(), (std::vector<std::string>{"occupied", "plain-file"}));
    EXPECT_TRUE(isDirectory(path("occupied/inner")));
  }
  const std::string kept = "keep me";
  EXPECT_EQ(readFile(path("plain-file")), Bytes(kept.begin(), kept.end()));
}

// A full disk: the new bytes land in part, or not at all, before the write
// fails; the file keeps its previous bytes and no temporary file is left.
TEST_F(FilesTest, FullDiskLeavesThePreviousFileWhole) {
  const std::string file = path("settings.plist");
  const std::string previous = "previous version";
  writeText("settings.plist", previous);
  // 64 KiB of one byte value, larger than every limit tried below.
  const Bytes replacement(64 * 1024, 0x5a);

  // The file size limit makes writes past that many bytes fail with file_too_large. A limit of 0
  // fails at the first byte, while 1000 and 40 KiB fail partway through, so both "nothing written"
  // and "part written" are covered.
  for (const rlim_t room : {rlim_t{0}, rlim_t{1000}, rlim_t{40 * 1024}}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    FileError error;
    {
      plexora::testing::FileSizeLimit fullDisk(room);
      EXPECT_FALSE(writeFileAtomically(file, replacement, &error));
    }
    EXPECT_EQ(error.code, std::errc::file_too_large);
    EXPECT_EQ(readFile(file), Bytes(previous.begin(), previous.end()));
    EXPECT_EQ(names(), std::vector<std::string>{"settings.plist"});
  }
  ASSERT_TRUE(writeFileAtomically(file, replacement));
  EXPECT_EQ(readFile(file), replacement);
}

TEST_F(FilesTest, CreateAndRemoveDirectoryTrees) {
  ASSERT_TRUE(createDirectories(path("a/b/c")));
  // A directory that already exists counts as success.
  EXPECT_TRUE(createDirectories(path("a/b/c")));  // already there
  writeText("a/b/c/file", "x");
  writeText("a/top", "y");

  FileError error;
  // a/top is a regular file: nothing can be created beneath it, and it can't become a directory
  // either.
  EXPECT_FALSE(createDirectories(path("a/top/below"), &error));
  EXPECT_FALSE(createDirectories(path("a/top"), &error));

  EXPECT_TRUE(fileExists(path("a/b/c/file")));
  EXPECT_FALSE(isDirectory(path("a/b/c/file")));
  // Removing a non-empty tree takes everything in it.
  ASSERT_TRUE(removeItem(path("a")));
  EXPECT_FALSE(fileExists(path("a")));

  EXPECT_FALSE(removeItem(path("a"), &error));
  EXPECT_EQ(error.code, std::errc::no_such_file_or_directory);
}

TEST_F(FilesTest, ListsTreesWithAllocatedSizes) {
  writeText(".hidden", "h");
  writeText("big", std::string(10000, 'b'));
  ASSERT_TRUE(createDirectories(path("sub/deeper")));
  writeText("sub/deeper/leaf", "l");
  ASSERT_EQ(::symlink(path("big").c_str(), path("sub/link").c_str()), 0);

  // The recursive listing comes back depth first with names sorted, and it includes dot files.
  const auto tree = listDirectory(dir_.path().string(), true);
  ASSERT_TRUE(tree.has_value());
  std::vector<std::string> listed;
  for (const DirectoryEntry& entry : *tree) {
    // Drops the temporary directory's path and the separator that follows it.
    listed.push_back(entry.path.substr(dir_.path().string().size() + 1));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{".hidden", "big", "sub", "sub/deeper", "sub/deeper/leaf", "sub/link"}));

  for (const DirectoryEntry& entry : *tree) {
    SCOPED_TRACE(entry.path);
    if (entry.path == path("big")) {
      EXPECT_TRUE(entry.isRegularFile);
      // Allocated size counts the disk blocks in use, so 10000 bytes give at least 10000 and a
      // multiple of 512, the same figure that allocatedFileSize reports.
      EXPECT_GE(entry.allocatedSize, 10000u);
      EXPECT_EQ(entry.allocatedSize % 512, 0u);
      EXPECT_EQ(allocatedFileSize(entry.path), entry.allocatedSize);
    } else if (entry.path == path("sub/link")) {
      EXPECT_FALSE(entry.isRegularFile);  // the link itself, not its target
      EXPECT_EQ(entry.allocatedSize, 0u);
    } else if (entry.path == path("sub")) {
      EXPECT_TRUE(entry.isDirectory);
      // Directories report an allocated size of 0.
      EXPECT_EQ(entry.allocatedSize, 0u);
    }
  }

  EXPECT_EQ(names(), (std::vector<std::string>{".hidden", "big", "sub"}));

  FileError error;
  EXPECT_FALSE(listDirectory(path("missing"), true, &error).has_value());
  EXPECT_EQ(error.code, std::errc::no_such_file_or_directory);
  // allocatedFileSize gives no value for a directory or for a missing path.
  EXPECT_FALSE(allocatedFileSize(path("sub"), &error).has_value());
  EXPECT_FALSE(allocatedFileSize(path("missing"), &error).has_value());
}

}  // namespace
}  // namespace plexora::platform
