// The document converter's container: what a converted document keeps of the original's zip
// (every entry's compressed bytes, headers, order, dates, extra fields, comments), what it
// refuses, and that a failure leaves nothing behind. The XML side is a fake here: it turns
// "LEGACY" into "UNICODE" in the parts it is given.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "document/zip_copy.h"
#include "unzip.h"
#include "zip.h"

namespace {

namespace fs = std::filesystem;
using document::failure;

// A folder of its own for each test or case, made on construction and deleted with all it holds on
// destruction, so a test that stops at a fatal assertion still cleans up.
struct tempDir {
  fs::path path;
  tempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qolu-zip-XXXXXX").string();
    // mkdtemp overwrites the six X's in the string it is given and returns that same buffer, so it
    // needs a writable std::string; path then takes its own copy.
    path = ::mkdtemp(tmpl.data());
  }
  ~tempDir() {
    std::error_code ec;
    // Gives the owner full rights on the folder again before it is emptied. Both calls report
    // through ec, so a failure here cannot throw out of a destructor.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
  // A set, because a directory is iterated in no fixed order. Tests compare it with the exact
  // names they expect, so a forgotten temporary file shows up as an extra name.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(path)) out.insert(e.path().filename().string());
    return out;
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // The empty braces make the end-of-stream iterator. A file that cannot be opened reads as an
  // empty string, not as an error.
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// The stream is a temporary, so it is flushed and closed when the statement ends and the bytes can
// be read back as soon as spit returns. An existing file is replaced.
void spit(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Bytes that hardly compress. The standard fixes mt19937's sequence, so a seed gives the same
// bytes on every run and platform; char() keeps the low eight bits of each number.
std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(g());
  return s;
}

// One entry of a zip the test writes.
struct entryPlan {
  std::string name, data;
  int method = Z_DEFLATED, level = 6;
  // Raw extra-field bytes, block headers included: a two-byte id, a two-byte length, both
  // little-endian, then the block's data. The local and central ones are separate because a zip
  // stores them separately and they may differ.
  std::string localExtra, centralExtra, comment;
  // The upper half, 0x5A8C, is the date: 45 years after 1980, month 4, day 12. The lower half,
  // 0x6B21, is the time: hour 13, minute 25, and 1 for the seconds, which are counted in twos.
  uLong dosDate = 0x5A8C6B21;  // 2025-04-12 13:25:02
  uLong externalFa = 0x81A40000, internalFa = 0;
  bool zip64 = false;
};

entryPlan mk(std::string name, std::string data, int method = Z_DEFLATED, int level = 6) {
  entryPlan e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.method = method;
  e.level = level;
  return e;
}

// The ASSERT macros return from the function they stand in, so this one must return void. A
// failure here marks the test as failed but does not stop the calling test.
void writeZip(const fs::path& p, const std::vector<entryPlan>& entries, const char* comment) {
  zipFile zf = zipOpen64(p.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  for (const entryPlan& e : entries) {
    zip_fileinfo zi{};
    zi.dosDate = e.dosDate;
    zi.external_fa = e.externalFa;
    zi.internal_fa = e.internalFa;
    // The 0 after the level means minizip compresses the data and works out the CRC itself.
    // Negative window bits give a bare deflate stream without zlib's header, as zip entries need.
    // No password is set, so the entries are not encrypted.
    ASSERT_EQ(
        zipOpenNewFileInZip4_64(zf, e.name.c_str(), &zi, e.localExtra.data(), uInt(e.localExtra.size()),
                                e.centralExtra.data(), uInt(e.centralExtra.size()),
                                e.comment.empty() ? nullptr : e.comment.c_str(), e.method, e.level, 0,
                                -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0x031E, 0, e.zip64 ? 1 : 0),
        ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zf, e.data.data(), unsigned(e.data.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
  }
  // Closing writes the central directory, without which the file cannot be opened as a zip. A null
  // comment leaves the archive without one.
  ASSERT_EQ(zipClose(zf, comment), ZIP_OK);
}

// An entry as a zip holds it: the central directory's record, the local header's fields, the
// compressed bytes, and the data.
struct seenEntry {
  unz_file_info64 info{};
  std::string name, centralExtra, comment, localExtra, raw, data;
  std::string localHeader;  // the 30 fixed bytes
};

// Takes the central directory's values from minizip and cuts the local header and compressed bytes
// out of the file itself. It returns a value, so ASSERT cannot be used here: a zip that does not
// open is recorded as a failure and gives an empty list.
std::vector<seenEntry> readZip(const fs::path& p, std::string* archiveComment = nullptr) {
  std::vector<seenEntry> out;
  unzFile uf = unzOpen64(p.c_str());
  EXPECT_NE(uf, nullptr);
  if (!uf) return out;
  const std::string bytes = slurp(p);
  for (int err = unzGoToFirstFile(uf); err == UNZ_OK; err = unzGoToNextFile(uf)) {
    seenEntry e;
    // The strings below are cut to the lengths in the info record, not at a terminator, so an
    // entry's name and comment must fit in 512 bytes and its central extra field in 1024.
    char name[512], extra[1024], comment[512];
    unzGetCurrentFileInfo64(uf, &e.info, name, sizeof name, extra, sizeof extra, comment, sizeof comment);
    e.name.assign(name, e.info.size_filename);
    e.centralExtra.assign(extra, e.info.size_file_extra);
    e.comment.assign(comment, e.info.size_file_comment);
    int method = 0, level = 0;
    // The final 1 opens the entry raw, without inflating it, so the stream position asked for
    // below is where the compressed bytes begin.
    EXPECT_EQ(unzOpenCurrentFile2(uf, &method, &level, 1), UNZ_OK);
    // With a null buffer the call only answers the field's length; the second call copies the
    // bytes.
    e.localExtra.resize(std::size_t(unzGetLocalExtrafield(uf, nullptr, 0)));
    unzGetLocalExtrafield(uf, e.localExtra.data(), unsigned(e.localExtra.size()));
    const std::uint64_t dataAt = unzGetCurrentFileZStreamPos64(uf);
    // Counts back from the data over the extra field, the name and the 30 fixed bytes. For a first
    // entry called "mimetype" with no extra field the data is at 38, so the header is at 38 - 8 -
    // 0 - 30 = 0.
    const std::size_t headerAt = std::size_t(dataAt) - 30 - e.name.size() - e.localExtra.size();
    e.localHeader = bytes.substr(headerAt, 30);
    e.raw = bytes.substr(std::size_t(dataAt), std::size_t(e.info.compressed_size));
    unzCloseCurrentFile(uf);
    // Opened a second time, now inflating, to get the data itself.
    EXPECT_EQ(unzOpenCurrentFile(uf), UNZ_OK);
    char buf[1 << 16];
    // Reads until 0 at the end or a negative error. minizip compares the CRC on closing only once
    // the whole entry has been read, so the loop must not stop early.
    for (int n; (n = unzReadCurrentFile(uf, buf, sizeof buf)) > 0;) e.data.append(buf, std::size_t(n));
    EXPECT_EQ(unzCloseCurrentFile(uf), UNZ_OK) << e.name;  // the CRC holds
    out.push_back(std::move(e));
  }
  if (archiveComment) {
    char c[1024] = {};
    const int n = unzGetGlobalComment(uf, c, sizeof c);
    archiveComment->assign(c, n > 0 ? std::size_t(n) : 0);
  }
  unzClose(uf);
  return out;
}

std::uint16_t le16(const std::string& s, std::size_t at) {
  // Each char goes through uint8_t first: where char is signed, a byte of 0x80 or more would
  // otherwise turn negative and set all the higher bits. The bytes 2D 00 give 45.
  return std::uint16_t(std::uint8_t(s[at]) | std::uint8_t(s[at + 1]) << 8);
}

// The fake XML side: what it was given, in order.
struct fakeParts {
  // setupSeen holds "name=content" for each set-up part, so a test can see that it was given the
  // unconverted text; converted holds names only.
  std::vector<std::string> setupSeen, converted;
  // Runs inside each convertPart call when set, which lets a test change the folder in the middle
  // of a conversion.
  std::function<void()> duringConvert;
  // The recording callbacks capture this, so the fakeParts must stay in place and outlive the
  // conversion that uses them.
  document::partsSide side() {
    document::partsSide s;
    // sampleDocx has no word/styles.xml, so the .docx list also tests a set-up part that is
    // absent.
    s.setupParts = [](document::kind k) {
      return k == document::kind::docx ? std::vector<std::string>{"word/styles.xml", "[Content_Types].xml"}
                                       : std::vector<std::string>{"styles.xml"};
    };
    // For a .docx, word/document.xml and word/header1.xml match, while word/media/image1.png fails
    // on its ending and docProps/app.xml on its folder.
    s.isTextPart = [](document::kind k, std::string_view n) {
      return k == document::kind::docx ? n.starts_with("word/") && n.ends_with(".xml")
                                       : n == "content.xml" || n == "styles.xml";
    };
    // "<bad" stands for XML that does not parse, here and in convertPart. The part is recorded
    // before the answer, so a refused one is listed too.
    s.readSetupPart = [this](std::string_view name, std::string_view xml, std::string&) {
      setupSeen.push_back(std::string(name) + "=" + std::string(xml));
      return xml.find("<bad") == std::string_view::npos;
    };
    s.convertPart = [this](std::string_view name, std::string_view xml, document::report& rep) {
      converted.emplace_back(name);
      if (duringConvert) duringConvert();
      document::partOutcome o;
      if (xml.find("<bad") != std::string_view::npos) {
        o.ok = false;
        return o;
      }
      std::string s(xml);
      // Searches from the start each time and still ends: every pass removes one LEGACY, and the
      // text put in cannot form a new one. Each replacement counts as one run.
      for (std::size_t at; (at = s.find("LEGACY")) != std::string::npos;) {
        s.replace(at, 6, "UNICODE");
        ++rep.runs;
        o.changed = true;
      }
      // The output is filled in only for a changed part. With changed left unset the container is
      // expected to keep the part's original compressed bytes.
      if (o.changed) o.out = s;
      return o;
    };
    return s;
  }
};

// A .docx of every kind of entry: deflated at several levels and stored, with extra fields,
// comments, dates and attributes of their own.
std::vector<entryPlan> sampleDocx() {
  std::vector<entryPlan> v(6);
  // Tests edit entries by index: 0 as the set-up part and 4 as a text part. Keep those positions
  // when adding entries.
  v[0] = mk("[Content_Types].xml", "<Types>types</Types>");
  // The length is given because the bytes include a zero. The literal is split because a, b and c
  // are hex digits and would be read as part of the \x00 escape. Id 2 + length 2 + data 3 = 7.
  v[0].localExtra = std::string(
      "\xFE\xCA\x03\x00"
      "abc",
      7);
  // Differs from the local field on purpose: a copy that used one of them for both places would
  // fail the comparison.
  v[0].centralExtra = std::string(
      "\xFE\xCA\x02\x00"
      "xy",
      6);
  v[0].comment = "entry comment";
  v[1] = mk("word/document.xml", "<w:document><w:t>LEGACY one</w:t><w:t>LEGACY two</w:t>" +
                                     std::string(5000, ' ') + "</w:document>");
  // minizip records levels 9, 2 and 1 in the header's flag bits. This part is rewritten, yet
  // expectSameHeaders still wants its flag unchanged.
  v[1].level = 9;
  v[1].dosDate = 0x4F2A1C10;
  v[1].localExtra = std::string("\x55\x54\x05\x00\x03\x11\x22\x33\x44", 9);
  v[2] = mk("word/media/image1.png", randomBytes(200000, 1), 0, 0);
  v[2].externalFa = 0x81ED0000;
  v[3] = mk("word/media/image2.bin", randomBytes(70000, 2) + std::string(70000, 'z'), Z_DEFLATED, 1);
  // A text part with nothing to convert: it goes through convertPart, but its compressed bytes
  // must come out as they were.
  v[4] = mk("word/header1.xml", "<w:hdr>plain English</w:hdr>", Z_DEFLATED, 2);
  v[5] = mk("docProps/app.xml", std::string(3000, 'a'), Z_DEFLATED, 6);
  v[5].internalFa = 1;
  return v;
}

// Leaves out CRC and sizes, which rightly differ for a rewritten part; callers check them for the
// others. In the local header, substr(6, 8) covers the flag at 6, method at 8, time at 10 and date
// at 12.
void expectSameHeaders(const seenEntry& a, const seenEntry& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.info.compression_method, b.info.compression_method) << a.name;
  EXPECT_EQ(a.info.flag, b.info.flag) << a.name;
  EXPECT_EQ(a.info.dosDate, b.info.dosDate) << a.name;
  EXPECT_EQ(a.info.version, b.info.version) << a.name;
  EXPECT_EQ(a.info.external_fa, b.info.external_fa) << a.name;
  EXPECT_EQ(a.info.internal_fa, b.info.internal_fa) << a.name;
  EXPECT_EQ(a.centralExtra, b.centralExtra) << a.name;
  EXPECT_EQ(a.localExtra, b.localExtra) << a.name;
  EXPECT_EQ(a.comment, b.comment) << a.name;
  // The local header's flag, method, time and date.
  EXPECT_EQ(a.localHeader.substr(6, 8), b.localHeader.substr(6, 8)) << a.name;
}

TEST(DocumentZip, keepsEveryEntryAsItWasAndRewritesOnlyTheChangedPart) {
  tempDir dir;
  const fs::path in = dir.path / "a.docx", out = dir.path / "a (Unicode).docx";
  const std::vector<entryPlan> entries = sampleDocx();
  writeZip(in, entries, "archive comment");
  fakeParts fake;
  document::options opt;
  std::vector<std::uint64_t> progress;
  std::uint64_t totalSeen = 0;
  opt.progress = [&](std::uint64_t done, std::uint64_t total) {
    progress.push_back(done);
    totalSeen = total;
  };
  const document::result r = document::convertContainer(in, out, opt, fake.side());
  ASSERT_EQ(r.why, failure::none) << r.error;
  EXPECT_EQ(r.rep.format, document::kind::docx);
  EXPECT_EQ(r.rep.runs, 2u);
  // Only changed parts are reported: word/header1.xml was converted too, as the list below shows,
  // but is not here.
  EXPECT_EQ(r.rep.parts, std::vector<std::string>{"word/document.xml"});
  // The missing setup part is skipped; the one there is read before any text part.
  EXPECT_EQ(fake.setupSeen, std::vector<std::string>{"[Content_Types].xml=<Types>types</Types>"});
  EXPECT_EQ(fake.converted, (std::vector<std::string>{"word/document.xml", "word/header1.xml"}));
  ASSERT_FALSE(progress.empty());
  // Progress may repeat a value but never go back, and it is counted in bytes of the input file,
  // so the last value equals its size.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), fs::file_size(in));
  EXPECT_EQ(totalSeen, fs::file_size(in));

  std::string commentIn, commentOut;
  const std::vector<seenEntry> a = readZip(in, &commentIn), b = readZip(out, &commentOut);
  EXPECT_EQ(commentOut, "archive comment");
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    expectSameHeaders(a[i], b[i]);
    if (a[i].name == "word/document.xml") {
      // Both positions are found in the original text, so the later one is replaced first. UNICODE
      // is one character longer than LEGACY, and replacing "LEGACY one" first would shift "LEGACY
      // two" by one.
      EXPECT_EQ(b[i].data, std::string(a[i].data)
                               .replace(a[i].data.find("LEGACY two"), 6, "UNICODE")
                               .replace(a[i].data.find("LEGACY one"), 6, "UNICODE"));
      EXPECT_NE(a[i].raw, b[i].raw);
    } else {
      EXPECT_EQ(a[i].raw, b[i].raw) << a[i].name;  // the original compressed bytes
      EXPECT_EQ(a[i].info.crc, b[i].info.crc) << a[i].name;
      EXPECT_EQ(a[i].localHeader, b[i].localHeader) << a[i].name;  // CRC and sizes in it too
    }
  }
  EXPECT_EQ(dir.names(), (std::set<std::string>{"a.docx", "a (Unicode).docx"}));
}

TEST(DocumentZip, anOdtKeepsItsMimetypeFirstAndStored) {
  tempDir dir;
  const fs::path in = dir.path / "b.odt", out = dir.path / "b2.odt";
  std::vector<entryPlan> entries(4);
  // OpenDocument wants this entry first, stored and without an extra field, so that the type can
  // be read at a fixed place in the file.
  entries[0] = mk("mimetype", "application/vnd.oasis.opendocument.text", 0, 0);
  entries[1] = mk("content.xml", "<office:text>LEGACY</office:text>");
  entries[2] = mk("styles.xml", "<office:styles>LEGACY</office:styles>");
  entries[3] = mk("META-INF/manifest.xml", "<manifest:manifest/>");
  writeZip(in, entries, nullptr);
  fakeParts fake;
  const document::result r = document::convertContainer(in, out, {}, fake.side());
  ASSERT_EQ(r.why, failure::none) << r.error;
  EXPECT_EQ(r.rep.format, document::kind::odt);
  EXPECT_EQ(r.rep.parts, (std::vector<std::string>{"content.xml", "styles.xml"}));
  // styles.xml is both a set-up part and a text part. The set-up pass must see it before
  // conversion, still with LEGACY in it.
  EXPECT_EQ(fake.setupSeen, std::vector<std::string>{"styles.xml=<office:styles>LEGACY</office:styles>"});
  const std::string bytes = slurp(out);
  // The first local header, at the very start: stored, no extra field, then the type itself.
  ASSERT_GT(bytes.size(), 80u);
  EXPECT_EQ(bytes.substr(0, 4), "PK\x03\x04");
  EXPECT_EQ(le16(bytes, 8), 0);   // stored
  EXPECT_EQ(le16(bytes, 28), 0);  // no extra field
  // The name starts at 30, after the fixed header, and takes 8 bytes; with no extra field the 39
  // bytes of the type follow at 38.
  EXPECT_EQ(bytes.substr(30, 8 + 39), "mimetypeapplication/vnd.oasis.opendocument.text");
  const std::vector<seenEntry> b = readZip(out);
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[1].data, "<office:text>UNICODE</office:text>");
  EXPECT_EQ(b[2].data, "<office:styles>UNICODE</office:styles>");
}

TEST(DocumentZip, zip64EntriesStayZip64) {
  tempDir dir;
  const fs::path in = dir.path / "z.docx", out = dir.path / "z2.docx";
  std::vector<entryPlan> entries = sampleDocx();
  // Makes minizip write the zip64 form for small entries too, so the test needs no file of several
  // gigabytes.
  for (entryPlan& e : entries) e.zip64 = true;
  writeZip(in, entries, nullptr);
  fakeParts fake;
  const document::result r = document::convertContainer(in, out, {}, fake.side());
  ASSERT_EQ(r.why, failure::none) << r.error;
  const std::vector<seenEntry> a = readZip(in), b = readZip(out);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    expectSameHeaders(a[i], b[i]);  // the local extra field: the zip64 block, the same
    EXPECT_EQ(le16(b[i].localHeader, 4), 45) << b[i].name;  // needs zip64 to read
    if (a[i].name != "word/document.xml") {
      EXPECT_EQ(a[i].raw, b[i].raw) << a[i].name;
    }
  }
}

// What a refused document leaves: the input as it was and nothing else.
struct refusal {
  // what names the case in a failure's trace, make writes the input, and says is a piece of text
  // the error message must contain.
  const char* what;
  std::function<void(const fs::path&)> make;
  failure why;
  const char* says;
};

// Edits the plan before the zip is written, so the container stays sound, with correct CRCs, and
// only the content is wrong. To break the container itself, patch the written file instead.
void sampleWith(const fs::path& p, const std::function<void(std::vector<entryPlan>&)>& edit) {
  std::vector<entryPlan> v = sampleDocx();
  edit(v);
  writeZip(p, v, nullptr);
}

// Changes the bytes of a written zip.
void patch(const fs::path& p, const std::function<void(std::string&)>& edit) {
  std::string bytes = slurp(p);
  edit(bytes);
  spit(p, bytes);
}

TEST(DocumentZip, refusesWhatIsNotAReadableDocumentAndLeavesNothing) {
  // An old .doc and a password-protected .docx are both OLE compound files and begin with these
  // eight bytes, so one case and one message cover both.
  const std::string ole = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(1000, '\0');
  const refusal cases[] = {
      {"plain text", [](const fs::path& p) { spit(p, "just some text\n"); }, failure::notDocument,
       "not a Word"},
      {"empty file", [](const fs::path& p) { spit(p, ""); }, failure::notDocument, "not a Word"},
      {"an old .doc or an encrypted .docx", [&](const fs::path& p) { spit(p, ole); }, failure::encrypted,
       "encrypted or not a .docx"},
      {"a zip's signature then garbage",
       [](const fs::path& p) { spit(p, "PK\x03\x04" + randomBytes(5000, 3)); }, failure::damaged, "damaged"},
      {"cut short",
       [](const fs::path& p) {
         sampleWith(p, [](auto&) {});
         // The central directory is at the end of a zip, so half a file has lost it.
         patch(p, [](std::string& b) { b.resize(b.size() / 2); });
       },
       failure::damaged, "damaged"},
      {"a stored image whose bytes do not match its CRC",
       [](const fs::path& p) {
         sampleWith(p, [](auto&) {});
         // The first match is the name in the local header. It is 21 characters long and no extra
         // field follows, so this flips one bit in byte 1000 of the stored data. Nothing needs
         // inflating, so only the CRC can reveal it.
         patch(p, [](std::string& b) { b[b.find("word/media/image1.png") + 21 + 1000] ^= 0x40; });
       },
       failure::damaged, "image1.png"},
      {"a deflated part that does not inflate",
       [](const fs::path& p) {
         sampleWith(p, [](auto&) {});
         patch(p, [](std::string& b) {
           // The deflate stream starts right after the 21-character name; its bytes 10 to 59 are
           // overwritten.
           const std::size_t at = b.find("word/media/image2.bin") + 21;
           for (std::size_t i = 10; i < 60; ++i) b[at + i] = '\xFF';
         });
       },
       failure::damaged, "image2.bin"},
      {"an entry encrypted by the zip",
       [](const fs::path& p) {
         sampleWith(p, [](auto&) {});
         patch(p, [](std::string& b) {
           // The flag of word/header1.xml in its local header and in the central directory.
           for (std::size_t at = 0; (at = b.find("word/header1.xml", at)) != std::string::npos; at += 16) {
             // The name follows a fixed header of 46 bytes in the central directory and 30 in a
             // local header, with the flag at offset 8 or 6. Bit 0 of the flag marks an encrypted
             // entry.
             const bool central = b.compare(at - 46, 4, "PK\x01\x02") == 0;
             b[at - (central ? 46 : 30) + (central ? 8 : 6)] |= 1;
           }
         });
       },
       failure::encrypted, "password"},
      {"an .odt the office suite encrypted",
       [](const fs::path& p) {
         // The zip's own encryption flag is not set here; only the manifest's encryption-data
         // element tells that content.xml is encrypted.
         std::vector<entryPlan> v(3);
         v[0] = mk("mimetype", "application/vnd.oasis.opendocument.text", 0, 0);
         v[1] = mk("content.xml", randomBytes(500, 4), 0, 0);
         v[2] = mk("META-INF/manifest.xml",
                   "<manifest:manifest><manifest:file-entry manifest:full-path=\"content.xml\">"
                   "<manifest:encryption-data manifest:checksum-type=\"SHA1/1K\"/></manifest:file-entry>"
                   "</manifest:manifest>");
         writeZip(p, v, nullptr);
       },
       failure::encrypted, "password"},
      {"a zip that is neither",
       [](const fs::path& p) {
         // A part under word/ is not enough to make a .docx.
         writeZip(p, {mk("readme.txt", "hello"), mk("word/other.xml", "<x/>")}, nullptr);
       },
       failure::notDocument, "not a Word"},
      {"an OpenDocument spreadsheet",
       [](const fs::path& p) {
         // content.xml is present, as in a text document, so the mimetype has to decide.
         writeZip(p,
                  {mk("mimetype", "application/vnd.oasis.opendocument.spreadsheet", 0, 0),
                   mk("content.xml", "<x/>")},
                  nullptr);
       },
       failure::notDocument, "not a Word"},
      {"a text part that is not well-formed",
       [](const fs::path& p) { sampleWith(p, [](auto& v) { v[4].data = "<w:hdr><bad"; }); }, failure::damaged,
       "word/header1.xml"},
      {"a set-up part that is not well-formed",
       [](const fs::path& p) { sampleWith(p, [](auto& v) { v[0].data = "<bad"; }); }, failure::damaged,
       "[Content_Types].xml"},
      {"a text part over the cap",
       [](const fs::path& p) { sampleWith(p, [](auto& v) { v[4].data = std::string(70000, 'x'); }); },
       failure::tooLarge, "too large"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.what);
    tempDir dir;
    // Every case is called in.docx, the OpenDocument ones too, so the answer has to come from the
    // content and not from the file's name.
    const fs::path in = dir.path / "in.docx", out = dir.path / "out.docx";
    c.make(in);
    const std::string before = slurp(in);
    fakeParts fake;
    document::options opt;
    // The cap is for text parts: the sample's 200000-byte image is far above it, and the damage
    // cases still expect their own errors. Only the 70000-byte header part is to be refused for
    // its size.
    opt.maxPartBytes = 65536;
    const document::result r = document::convertContainer(in, out, opt, fake.side());
    EXPECT_EQ(r.why, c.why);
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    EXPECT_EQ(dir.names(), std::set<std::string>{"in.docx"});
    EXPECT_EQ(slurp(in), before);
  }
}

TEST(DocumentZip, anOutputThatCannotBeWrittenOrIsTakenLeavesNothing) {
  tempDir dir;
  const fs::path in = dir.path / "in.docx";
  writeZip(in, sampleDocx(), nullptr);
  spit(dir.path / "file", "x");
  spit(dir.path / "taken.docx", "mine");
  // Shared by all the blocks. Once duringConvert is set it stays set, and a later conversion would
  // only write the same late.docx again.
  fakeParts fake;
  {
    const document::result r =
        document::convertContainer(in, dir.path / "file" / "sub" / "out.docx", {}, fake.side());
    EXPECT_EQ(r.why, failure::cannotWrite);
    // rfind with position 0 tests for a prefix. The reason after the colon is left unchecked.
    EXPECT_EQ(r.error.rfind("The converted document could not be written: ", 0), 0u) << r.error;
  }
  {
    const document::result r = document::convertContainer(in, dir.path / "taken.docx", {}, fake.side());
    EXPECT_EQ(r.why, failure::exists);
    EXPECT_EQ(slurp(dir.path / "taken.docx"), "mine");
  }
  {
    // The name is taken while the document is being converted: the new file is not given it.
    fake.duringConvert = [&] { spit(dir.path / "late.docx", "late"); };
    // The name is still free when the conversion starts and is taken from within convertPart, so a
    // check made only at the start would miss it.
    const document::result r = document::convertContainer(in, dir.path / "late.docx", {}, fake.side());
    EXPECT_EQ(r.why, failure::exists);
    EXPECT_EQ(slurp(dir.path / "late.docx"), "late");
  }
  {
    const document::result r =
        document::convertContainer(dir.path / "missing.docx", dir.path / "o.docx", {}, fake.side());
    EXPECT_EQ(r.why, failure::cannotRead);
    EXPECT_NE(r.error.find("could not be opened"), std::string::npos) << r.error;
  }
  if (::geteuid() != 0) {  // root writes into a read-only folder anyway
    fs::create_directory(dir.path / "ro");
    // Without the write right no file can be created in the folder, while read and execute still
    // let is_empty look inside.
    fs::permissions(dir.path / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    const document::result r = document::convertContainer(in, dir.path / "ro" / "out.docx", {}, fake.side());
    EXPECT_EQ(r.why, failure::cannotWrite);
    EXPECT_TRUE(fs::is_empty(dir.path / "ro"));
    fs::permissions(dir.path / "ro", fs::perms::owner_all);
  }
  EXPECT_EQ(dir.names(), (std::set<std::string>{"in.docx", "file", "taken.docx", "late.docx"}));
}

TEST(DocumentZip, aNonAsciiNameOpensAndIsWritten) {
  tempDir dir;
  // The u8 literal builds the path from UTF-8 explicitly. outputPath is expected to put "
  // (Unicode)" between the name and its extension.
  const fs::path in = dir.path / fs::path(u8"ದಾಖಲೆ ಒಂದು.docx"),
                 out = document::outputPath(in, document::direction::toUnicode);
  writeZip(in, sampleDocx(), nullptr);
  fakeParts fake;
  const document::result r = document::convertContainer(in, out, {}, fake.side());
  ASSERT_EQ(r.why, failure::none) << r.error;
  EXPECT_TRUE(out.filename().u8string() == u8"ದಾಖಲೆ ಒಂದು (Unicode).docx") << out;
  EXPECT_EQ(readZip(out).size(), sampleDocx().size());
}

}  // namespace
