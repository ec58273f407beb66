// The document converter: MB of document XML converted per second (a word/document.xml of about
// 20 MB of legacy Kannada and Devanagari runs mixed with English ones), by the XML side alone and
// through the whole file (inflate, convert, deflate, write); and the peak memory of converting a
// 200 MB document full of images, measured in a child process of its own (peak_MB).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "document/convert.h"
#include "document/parts.h"
#include "legacy/devanagari.h"
#include "legacy/kannada.h"
#include "zip.h"

namespace {

namespace fs = std::filesystem;

constexpr char kKnFont[] = "Test Kannada Legacy";
constexpr char kDevFont[] = "Test Devanagari Legacy";

document::options benchOptions() {
  document::options opt;
  opt.legacyFonts = {{kKnFont, document::script::kn}, {kDevFont, document::script::dev}};
  return opt;
}

std::vector<std::string> words(const char* lang) {
  std::ifstream in(fs::path(QOLU_WORDLISTS_DIR) / (std::string(lang) + ".txt"));
  std::vector<std::string> out;
  for (std::string line; out.size() < 20000 && std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

std::string escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

std::string run(std::string_view font, std::string_view text, bool bold) {
  std::string r = "<w:r><w:rPr>";
  if (!font.empty())
    r += "<w:rFonts w:ascii=\"" + std::string(font) + "\" w:hAnsi=\"" + std::string(font) + "\"/>";
  if (bold) r += "<w:b/>";
  r += "</w:rPr><w:t xml:space=\"preserve\">" + escaped(text) + "</w:t></w:r>";
  return r;
}

// Paragraphs of a legacy Kannada run, English, a legacy Devanagari run and bold English, until
// the part is about 20 MB. Empty when the word lists are missing.
const std::string& documentXml() {
  static const std::string xml = [] {
    const std::vector<std::string> kn = words("kn"), dev = words("mr");
    if (kn.empty() || dev.empty()) return std::string();
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    std::mt19937 g(19);
    const auto phrase = [&](const std::vector<std::string>& from) {
      std::string p;
      for (int i = 0; i < 6; ++i) p += (i ? " " : "") + from[g() % from.size()];
      return p;
    };
    while (out.size() < (20u << 20)) {
      out += "<w:p>";
      out += run(kKnFont, legacy::ToLegacyKn(phrase(kn)), false);
      out += run("Times New Roman", " and some English words between them, ", false);
      out += run(kDevFont, legacy::ToLegacyDev(phrase(dev)), false);
      out += run("", " with a bold ending.", true);
      out += "</w:p>";
    }
    return out + "<w:sectPr/></w:body></w:document>";
  }();
  return xml;
}

void addEntry(zipFile zf, const char* name, const std::string& data, int method) {
  zip_fileinfo zi{};
  zi.dosDate = 0x58210000;
  zipOpenNewFileInZip64(zf, name, &zi, nullptr, 0, nullptr, 0, nullptr, method, method ? 6 : 0, 0);
  for (std::size_t at = 0; at < data.size(); at += 1u << 20)
    zipWriteInFileInZip(zf, data.data() + at, unsigned(std::min<std::size_t>(data.size() - at, 1u << 20)));
  zipCloseFileInZip(zf);
}

const char kTypes[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
    "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></"
    "Types>";

// A folder of the benchmark's own, removed at exit.
const fs::path& benchDir() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "qolu-docbench-XXXXXX").string();
    fs::path p = ::mkdtemp(tmpl.data());
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(benchDir(), ec);
    });
    return p;
  }();
  return dir;
}

void BM_DocumentXml(benchmark::State& state) {
  const std::string& xml = documentXml();
  if (xml.empty()) {
    state.SkipWithError(QOLU_WORDLISTS_DIR "/kn.txt or mr.txt is missing: run scripts/wordlists.sh");
    return;
  }
  const document::options opt = benchOptions();
  std::uint64_t runs = 0;
  for (auto _ : state) {
    document::partsState st = document::beginParts(document::kind::docx, opt);
    document::report rep;
    document::partOutcome o = document::convertPart(st, "word/document.xml", xml, rep);
    if (!o.ok || !o.changed) {
      state.SkipWithError("the benchmark's document.xml was not converted");
      return;
    }
    runs = rep.runs;
    benchmark::DoNotOptimize(o.out);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(xml.size()));
  state.counters["xml_MB"] = double(xml.size()) / (1 << 20);
  state.counters["runs_converted"] = double(runs);
}
BENCHMARK(BM_DocumentXml)->Unit(benchmark::kMillisecond);

