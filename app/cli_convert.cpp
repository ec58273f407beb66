/*
 * Runs the convert subcommand: the command line is laid over the font choices kept in QOLU's
 * settings, and the merged options go to document::convertFile, whose result is printed as text or
 * JSON. The settings are read first, so that fonts named on the command line win over them. The
 * arguments are checked before the conversion starts, and each wrong one ends in kBadInput with a
 * message on the error stream. A failed conversion gives the same status, and with a JSON report
 * also an error object on the output stream.
 */
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli.h"
#include "base/files.h"
#include "base/utf8.h"
#include "document/convert.h"
#include "server/document_opts.h"
#include "state/settings.h"

namespace cli {
namespace {

const char kHelp[] =
    "usage: qolu-cli convert --to unicode|legacy [--script kn|dev] [--font NAME=kn|dev]...\n"
    "                        [--unicode-font NAME=kn|dev]... [--report text|json] IN [OUT]\n"
    "\n"
    "Converts a Word (.docx) or OpenDocument text (.odt) document between the legacy 8-bit font\n"
    "encodings of Kannada (kn) and Devanagari (dev: Marathi, Hindi, Nepali) and Unicode, into a\n"
    "new document; every other part of the document stays as it was.\n"
    "\n"
    "  --to unicode         runs in a legacy font, or whose text the legacy guess is sure of,\n"
    "                       become Unicode text in the Unicode font of their script\n"
    "  --to legacy          the Unicode runs of one script (--script, default kn) become legacy\n"
    "                       text in that script's legacy font (the first --font given for it,\n"
    "                       else the one chosen in QOLU's settings)\n"
    "  --font NAME=SCRIPT   a legacy font: its runs hold legacy text of that script (repeatable;\n"
    "                       added to the legacy fonts kept in QOLU's settings)\n"
    "  --unicode-font NAME=SCRIPT\n"
    "                       the Unicode font converted runs of that script get (default: the one\n"
    "                       chosen in QOLU's settings, else Noto Sans Kannada, Noto Sans Devanagari)\n"
    "  --report text|json   how the report is printed (default text)\n"
    "\n"
    "OUT defaults to IN's name with \" (Unicode)\" or \" (legacy)\" added (\" (Unicode 2)\" when that\n"
    "is taken). A file is never overwritten. The report lists the runs and words converted, every\n"
    "font found, and the runs left alone because the guess was not sure, then the new file's name.\n"
    "Exit status 2 when the file is not a document, is damaged or protected by a password, the\n"
    "output exists or cannot be written, or an argument is wrong; nothing is left behind then.\n";

constexpr const char* kFailureNames[] = {"none",   "notDocument", "damaged",      "encrypted", "cannotWrite",
                                         "exists", "tooLarge",    "noLegacyFont", "cannotRead"};
// runConvert indexes the names with the failure's own value. The check compares the count only: a
// failure added before cannotRead without a name stops the build, but two names in swapped places
// would still compile, so the order has to be kept by hand.
static_assert(std::size(kFailureNames) == static_cast<std::size_t>(document::failure::cannotRead) + 1,
              "one name for each failure, in order");

// The fonts the user keeps in QOLU's settings (read only; a missing or unreadable file gives the
// defaults).
document::options settingsOptions() {
  std::string bytes;
  // A read that fails may have left something in the string; clearing it makes decodeSettings
  // start from empty input, not from part of a file.
  if (!disk::systemFiles().read(app::dataDir() / "settings.json", bytes)) bytes.clear();
  return server::documentOptions(app::decodeSettings(bytes));
}

// Going through u8string tells the path that the bytes are UTF-8. From a plain std::string,
// Windows would read them in its narrow code page, and a Kannada file name would come out wrong.
std::filesystem::path utf8Path(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// On an unknown name it returns false and leaves out as it was, so the result has to be tested
// before out is used.
bool parseScript(const std::string& s, document::script& out) {
  if (s == "kn")
    out = document::script::kn;
  else if (s == "dev")
    out = document::script::dev;
  else
    return false;
  return true;
}

// "NAME=kn" → the name and the script.
bool parseFont(const std::string& value, std::string& name, document::script& scr) {
  // The last equals sign splits, so a font name may hold one itself: "A=B=kn" gives the name "A=B"
  // and the script kn. An equals sign in first place would mean an empty name and is refused.
  const std::size_t eq = value.rfind('=');
  if (eq == std::string::npos || eq == 0) return false;
  name = value.substr(0, eq);
  return text::validUtf8(name) && parseScript(value.substr(eq + 1), scr);
}

const char* scriptName(document::script s) { return s == document::script::kn ? "kn" : "dev"; }

void printText(std::FILE* f, const document::report& rep, const std::filesystem::path& out) {
  std::fprintf(f, "Converted %llu runs (%llu words) in %s.\n", static_cast<unsigned long long>(rep.runs),
               static_cast<unsigned long long>(rep.words),
               rep.format == document::kind::docx ? ".docx" : ".odt");
  if (!rep.parts.empty()) {
    std::fprintf(f, "Parts changed:");
    for (const std::string& p : rep.parts) std::fprintf(f, " %s", p.c_str());
    std::fprintf(f, "\n");
  }
  std::fprintf(f, "Fonts found (runs):\n");
  if (rep.fonts.empty()) std::fprintf(f, "  none\n");
  for (const auto& [font, count] : rep.fonts)
    std::fprintf(f, "  %s: %llu\n", font.empty() ? "(no font of its own)" : font.c_str(),
                 static_cast<unsigned long long>(count));
  if (rep.unsureCount > 0) {
    std::fprintf(f, "Runs left alone because the guess was not sure (%llu):\n",
                 static_cast<unsigned long long>(rep.unsureCount));
    for (const document::unsureRun& u : rep.unsure)
      std::fprintf(f, "  %s [%s] %s\n", u.part.c_str(), u.font.c_str(), u.text.c_str());
    // The count can be larger than the list of samples: with 120 unsure runs and 100 of them
    // listed, the last line says "... and 20 more".
    if (rep.unsureCount > rep.unsure.size())
      std::fprintf(f, "  ... and %llu more\n",
                   static_cast<unsigned long long>(rep.unsureCount - rep.unsure.size()));
  }
  std::fprintf(f, "Written: %s\n", text::pathUtf8(out).c_str());
}

void printJson(std::FILE* f, const document::report& rep, const std::filesystem::path& out) {
  nlohmann::ordered_json j;
  j["format"] = rep.format == document::kind::docx ? "docx" : "odt";
  j["runs"] = rep.runs;
  j["words"] = rep.words;
  // Set to an empty object before the loop, and "unsure" to an empty array below, so that a report
  // without entries still shows {} and [] and a reader finds the same types each time.
  j["fonts"] = nlohmann::ordered_json::object();
  for (const auto& [font, count] : rep.fonts) j["fonts"][font] = count;
  j["unsure"] = nlohmann::ordered_json::array();
  for (const document::unsureRun& u : rep.unsure)
    j["unsure"].push_back({{"part", u.part}, {"font", u.font}, {"text", u.text}});
  j["unsureCount"] = rep.unsureCount;
  j["parts"] = rep.parts;
  j["output"] = text::pathUtf8(out);
  // With the library's default handler, dump throws on a string that is not valid UTF-8. The
  // replace handler writes U+FFFD in its place, so odd text from a document cannot cost the user
  // the report.
  const std::string s = j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::fprintf(f, "%s\n", s.c_str());
}

}  // namespace

int runConvert(const std::vector<std::string>& args, ioStreams io) {
  if (wantsHelp(args)) {
    std::fputs(kHelp, io.out);
    return kOk;
  }
  document::options opt = settingsOptions();
  std::string firstKn, firstDev;  // the first --font of each script
  std::string to, scr, reportAs = "text";
  bool haveTo = false, haveScript = false;
  std::vector<std::string> files;
  // Returns the status as well as writing the message, so each check below can leave with a single
  // "return bad(...)".
  const auto bad = [&](const std::string& why) {
    std::fprintf(io.err, "qolu-cli convert: %s\n", why.c_str());
    return kBadInput;
  };
  // parseOptions does not fit here: it refuses bare arguments and keeps one value per option,
  // while this command takes file names and repeated font options.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Whatever does not start with two dashes is a file name, a single "-" included. After a bare
    // "--" the rest are file names too, which is the way to name a file such as "--a.docx".
    if (a.size() < 2 || a.compare(0, 2, "--") != 0 || a == "--") {
      if (a == "--") {
        files.insert(files.end(), args.begin() + long(i) + 1, args.end());
        break;
      }
      files.push_back(a);
      continue;
    }
    const std::size_t eq = a.find('=');
    // The first equals sign ends the flag: in "--to=legacy" it is at index 4, so two characters
    // from index 2 give "to". In "--font=A=kn" the value is then "A=kn", which parseFont splits
    // again.
    const std::string flag = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    std::string value;
    if (flag != "to" && flag != "script" && flag != "font" && flag != "unicode-font" && flag != "report")
      return bad("unknown argument \"" + a + "\"\n" + kHelp);
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, so "--to --font" gives --to the value
      // "--font", which is refused after the loop.
      value = args[++i];
    } else {
      return bad("--" + flag + " needs a value");
    }
    if (flag == "to") {
      to = value;
      haveTo = true;
    } else if (flag == "script") {
      scr = value;
      haveScript = true;
    } else if (flag == "report") {
      reportAs = value;
    } else {
      std::string name;
      // Has no value until parseFont returns true; the code below relies on the return above it.
      document::script s;
      if (!parseFont(value, name, s))
        return bad("--" + flag + " takes NAME=kn or NAME=dev, not \"" + value + "\"");
      if (flag == "font") {
        opt.legacyFonts.push_back({name, s});
        // The first --font of a script becomes the font that --to legacy writes, while every one
        // is added to the known legacy fonts. For --unicode-font it is the other way round: a
        // later one replaces an earlier one.
        std::string& first = s == document::script::kn ? firstKn : firstDev;
        if (first.empty()) first = name;
      } else {
        (s == document::script::kn ? opt.unicodeFontKn : opt.unicodeFontDev) = name;
      }
    }
  }
  // Only a script that was given a --font loses the choice from the settings.
  if (!firstKn.empty()) opt.legacyFontKn = firstKn;
  if (!firstDev.empty()) opt.legacyFontDev = firstDev;
  if (!haveTo) return bad("--to unicode or --to legacy is required");
  if (to != "unicode" && to != "legacy") return bad("--to must be unicode or legacy");
  opt.to = to == "unicode" ? document::direction::toUnicode : document::direction::toLegacy;
  if (haveScript && opt.to == document::direction::toUnicode)
    return bad("--script is for --to legacy; --to unicode converts the legacy runs of both scripts");
  if (haveScript && !parseScript(scr, opt.only)) return bad("--script must be kn or dev");
  // Needs opt.only and opt.to in their final state, so it has to stay below the checks that set
  // them. Fonts from the settings count here as well as those from --font.
  if (opt.to == document::direction::toLegacy &&
      (opt.only == document::script::kn ? opt.legacyFontKn : opt.legacyFontDev).empty())
    return bad(std::string("--to legacy needs the legacy font the runs get: --font NAME=") +
               scriptName(opt.only));
  if (reportAs != "text" && reportAs != "json") return bad("--report must be text or json");
  if (files.empty() || files.size() > 2)
    return bad("give the document to convert, and optionally the new file's name");
  for (const std::string& f : files)
    if (!text::validUtf8(f)) return bad("a file name is not valid UTF-8");

  const std::filesystem::path in = utf8Path(files[0]);
  // The default name depends on the direction, so opt.to must be set by now.
  const std::filesystem::path out = files.size() == 2 ? utf8Path(files[1]) : document::outputPath(in, opt.to);
  const document::result res = document::convertFile(in, out, opt);
  // The message goes to the error stream in both report modes; the JSON object comes on top of it,
  // so a program that reads the output stream finds JSON after a failed conversion too.
  if (res.why != document::failure::none) {
    std::fprintf(io.err, "qolu-cli convert: %s\n", res.error.c_str());
    if (reportAs == "json") {
      nlohmann::ordered_json j{{"error", kFailureNames[static_cast<int>(res.why)]}, {"message", res.error}};
      std::fprintf(io.out, "%s\n",
                   j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    }
    std::fflush(io.out);
    return kBadInput;
  }
  if (reportAs == "json")
    printJson(io.out, res.rep, out);
  else
    printText(io.out, res.rep, out);
  // Buffered output may fail only when it is flushed. Status 1 then means that the report was
  // lost, although the conversion itself succeeded.
  return std::fflush(io.out) == 0 ? kOk : 1;
}

}  // namespace cli
