// Reading a document's zip and writing the converted one. The text parts are read whole and
// handed to the XML side; a part it changed is compressed anew like the original (same method,
// level, name, date, attributes, extra fields and comment); every other entry, and a text part
// left as it was, is copied as its original compressed bytes, checked against its CRC on the way.
// Nothing is held whole but one text part at a time.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "base/files.h"
#include "base/utf8.h"
#include "document/zip_copy.h"
#include "document/zip_io.h"
#include "unzip.h"
#include "zip.h"

namespace document {
namespace {

namespace fs = std::filesystem;

// These are bits 0 and 3 of a zip entry's general purpose flag. survey refuses an entry with the
// first, and openOut clears both in the entries it writes.
constexpr unsigned kFlagEncrypted = 1, kFlagDescriptor = 8;
// The id of the extra-field block that carries 64-bit sizes.
constexpr std::uint16_t kZip64Block = 0x0001;
constexpr std::uint64_t kSmallCap = 16u << 20;  // the mimetype and the manifest
// The largest value of a 32-bit size field; in a zip header it means that the real size stands in
// the ZIP64 block.
constexpr std::uint32_t kOver32 = 0xffffffffu;
constexpr std::size_t kChunk = 1u << 16;
constexpr char kOdtType[] = "application/vnd.oasis.opendocument.text";
constexpr unsigned char kOleMagic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

constexpr char kNotDocument[] = "This file is not a Word (.docx) or OpenDocument (.odt) document.";
constexpr char kDamaged[] = "The document is damaged and cannot be read.";
constexpr char kEncrypted[] =
    "The document is protected by a password; open it, remove the password and try again.";
constexpr char kOle[] =
    "This file is encrypted or not a .docx: a document protected by a password, or an old Word (.doc) "
    "file. Open it, remove the password or save it as .docx, and try again.";

// Ends a conversion with what the user is told.
struct stop {
  failure why;
  std::string message;
};
// The exception unwinds through converter, whose destructor closes the files and removes the
// temporary; convertContainer turns it into the result.
[[noreturn]] void fail(failure why, std::string message) { throw stop{why, std::move(message)}; }
// Puts the part's name before the message's final full stop, as in "The document is damaged and
// cannot be read (word/document.xml)."
[[noreturn]] void damagedAt(std::string_view part) {
  fail(failure::damaged,
       std::string(kDamaged).insert(std::strlen(kDamaged) - 1, " (" + std::string(part) + ")"));
}

// The blocks of an extra field: id (2 bytes), size (2), data. A field whose blocks do not add up
// is left as it is.
bool hasBlock(std::string_view extra, std::uint16_t id) {
  // A block header takes 4 bytes, so a shorter tail ends the search. Each step moves at least
  // those 4 bytes, so a block of size 0 cannot stall the loop.
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const auto u = [&](std::size_t i) {
      return std::uint16_t(std::uint8_t(extra[i]) | std::uint8_t(extra[i + 1]) << 8);
    };
    if (u(at) == id) return true;
    // For a block with 9 bytes of data, at moves on by 13.
    at += 4 + u(at + 2);
  }
  return false;
}

// Returns the field without its blocks of this id. From the first block that claims more bytes
// than are left, the rest is kept unread and unchanged, and so is a tail too short for a header.
std::string withoutBlock(std::string_view extra, std::uint16_t id) {
  std::string out;
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::size_t size = std::uint8_t(extra[at + 2]) | std::uint8_t(extra[at + 3]) << 8;
    if (at + 4 + size > extra.size()) break;
    const std::uint16_t tag = std::uint16_t(std::uint8_t(extra[at]) | std::uint8_t(extra[at + 1]) << 8);
    if (tag != id) out.append(extra.substr(at, 4 + size));
    at += 4 + size;
  }
  out.append(extra.substr(at));
  return out;
}

// One entry's central directory record. extra is the central extra field; the local header has one
// of its own, which localExtra reads.
struct entry {
  unz_file_info64 info{};
  std::string name, extra, comment;
};

