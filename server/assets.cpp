#include "server/assets.h"

#include <zlib.h>

#include <memory>
#include <mutex>
#include <vector>

#include "assets/assets.h"

namespace server {
namespace {

std::mutex sourceLock;  // taken alone, only to copy or replace the two sources
assetSource treeSource;
assetSource mediaSource;
fontSource installedFonts;

std::string_view lookUp(std::string_view name) {
  assetSource s, m;
  {
    std::lock_guard lk(sourceLock);
    s = treeSource;
    m = mediaSource;
  }
  std::string_view found = s ? s(name) : assets::find(name);
  if (found.empty() && m) found = m(name);
  return found;
}

std::optional<std::string> fontFor(std::string_view name) {
  fontSource s;
  {
    std::lock_guard lk(sourceLock);
    s = installedFonts;
  }
  if (!s) return std::nullopt;
  return s(name);
}

// httplib's setters add a header beside an existing one; every header here has one value.
void setOnly(httplib::Response& w, const char* key, const std::string& value) {
  w.headers.erase(key);
  w.set_header(key, value);
}

std::string takeContentType(httplib::Response& w) {
  std::string type = w.get_header_value("Content-Type");
  w.headers.erase("Content-Type");
  return type.empty() ? "application/octet-stream" : type;
}

// Bytes that live as long as the program (the tree), sent without a copy.
void writeStored(httplib::Response& w, std::string_view bytes) {
  std::string type = takeContentType(w);
  if (bytes.empty()) {
    w.set_content(std::string(), type.c_str());
    return;
  }
  w.set_content_provider(bytes.size(), type.c_str(),
                         [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                           return sink.write(bytes.data() + offset, length);
                         });
}

struct gunzip {
  z_stream z{};
  gz_header head{};
  bool open = false;
  bool finished = false;
  ~gunzip() {
    if (open) inflateEnd(&z);
  }
  // Up to `room` bytes of output; false once nothing more can come (end or a broken stream).
  bool pull(std::string& out, std::size_t room) {
    out.resize(room);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(room);
    while (z.avail_out > 0 && !finished) {
      int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        // Another member may follow, as in a file that was compressed in parts.
        if (z.avail_in > 0 && inflateReset(&z) == Z_OK) continue;
        finished = true;
      } else if (rc != Z_OK) {
        finished = true;
      }
    }
    out.resize(room - z.avail_out);
    return !finished;
  }
};

constexpr std::size_t kGunzipPiece = 64 * 1024;

}  // namespace

void setAssetSource(assetSource source) {
  std::lock_guard lk(sourceLock);
  treeSource = std::move(source);
}

void setMediaSource(assetSource source) {
  std::lock_guard lk(sourceLock);
  mediaSource = std::move(source);
}

void setFontSource(fontSource source) {
  std::lock_guard lk(sourceLock);
  installedFonts = std::move(source);
}

std::string cleanAssetPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::string unified(path);
  for (char& c : unified)
    if (c == '\\') c = '/';
  std::string_view rest = unified;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string name;
  for (std::string_view p : parts) {
    if (!name.empty()) name += '/';
    name += p;
  }
  return name.empty() ? "index.html" : name;
}

const char* contentTypeFor(std::string_view name) {
  std::size_t slash = name.rfind('/');
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string_view ext = last.substr(dot);
  static const struct {
    std::string_view ext;
    const char* type;
  } types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".tsv", "text/plain; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".gz", "application/gzip"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".svg", "image/svg+xml"},
  };
  for (const auto& t : types)
    if (t.ext == ext) return t.type;
  return "application/octet-stream";
}

void serveAsset(httplib::Response& w, const httplib::Request& req, std::string_view path) {
  // No other site may frame a page of the app (and make its buttons be clicked unseen); the pages
  // load scripts, workers and media of their own that a stricter policy would have to list.
  setOnly(w, "Content-Security-Policy", "frame-ancestors 'none'");
  setOnly(w, "X-Frame-Options", "DENY");
  std::string name = cleanAssetPath(path);
  const char* type = contentTypeFor(name);
  if (std::string_view z = lookUp(name + ".z"); z.data()) {
    setOnly(w, "Content-Type", type);
    setOnly(w, "Cache-Control", "no-cache");
    if (req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos) {
      setOnly(w, "Content-Encoding", "gzip");
      writeStored(w, z);
    } else {
      writeGunzip(w, z);
    }
    return;
  }
  if (std::string_view raw = lookUp(name); raw.data()) {
    setOnly(w, "Content-Type", type);
    setOnly(w, "Cache-Control", "no-cache");
    writeStored(w, raw);
    return;
  }
  if (name.starts_with("fonts/")) {
    if (std::optional<std::string> ttf = fontFor(name)) {
      w.headers.erase("Content-Type");
      w.set_content(std::move(*ttf), "font/ttf");
      return;
    }
  }
  w.status = 404;
  w.headers.erase("Content-Type");
  w.set_content("404 page not found", "text/plain; charset=utf-8");
}

void writeGunzip(httplib::Response& w, std::string_view stored) {
  auto g = std::make_shared<gunzip>();
  // 16 + window bits: a gzip wrapper, nothing else.
  if (stored.size() > 0xffffffffu || inflateInit2(&g->z, 16 + MAX_WBITS) != Z_OK) {
    w.status = 500;
    return;
  }
  g->open = true;
  inflateGetHeader(&g->z, &g->head);
  g->z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
  g->z.avail_in = static_cast<uInt>(stored.size());

  std::string first;
  bool more = g->pull(first, kGunzipPiece);
  if (g->head.done != 1) {  // the header itself was short or wrong
    w.status = 500;
    w.body.clear();
    return;
  }
  std::string type = takeContentType(w);
  if (!more) {  // small enough to answer at once; a failure mid-way ends the text where it is
    w.set_content(std::move(first), type.c_str());
    return;
  }
  w.set_chunked_content_provider(
      type.c_str(), [g, pending = std::move(first)](std::size_t, httplib::DataSink& sink) mutable {
        if (!pending.empty()) {
          if (!sink.write(pending.data(), pending.size())) return false;
          pending.clear();
          return true;
        }
        std::string piece;
        bool more = g->pull(piece, kGunzipPiece);
        if (!piece.empty() && !sink.write(piece.data(), piece.size())) return false;
        if (!more) sink.done();
        return true;
      });
}

}  // namespace server
