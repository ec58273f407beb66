#pragma once
// The file system as the program uses it: whole-file reads, sizes, durable writes, atomic
// replacement and the create-never-overwrite of saved texts. files_posix.cpp and files_win.cpp
// give the system's; tests give fakes.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace disk {

enum class created { kWritten, kTaken, kFailed };

struct Files {
  // The whole of the regular file p; false when it cannot be read (missing, no access, a folder).
  virtual bool read(const std::filesystem::path& p, std::string& out) = 0;
  // The size of the regular file p; nothing when there is none.
  virtual std::optional<std::uintmax_t> size(const std::filesystem::path& p) = 0;
  // Creates p afresh, writes every byte and forces it to the disk before closing; false on any
  // error, in which case p may hold part of the bytes.
  virtual bool writeDurably(const std::filesystem::path& p, std::string_view bytes) = 0;
  // Renames from over to in one step: afterwards `to` is the old file or the new one, never a
  // mixture. false when it could not be done (to is then untouched).
  virtual bool replace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual void remove(const std::filesystem::path& p) = 0;
  // Creates p with bytes unless a file of that name exists, which is never overwritten. On
  // failure error holds the system's text and p is gone.
  virtual created createNew(const std::filesystem::path& p, std::string_view bytes, std::string& error) = 0;
  // Gives the file from the new name to, unless a file of that name exists, which is never
  // overwritten (kTaken). kFailed leaves from where it was.
  virtual created moveNew(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual ~Files() = default;
};
Files& systemFiles();

// Makes target hold exactly bytes, or leaves it as it was: writes target + ".tmp" beside it
// durably, then renames it over target. A temporary file that could not be finished is removed.
bool replaceFile(Files& files, const std::filesystem::path& target, std::string_view bytes);

// Renames a file that cannot be read aside, beside it, as "<name>.bad-<UTC time of now>" (with
// "-2", "-3", ... when that name is taken; no file is ever overwritten). The new name, or "" when
// it could not be moved (the file then stays where it is).
std::string keepAside(Files& files, const std::filesystem::path& file, std::time_t now);

// The path an environment variable holds (its name ASCII), as the system gives it; empty when it
// is not set.
std::filesystem::path environmentPath(const char* name);

}  // namespace disk
