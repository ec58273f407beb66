// The data behind the index: the embedded word lists and word counts (gzip) and the common words.
#include <zlib.h>

#include <algorithm>
#include <string>

#include "assets/assets.h"
#include "mobile/mobile.h"

namespace mobile {

// Input without the gzip mark 1F 8B is returned as it is, and so is input that fails to inflate:
// the caller gets the whole text or the stored bytes, never a part.
std::string inflateOrPlain(std::string_view stored) {
  if (stored.size() < 2 || static_cast<unsigned char>(stored[0]) != 0x1F ||
      static_cast<unsigned char>(stored[1]) != 0x8B)
    return std::string(stored);
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::string(stored);
  std::string out;
  // A first guess that the loop doubles when full: 1000 stored bytes start with 8096.
  out.resize(stored.size() * 4 + 4096);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
  z.avail_in = uInt(stored.size());
  std::size_t have = 0;
  bool ok = false;
  for (;;) {
    if (have == out.size()) out.resize(out.size() * 2);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + have);
    // zlib counts in uInt, which can be narrower than size_t, so one call is offered at most 1
    // GiB.
    z.avail_out = uInt(std::min<std::size_t>(out.size() - have, 1u << 30));
    const uInt room = z.avail_out;
    const int r = inflate(&z, Z_NO_FLUSH);
    have += room - z.avail_out;
    if (r == Z_STREAM_END) {
      // A file may hold several gzip members one after another.
      if (z.avail_in == 0) {
        ok = true;
        break;
      }
      // The reset keeps the input position, and the next member's output is appended at have.
      if (inflateReset(&z) != Z_OK) break;
      continue;
    }
    // Z_BUF_ERROR with no output room left only means that the buffer must grow.
    if (r != Z_OK && !(r == Z_BUF_ERROR && z.avail_out == 0)) break;
    if (r == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // truncated member
  }
  inflateEnd(&z);
  if (!ok) return std::string(stored);
  out.resize(have);
  return out;
}

namespace {
std::string_view storedDict(std::string_view name) {
  return assets::find("dict/" + std::string(name) + ".txt.z");
}
}  // namespace

bool dictStored(std::string_view name) { return !storedDict(name).empty(); }

std::string readDict(std::string_view name) {
  const std::string_view stored = storedDict(name);
  if (stored.empty()) return {};
  return inflateOrPlain(stored);
}

std::string readWordCounts(std::string_view name) {
  const std::string_view stored = assets::find("freq/" + std::string(name) + ".txt.z");
  if (stored.empty()) return {};
  return inflateOrPlain(stored);
}

// The language is checked against the known list before it becomes part of an asset name.
std::string_view commonWords(std::string_view lang) {
  if (dictName(lang).empty()) return {};
  return assets::find("common/" + std::string(lang) + ".txt");
}

}  // namespace mobile