// Asks twice: the first call gives the lengths of the name, extra field and comment, the second
// fills strings of exactly those sizes. The strings may hold NUL bytes, so their size counts, not
// a terminator.
entry currentEntry(unzFile uf) {
  entry e;
  if (unzGetCurrentFileInfo64(uf, &e.info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    fail(failure::damaged, kDamaged);
  e.name.resize(e.info.size_filename);
  e.extra.resize(e.info.size_file_extra);
  e.comment.resize(e.info.size_file_comment);
  if (unzGetCurrentFileInfo64(uf, &e.info, e.name.data(), uLong(e.name.size()), e.extra.data(),
                              uLong(e.extra.size()), e.comment.data(), uLong(e.comment.size())) != UNZ_OK)
    fail(failure::damaged, kDamaged);
  return e;
}

// What the deflate level bits of an entry's flag say, as a level to compress with.
int levelOf(unsigned flag) {
  // Bits 1 and 2 hold the level: flag 2 gives 9, flag 4 gives 2, flag 6 gives 1, and with both
  // bits clear zlib's default is used.
  switch ((flag >> 1) & 3) {
    case 1: return 9;
    case 2: return 2;
    case 3: return 1;
    default: return Z_DEFAULT_COMPRESSION;
  }
}

// Checks the compressed bytes of one entry against its CRC and size while they are copied.
struct entryCheck {
  bool deflated;
  z_stream zs{};
  // ended is set when the deflate stream has reached its own end marker; bad is final, and good
  // then returns false.
  bool ended = false, bad = false;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  // Room for inflated bytes, which are only counted and summed, so each round overwrites the last.
  unsigned char out[kChunk];

  explicit entryCheck(bool deflate) : deflated(deflate) {
    // The negative window size asks for raw deflate, since a zip entry has no zlib header or
    // trailer around its data.
    if (deflated && inflateInit2(&zs, -MAX_WBITS) != Z_OK) bad = true;
  }
  ~entryCheck() {
    if (deflated) inflateEnd(&zs);
  }
  // zlib's inflate state points back to its z_stream, and a copy would also end the same state
  // twice.
  entryCheck(const entryCheck&) = delete;
  entryCheck& operator=(const entryCheck&) = delete;

  // Takes the chunks in file order. A stored entry's bytes are the data itself and go straight
  // into the CRC; deflated ones are inflated first, because the CRC and size in the directory are
  // those of the uncompressed data.
  void feed(const unsigned char* p, std::size_t n) {
    if (bad) return;
    if (!deflated) {
      crc = std::uint32_t(crc32(crc, p, uInt(n)));
      size += n;
      return;
    }
    if (ended) return;  // bytes after the end of the stream: not part of the data
    zs.next_in = const_cast<unsigned char*>(p);
    zs.avail_in = uInt(n);
    // One chunk can inflate to far more than out holds, so it goes round until the input is used
    // up, the stream ends or an error shows.
    while (zs.avail_in > 0 && !ended && !bad) {
      zs.next_out = out;
      zs.avail_out = sizeof out;
      const int r = inflate(&zs, Z_NO_FLUSH);
      const std::size_t got = sizeof out - zs.avail_out;
      crc = std::uint32_t(crc32(crc, out, uInt(got)));
      size += got;
      if (r == Z_STREAM_END)
        ended = true;
      else if (r != Z_OK && !(r == Z_BUF_ERROR && got == 0 && zs.avail_in == 0))
        bad = true;
    }
  }
  // The stream may hold output still when the input is all in.
  bool good(const unz_file_info64& info) {
    // Drains what inflate still holds, with no new input. A stream cut short gives no more bytes
    // and no end marker, so the loop breaks with ended still false and the entry fails.
    while (deflated && !ended && !bad) {
      zs.next_in = nullptr;
      zs.avail_in = 0;
      zs.next_out = out;
      zs.avail_out = sizeof out;
      const int r = inflate(&zs, Z_SYNC_FLUSH);
      const std::size_t got = sizeof out - zs.avail_out;
      crc = std::uint32_t(crc32(crc, out, uInt(got)));
      size += got;
      if (r == Z_STREAM_END) ended = true;
      if (got == 0 && r != Z_STREAM_END) break;
    }
    // A deflated entry must have reached its end marker as well as match in CRC and size; a stored
    // one has no marker to reach.
    return !bad && (!deflated || ended) && crc == info.crc && size == info.uncompressed_size;
  }
};

// The work on one document. convertContainer calls sniff, open, survey, decideKind, readSetup,
// createTemporary, copyAll and finish in that order, and each relies on the ones before. The input
// has one current entry at a time, which locate and the unzGoTo calls move and the reading methods
// use.
struct converter {
  const options& opt;
  const partsSide& parts;
  // tmp is empty unless a temporary file exists that the destructor has to remove.
  fs::path in, out, tmp;
  zipio::zipFile inFile, outFile;
  unzFile uf = nullptr;
  zipFile zf = nullptr;
  // total is the input's size on disk, reported the last position told to opt.progress.
  std::uint64_t total = 0, reported = 0;
  kind format = kind::docx;
  // Shared by readWhole and copyRaw, which never run at the same time.
  std::vector<unsigned char> buf = std::vector<unsigned char>(kChunk);

  converter(const options& o, const partsSide& p, const fs::path& i, const fs::path& d)
      : opt(o), parts(p), in(i), out(d) {}
  // uf and zf are opened with the addresses of inFile and outFile, so the object must stay where
  // it is.
  converter(const converter&) = delete;
  converter& operator=(const converter&) = delete;
  ~converter() {
    // The zip handles go first, since they work through inFile and outFile; the temporary is
    // removed last, when nothing holds it open.
    if (uf) unzClose(uf);
    if (zf) zipClose(zf, nullptr);
    zipio::closeFile(inFile);
    zipio::closeFile(outFile);
    if (!tmp.empty()) {
      std::error_code ec;
      fs::remove(tmp, ec);
    }
  }

  void tick() {
    if (!opt.progress) return;
    const std::uint64_t done = std::min(inFile.bytesRead, total);
    // Tells the caller after each further MiB (1048576 bytes) at least, and once more when the end
    // is reached. done is held to total, so it never passes 100 percent.
    if (done - reported >= (1u << 20) || (done == total && done != reported)) {
      reported = done;
      opt.progress(done, total);
    }
  }

  [[noreturn]] void readFailed() {
    // An error noted by the file layer means that the disk failed; without one, the bytes were
    // read but make no sense as a zip.
    if (!inFile.error.empty())
      fail(failure::cannotRead, "The document could not be read: " + inFile.error + ".");
    fail(failure::damaged, kDamaged);
  }
  [[noreturn]] void writeFailed() {
    fail(failure::cannotWrite,
         "The converted document could not be written: " +
             (outFile.error.empty() ? std::string("the zip writer failed") : outFile.error) + ".");
  }

  // The first bytes tell a zip from an old Office file (which is also what an encrypted .docx is).
  void sniff() {
    // A separate handle, so that inFile starts unread and its count of bytes is not touched.
    zipio::zipFile probe;
    if (!zipio::openRead(in, probe))
      fail(failure::cannotRead, "The document could not be opened: " + probe.error + ".");
    unsigned char head[8] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, probe.f);
    zipio::closeFile(probe);
    if (got == sizeof head && std::memcmp(head, kOleMagic, sizeof head) == 0) fail(failure::encrypted, kOle);
    if (got < 4 || head[0] != 'P' || head[1] != 'K') fail(failure::notDocument, kNotDocument);
  }

  void open() {
    std::error_code ec;
    total = fs::file_size(in, ec);
    // With no known size, tick stays silent, as done is then always 0.
    if (ec) total = 0;
    if (!zipio::openRead(in, inFile))
      fail(failure::cannotRead, "The document could not be opened: " + inFile.error + ".");
    zlib_filefunc64_def funcs = zipio::fileFuncs();
    uf = unzOpen2_64(&inFile, &funcs);
    if (!uf) {
      // A zip's own signature with no readable directory at the end: cut short or overwritten.
      if (!inFile.error.empty()) readFailed();
      fail(failure::damaged, kDamaged);
    }
  }

  // Every entry before anything is written: refused ones stop here.
  void survey() {
    int err = unzGoToFirstFile(uf);
    for (; err == UNZ_OK; err = unzGoToNextFile(uf)) {
      const entry e = currentEntry(uf);
      if (e.info.flag & kFlagEncrypted) fail(failure::encrypted, kEncrypted);
      // The name is later handed on as a C string, which a NUL would cut short.
      if (e.name.find('\0') != std::string::npos || e.name.empty()) damagedAt("an entry's name");
      if (e.info.compression_method != 0 && e.info.compression_method != Z_DEFLATED)
        fail(failure::damaged, "The document uses a compression this program cannot read (" + e.name + ").");
    }
    // Any other code means that the walk broke off before the last entry.
    if (err != UNZ_END_OF_LIST_OF_FILE) readFailed();
  }

  // Makes the named entry the current one when it is found. The 1 asks for a comparison that heeds
  // case.
  bool locate(const char* name) { return unzLocateFile(uf, name, 1) == UNZ_OK; }

  // The current entry whole; over cap it is tooLarge (as a text part) or damaged.
  std::string readWhole(const entry& e, std::uint64_t cap, bool textPart) {
    // Tested on the declared size before anything is reserved, so an oversized part costs no
    // memory. A cap of 16777216 gives "over 16 MiB" in the message.
    if (e.info.uncompressed_size > cap) {
      if (!textPart) damagedAt(e.name);
      fail(failure::tooLarge, "The part " + e.name + " of the document is too large to convert (over " +
                                  std::to_string(cap >> 20) + " MiB).");
    }
    if (unzOpenCurrentFile(uf) != UNZ_OK) damagedAt(e.name);
    std::string all;
    all.reserve(std::size_t(e.info.uncompressed_size));
    for (;;) {
      const int n = unzReadCurrentFile(uf, buf.data(), unsigned(buf.size()));
      if (n < 0) {
        unzCloseCurrentFile(uf);
        if (!inFile.error.empty()) readFailed();
        damagedAt(e.name);
      }
      if (n == 0) break;
      all.append(reinterpret_cast<const char*>(buf.data()), std::size_t(n));
      // The library stops at the size the entry declares; an entry that gives more is not read on.
      if (all.size() > e.info.uncompressed_size) {
        unzCloseCurrentFile(uf);
        damagedAt(e.name);
      }
      tick();
    }
    // Closing an entry that was read to its end reports a CRC mismatch, so its result counts as
    // much as the length.
    if (unzCloseCurrentFile(uf) != UNZ_OK || all.size() != e.info.uncompressed_size) damagedAt(e.name);
    return all;
  }

  // A mimetype entry settles the matter: its content must be the .odt type, and the .docx parts
  // are not looked for. Without one, both .docx parts must be there.
  void decideKind() {
    if (locate("mimetype")) {
      std::string type = readWhole(currentEntry(uf), kSmallCap, false);
      // Line ends and spaces after the type are tolerated; anything else makes the comparison
      // fail.
      while (!type.empty() && (type.back() == '\n' || type.back() == '\r' || type.back() == ' '))
        type.pop_back();
      if (type != kOdtType) fail(failure::notDocument, kNotDocument);
      format = kind::odt;
      // An .odt's password protection is declared in its manifest and need not show in the zip
      // flags that survey tests.
      if (locate("META-INF/manifest.xml") &&
          readWhole(currentEntry(uf), kSmallCap, false).find("encryption-data") != std::string::npos)
        fail(failure::encrypted, kEncrypted);
      return;
    }
    if (!locate("[Content_Types].xml") || !locate("word/document.xml"))
      fail(failure::notDocument, kNotDocument);
    format = kind::docx;
  }

  // begin has to come first, as it tells the XML side the format. The setup parts must all be read
  // before copyAll converts any text, whatever their place in the zip.
  void readSetup() {
    if (parts.begin) parts.begin(format);
    for (const std::string& name : parts.setupParts(format)) {
      if (!locate(name.c_str())) continue;
      const entry e = currentEntry(uf);
      const std::string xml = readWhole(e, opt.maxPartBytes, true);
      std::string error;
      if (!parts.readSetupPart(name, xml, error)) damagedAt(name);
    }
  }

  // The file is made in the output's own folder, under a name such as ".letter.docx.1a2b3c4d.tmp",
  // so that finish only has to rename it.
  void createTemporary() {
    const std::u8string name = out.filename().u8string();
    // The clock and this object's address make it likely that conversions running side by side
    // start from different names.
    std::uint64_t seed = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         std::uint64_t(reinterpret_cast<std::uintptr_t>(this));
    for (int attempt = 0;; ++attempt) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      char tag[17];
      std::snprintf(tag, sizeof tag, "%08x", unsigned(seed >> 32));
      fs::path p =
          out.parent_path() / fs::path(u8"." + name + u8"." + std::u8string(tag, tag + 8) + u8".tmp");
      bool taken = false;
      if (zipio::createNew(p, outFile, taken)) {
        // Set only once the file is ours, so the destructor never removes one that another program
        // made.
        tmp = p;
        break;
      }
      // Only a name already in use is worth another try; after 51 such names it gives up.
      if (!taken || attempt >= 50) writeFailed();
    }
    zlib_filefunc64_def funcs = zipio::fileFuncs();
    zf = zipOpen2_64(&outFile, APPEND_STATUS_CREATE, nullptr, &funcs);
    if (!zf) writeFailed();
  }

  // The entry must be open in uf, because the library reads this field from the open entry's local
  // header. The first call, with no buffer, returns the size.
  std::string localExtra(const entry& e) {
    const int size = unzGetLocalExtrafield(uf, nullptr, 0);
    if (size < 0) damagedAt(e.name);
    std::string extra(std::size_t(size), '\0');
    if (size > 0 && unzGetLocalExtrafield(uf, extra.data(), unsigned(size)) != size) damagedAt(e.name);
    return extra;
  }

  // Starts an entry in the output with the metadata of e. With raw set, the bytes that follow are
  // taken as already compressed and level has no effect on them.
  void openOut(const entry& e, std::string_view local, int level, bool raw, bool zip64) {
    zip_fileinfo zi{};
    const tm_unz& t = e.info.tmu_date;
    zi.tmz_date = tm_zip{t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year};
    // When this is not 0 the writer takes it as it stands and ignores tmz_date.
    zi.dosDate = e.info.dosDate;
    zi.internal_fa = e.info.internal_fa;
    zi.external_fa = e.info.external_fa;
    // The old ZIP64 block holds the old sizes, and the writer adds one of its own where it is
    // needed; two would contradict each other.
    const std::string localField = withoutBlock(local, kZip64Block);
    const std::string centralField = withoutBlock(e.extra, kZip64Block);
    // The sizes go into the local header, so no data descriptor follows the data.
    const uLong flag = e.info.flag & ~uLong(kFlagEncrypted | kFlagDescriptor);
    if (zipOpenNewFileInZip4_64(
            zf, e.name.c_str(), &zi, localField.data(), uInt(localField.size()), centralField.data(),
            uInt(centralField.size()), e.comment.empty() ? nullptr : e.comment.c_str(),
            int(e.info.compression_method), level, raw ? 1 : 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
            e.info.version, flag, zip64 ? 1 : 0) != ZIP_OK)
      writeFailed();
  }

  // The current entry as its compressed bytes.
  void copyRaw(const entry& e) {
    int method = 0, level = 0;
    if (unzOpenCurrentFile2(uf, &method, &level, 1) != UNZ_OK) damagedAt(e.name);
    const std::string local = localExtra(e);
    // Must be settled before the header is written, since the room for 64-bit sizes is reserved
    // there. An entry that had the block keeps it even when it is small.
    const bool zip64 = hasBlock(local, kZip64Block) || e.info.uncompressed_size >= kOver32 ||
                       e.info.compressed_size >= kOver32;
    openOut(e, local, 0, true, zip64);
    // The library checks no CRC in raw mode, so the bytes are inflated here on the side.
    entryCheck check(e.info.compression_method == Z_DEFLATED);
    std::uint64_t copied = 0;
    for (;;) {
      const int n = unzReadCurrentFile(uf, buf.data(), unsigned(buf.size()));
      if (n < 0) {
        if (!inFile.error.empty()) readFailed();
        damagedAt(e.name);
      }
      if (n == 0) break;
      check.feed(buf.data(), std::size_t(n));
      // Bytes are written before the entry is known to be good. That does no harm, because a later
      // failure discards the whole temporary.
      if (zipWriteInFileInZip(zf, buf.data(), unsigned(n)) != ZIP_OK) writeFailed();
      copied += std::uint64_t(n);
      tick();
    }
    unzCloseCurrentFile(uf);
    if (copied != e.info.compressed_size || !check.good(e.info)) damagedAt(e.name);
    // The writer saw only compressed bytes, so it has to be told the original size and CRC.
    if (zipCloseFileInZipRaw64(zf, e.info.uncompressed_size, e.info.crc) != ZIP_OK) writeFailed();
  }

  // A text part the XML side changed, compressed anew like the original.
  void writeNew(const entry& e, std::string_view bytes) {
    int method = 0, level = 0;
    // Opened only so that localExtra can read the local header; none of the old data is read.
    if (unzOpenCurrentFile2(uf, &method, &level, 1) != UNZ_OK) damagedAt(e.name);
    const std::string local = localExtra(e);
    unzCloseCurrentFile(uf);
    // The compressed size is not known yet and can exceed the input's, so ZIP64 is chosen one
    // sixteenth early, from 4026531840 bytes on.
    const bool zip64 = hasBlock(local, kZip64Block) || bytes.size() >= kOver32 - (kOver32 >> 4);
    openOut(e, local, e.info.compression_method == Z_DEFLATED ? levelOf(e.info.flag) : 0, false, zip64);
    // The writer takes an unsigned length, so the part goes in pieces of at most 1 MiB. An empty
    // part writes none and still gives an entry.
    for (std::size_t at = 0; at < bytes.size();) {
      const unsigned n = unsigned(std::min<std::size_t>(bytes.size() - at, 1u << 20));
      if (zipWriteInFileInZip(zf, bytes.data() + at, n) != ZIP_OK) writeFailed();
      at += n;
    }
    if (zipCloseFileInZip(zf) != ZIP_OK) writeFailed();
  }

  // Walks the entries in directory order and writes each one once, so the output keeps their
  // order.
  void copyAll(report& rep) {
    int err = unzGoToFirstFile(uf);
    for (; err == UNZ_OK; err = unzGoToNextFile(uf)) {
      const entry e = currentEntry(uf);
      if (!parts.isTextPart(format, e.name)) {
        copyRaw(e);
        continue;
      }
      std::string xml = readWhole(e, opt.maxPartBytes, true);
      partOutcome done = parts.convertPart(e.name, xml, rep);
      std::string().swap(xml);  // only the new part is held while it is written
      if (!done.ok) damagedAt(e.name);
      if (!done.changed) {
        // readWhole has closed the entry but it is still the current one, so copyRaw can open it
        // again from its start.
        copyRaw(e);
        continue;
      }
      writeNew(e, done.out);
      // Added after the part is written; the test keeps entries of the same name that follow one
      // another from being listed twice.
      if (rep.parts.empty() || rep.parts.back() != e.name) rep.parts.push_back(e.name);
    }
    if (err != UNZ_END_OF_LIST_OF_FILE) readFailed();
  }

  void finish() {
    unz_global_info64 gi{};
    std::string comment;
    if (unzGetGlobalInfo64(uf, &gi) == UNZ_OK && gi.size_comment > 0) {
      // One byte more than the comment, so that the library has room to end it with a NUL.
      comment.resize(gi.size_comment + 1);
      const int n = unzGetGlobalComment(uf, comment.data(), uLong(comment.size()));
      comment.resize(n > 0 ? std::size_t(n) : 0);
      // zipClose takes a C string, so the comment goes up to its first NUL.
      comment.resize(std::strlen(comment.c_str()));
    }
    const int closed = zipClose(zf, comment.empty() ? nullptr : comment.c_str());
    zf = nullptr;  // closed, and its file with it, whatever the result
    // Closing writes the central directory, so a full disk may show only here; the file must not
    // get its final name before this test.
    if (closed != ZIP_OK || !outFile.error.empty()) writeFailed();
    unzClose(uf);
    uf = nullptr;
    // The bytes read need not add up to the file's size, so the end is told here in any case.
    if (opt.progress) opt.progress(total, total);
    switch (disk::systemFiles().moveNew(tmp, out)) {
      // The temporary now is the output; with tmp cleared, the destructor leaves it alone. In the
      // other two cases tmp stays set and the file is removed.
      case disk::created::kWritten: tmp.clear(); return;
      case disk::created::kTaken:
        fail(failure::exists, "A file named \"" + text::pathUtf8(out.filename()) +
                                  "\" is already there; the converted document was not written.");
      case disk::created::kFailed:
        fail(failure::cannotWrite,
             "The converted document could not be written: it could not be given its name.");
    }
  }
};

}  // namespace

// Gives either a complete new file at out or an error with an empty report; the input is only
// read.
result convertContainer(const fs::path& in, const fs::path& out, const options& opt, const partsSide& parts) {
  result res;
  try {
    std::error_code ec;
    // An early answer that saves the work. The name can still be taken during the conversion,
    // which is why finish looks at the outcome of moveNew too.
    if (fs::exists(out, ec))
      fail(failure::exists, "A file named \"" + text::pathUtf8(out.filename()) +
                                "\" is already there; the converted document was not written.");
    converter c(opt, parts, in, out);
    c.sniff();
    c.open();
    c.survey();
    c.decideKind();
    res.rep.format = c.format;
    c.readSetup();
    c.createTemporary();
    c.copyAll(res.rep);
    c.finish();
  } catch (const stop& s) {
    // The converter is already destroyed at this point, so its files are closed and the temporary
    // has been dealt with.
    res.why = s.why;
    res.error = s.message;
    // Drops the counts of parts converted before the failure, as no document came of them.
    res.rep = report{};
  } catch (const std::bad_alloc&) {
    res.why = failure::tooLarge;
    res.error = "The document is too large to convert in this computer's memory.";
    res.rep = report{};
  }
  return res;
}

}  // namespace document
