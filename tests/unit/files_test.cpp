// The system's file layer on Linux: what counts as a readable file, and saved texts that never
// overwrite. Replacing a file whole is tested with the settings, its first user.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "base/files.h"

namespace {

namespace fs = std::filesystem;

struct tempDir {
  fs::path path;
  tempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qolu-files-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~tempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(SystemFiles, ReadAndSizeTakeRegularFilesOnly) {
  tempDir dir;
  std::ofstream(dir.path / "text", std::ios::binary) << std::string("a\0b", 3);
  std::ofstream(dir.path / "empty");
  fs::create_directory(dir.path / "folder");
  ASSERT_EQ(::mkfifo((dir.path / "pipe").c_str(), 0600), 0);
  // clang-format off
  struct Case { const char* name; bool readable; std::string bytes; } cases[] = {
      {"text", true, std::string("a\0b", 3)},
      {"empty", true, ""},
      {"missing", false, ""},
      {"folder", false, ""},
      {"pipe", false, ""},  // with no writer: a reader that waited would hang
  };
  // clang-format on
  disk::Files& files = disk::systemFiles();
  for (const Case& c : cases) {
    std::string out = "before";
    EXPECT_EQ(files.read(dir.path / c.name, out), c.readable) << c.name;
    if (c.readable) {
      EXPECT_EQ(out, c.bytes) << c.name;
    }
    EXPECT_EQ(files.size(dir.path / c.name),
              c.readable ? std::optional<std::uintmax_t>(c.bytes.size()) : std::nullopt)
        << c.name;
  }
}

TEST(SystemFiles, CreateNewNeverOverwrites) {
  tempDir dir;
  disk::Files& files = disk::systemFiles();
  const fs::path p = dir.path / "note.txt";
  std::string error;
  EXPECT_EQ(files.createNew(p, "first", error), disk::created::kWritten);
  EXPECT_EQ(files.createNew(p, "second", error), disk::created::kTaken);
  EXPECT_EQ(slurp(p), "first");
  EXPECT_TRUE(error.empty()) << error;

  const fs::path nowhere = dir.path / "no folder" / "note.txt";
  EXPECT_EQ(files.createNew(nowhere, "x", error), disk::created::kFailed);
  EXPECT_EQ(error, "open " + nowhere.string() + ": No such file or directory");
  EXPECT_FALSE(fs::exists(nowhere));
}
