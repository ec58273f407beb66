// The zip functions' callbacks over an open zipFile.
#include "document/zip_io.h"

#include <cerrno>

namespace document::zipio {
namespace {

// Lets the zip functions work on a zipFile that openRead or createNew has already opened. The
// zipFile travels as the "path", openCb hands it back as the stream, and the other callbacks cast
// that pointer back. The text of the first failure stays in z.error, and closeFile returns false
// while any is recorded, even if the close itself goes well.
void keepError(zipFile& z, int err) {
  if (z.error.empty()) z.error = platformErrorText(err);
}

voidpf ZCALLBACK openCb(voidpf, const void* path, int) { return const_cast<void*>(path); }

// A short count alone is no error, since it also happens at the end of the file; ferror tells the
// two apart. bytesRead adds up every read, so bytes read again after a seek count twice.
uLong ZCALLBACK readCb(voidpf, voidpf stream, void* buf, uLong size) {
  auto& z = *static_cast<zipFile*>(stream);
  const std::size_t got = std::fread(buf, 1, size, z.f);
  z.bytesRead += got;
  if (got < size && std::ferror(z.f)) keepError(z, errno);
  return uLong(got);
}

uLong ZCALLBACK writeCb(voidpf, voidpf stream, const void* buf, uLong size) {
  auto& z = *static_cast<zipFile*>(stream);
  const std::size_t put = std::fwrite(buf, 1, size, z.f);
  if (put < size) keepError(z, errno);
  return uLong(put);
}

ZPOS64_T ZCALLBACK tellCb(voidpf, voidpf stream) { return platformTell(static_cast<zipFile*>(stream)->f); }

long ZCALLBACK seekCb(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto& z = *static_cast<zipFile*>(stream);
  const int how = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                  : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                     : SEEK_SET;
  if (platformSeek(z.f, offset, how) != 0) {
    keepError(z, errno);
    return -1;
  }
  return 0;
}

// The zip functions close what they opened; the caller's closeFile afterwards finds it closed.
int ZCALLBACK closeCb(voidpf, voidpf stream) { return closeFile(*static_cast<zipFile*>(stream)) ? 0 : -1; }

int ZCALLBACK errorCb(voidpf, voidpf stream) {
  auto& z = *static_cast<zipFile*>(stream);
  return z.f && std::ferror(z.f) ? 1 : 0;
}

}  // namespace

bool openRead(const std::filesystem::path& p, zipFile& z) {
  // The reset clears the old error and count but closes nothing, so z must not still hold an open
  // stream.
  z = zipFile{};
  z.f = platformOpenRead(p, z.error);
  return z.f != nullptr;
}

bool createNew(const std::filesystem::path& p, zipFile& z, bool& taken) {
  z = zipFile{};
  z.writing = true;
  taken = false;
  z.f = platformCreateNew(p, taken, z.error);
  return z.f != nullptr;
}

// May be called again after closing: with f null it only reports whether an error was recorded.
bool closeFile(zipFile& z) {
  if (!z.f) return z.error.empty();
  bool ok = true;
  if (z.writing) {
    // The flush must come before the sync, which can only force to disk what has already left
    // stdio's buffer.
    if (std::fflush(z.f) != 0) {
      keepError(z, errno);
      ok = false;
    } else if (!platformSync(z.f)) {
      keepError(z, errno);
      ok = false;
    }
  }
  if (std::fclose(z.f) != 0 && z.writing) {
    keepError(z, errno);
    ok = false;
  }
  // fclose ends the stream even when it fails, so f is cleared in both cases and never closed
  // twice.
  z.f = nullptr;
  return ok && z.error.empty();
}

zlib_filefunc64_def fileFuncs() {
  zlib_filefunc64_def d{};
  d.zopen64_file = openCb;
  d.zread_file = readCb;
  d.zwrite_file = writeCb;
  d.ztell64_file = tellCb;
  d.zseek64_file = seekCb;
  d.zclose_file = closeCb;
  d.zerror_file = errorCb;
  d.opaque = nullptr;
  return d;
}

}  // namespace document::zipio