// The same part inside a .docx, through convertFile: read, inflate, convert, deflate, write.
void BM_DocumentFile(benchmark::State& state) {
  const std::string& xml = documentXml();
  if (xml.empty()) {
    state.SkipWithError(QOLU_WORDLISTS_DIR "/kn.txt or mr.txt is missing: run scripts/wordlists.sh");
    return;
  }
  const fs::path in = benchDir() / "xml.docx";
  if (!fs::exists(in)) {
    zipFile zf = zipOpen64(in.c_str(), APPEND_STATUS_CREATE);
    addEntry(zf, "[Content_Types].xml", kTypes, Z_DEFLATED);
    addEntry(zf, "word/document.xml", xml, Z_DEFLATED);
    zipClose(zf, nullptr);
  }
  const document::options opt = benchOptions();
  for (auto _ : state) {
    const fs::path out = benchDir() / "xml (Unicode).docx";
    document::result r = document::convertFile(in, out, opt);
    if (r.why != document::failure::none || r.rep.runs == 0) {
      state.SkipWithError("the benchmark's document was not converted");
      return;
    }
    state.PauseTiming();
    fs::remove(out);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(xml.size()));
}
BENCHMARK(BM_DocumentFile)->Unit(benchmark::kMillisecond);

// 200 MB of incompressible images, stored and deflated, beside a small document.xml, converted
// by qolu-cli convert in a process of its own: its peak resident memory is the figure.
void BM_DocumentHugePeakMemory(benchmark::State& state) {
  const fs::path in = benchDir() / "huge.docx";
  if (!fs::exists(in)) {
    zipFile zf = zipOpen64(in.c_str(), APPEND_STATUS_CREATE);
    addEntry(zf, "[Content_Types].xml", kTypes, Z_DEFLATED);
    // The first MB of the 20 MB part, cut after a paragraph.
    const std::string& xml = documentXml();
    const std::string small = xml.substr(0, xml.rfind("</w:p>", 1u << 20) + 6) + "</w:body></w:document>";
    addEntry(zf, "word/document.xml", small, Z_DEFLATED);
    std::mt19937_64 g(7);
    std::string image(50u << 20, '\0');
    for (int i = 0; i < 4; ++i) {
      for (std::size_t k = 0; k + 8 <= image.size(); k += 8) {
        const std::uint64_t v = g();
        std::memcpy(image.data() + k, &v, 8);
      }
      const std::string name = "word/media/image" + std::to_string(i) + ".jpeg";
      addEntry(zf, name.c_str(), image, i % 2 ? Z_DEFLATED : 0);
    }
    zipClose(zf, nullptr);
  }
  double peakMb = 0, seconds = 0;
  for (auto _ : state) {
    const fs::path out = benchDir() / "huge (Unicode).docx";
    // GNU time runs it: a process spawned from this one would count this one's pages too, as
    // they were resident until it started the program.
    const std::string inArg = in.string(), outArg = out.string(), peakArg = (benchDir() / "peak").string();
    const char* argv[] = {
        "/usr/bin/time", "-f",   "%M %U %S", "-o",     peakArg.c_str(),          QOLU_CLI,
        "convert",       "--to", "unicode",  "--font", "Test Kannada Legacy=kn", inArg.c_str(),
        outArg.c_str(),  nullptr};
    pid_t child = -1;
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&child, argv[0], &quiet, nullptr, const_cast<char* const*>(argv), environ) != 0)
      child = -1;
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    double kb = 0, user = 0, sys = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || !(std::ifstream(peakArg) >> kb >> user >> sys)) {
      state.SkipWithError("the 200 MB document was not converted (GNU time, /usr/bin/time, runs it)");
      return;
    }
    peakMb = kb / 1024;
    seconds = user + sys;
    std::error_code ec;
    fs::remove(out, ec);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(in)));
  state.counters["peak_MB"] = peakMb;
  state.counters["document_MB"] = double(fs::file_size(in)) / (1 << 20);
  state.counters["child_cpu_s"] = seconds;
}
BENCHMARK(BM_DocumentHugePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
