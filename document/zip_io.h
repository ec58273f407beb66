#pragma once
// The files under the zip functions: the document is read and the new one written through
// stdio streams opened here from std::filesystem paths (wide paths on Windows), never through a
// char* name. The new file is created only when its name is free. zip_io_posix.cpp and
// zip_io_win.cpp open, position and sync; zip_io.cpp gives the zip functions their callbacks.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ioapi.h"

namespace document::zipio {

// One open file as the zip functions see it: the stream, what has been read from it, and the
// system's text for the first thing that went wrong.
struct zipFile {
  std::FILE* f = nullptr;
  bool writing = false;
  std::uint64_t bytesRead = 0;
  std::string error;
};

// Opens p for reading; false with error set when it cannot be opened.
bool openRead(const std::filesystem::path& p, zipFile& z);
// Creates p for writing unless a file of that name exists. false with error set (taken tells
// that the name was in use).
bool createNew(const std::filesystem::path& p, zipFile& z, bool& taken);
// Closes the stream; a written file is flushed and forced to the disk first. false (error set)
// when any of it failed.
bool closeFile(zipFile& z);

// The platform's part of the above.
std::FILE* platformOpenRead(const std::filesystem::path& p, std::string& error);
std::FILE* platformCreateNew(const std::filesystem::path& p, bool& taken, std::string& error);
int platformSeek(std::FILE* f, std::uint64_t offset, int origin);
std::uint64_t platformTell(std::FILE* f);
bool platformSync(std::FILE* f);
std::string platformErrorText(int err);

// The callbacks for unzOpen2_64 and zipOpen2_64; the "path" those take is the zipFile itself,
// already open.
zlib_filefunc64_def fileFuncs();

}  // namespace document::zipio
