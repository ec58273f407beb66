/*
 * Runs the legacy and detect subcommands. Both check their options, then read standard input to
 * its end and check it as UTF-8 before anything is written, so bad input never gives half an
 * answer. After that legacy sends the text line by line through one of four converters, while
 * detect feeds all of it to the guesser of the chosen script. The shared helpers write their own
 * messages and return false, which the callers turn into kBadInput.
 */
#include <string>
#include <string_view>
#include <vector>

#include "app/cli.h"
#include "base/utf8.h"
#include "legacy/devanagari.h"
#include "legacy/kannada.h"

namespace cli {
namespace {

const char kLegacyHelp[] =
    "usage: qolu-cli legacy --script kn|dev --to legacy|unicode\n"
    "\n"
    "Converts standard input to standard output as one whole text between Unicode and the\n"
    "legacy 8-bit font encoding of Kannada (kn) or Devanagari (dev: Marathi, Hindi, Nepali).\n"
    "Line breaks pass through. Input that is not valid UTF-8 is refused (exit status 2, the\n"
    "byte offset is named, nothing is written).\n";

const char kDetectHelp[] =
    "usage: qolu-cli detect --script kn|dev\n"
    "\n"
    "Prints \"legacy\" or \"unicode\": whether the whole of standard input looks like text in\n"
    "the legacy font encoding of Kannada (kn) or Devanagari (dev).\n";

// The whole input, checked: a converter must never see half a character.
bool readChecked(ioStreams io, const char* cmd, std::string& all) {
  char buf[1 << 16];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, io.in)) > 0) all.append(buf, got);
  // Checked once everything is in, not block by block: a character of several bytes may lie across
  // the end of a 65,536-byte block, and bad then counts from the start of the input.
  std::size_t bad = 0;
  if (!text::validUtf8(all, &bad)) {
    std::fprintf(io.err, "qolu-cli %s: the input is not valid UTF-8 at byte offset %zu\n", cmd, bad);
    return false;
  }
  return true;
}

bool parseScript(const std::vector<std::string>& args, const char* cmd, const char* help, bool needTo,
                 std::string& script, std::string& to, ioStreams io) {
  // For detect, --to is not among the options and is therefore refused as an unknown argument. A
  // missing --script or --to needs no flag of its own: the string stays empty and fails the
  // comparison below.
  const bool parsed = needTo ? parseOptions(args, cmd, help, {{"script", &script}, {"to", &to}}, io)
                             : parseOptions(args, cmd, help, {{"script", &script}}, io);
  if (!parsed) return false;
  if (script != "kn" && script != "dev") {
    std::fprintf(io.err, "qolu-cli %s: --script must be kn or dev\n", cmd);
    return false;
  }
  if (needTo && to != "legacy" && to != "unicode") {
    std::fprintf(io.err, "qolu-cli %s: --to must be legacy or unicode\n", cmd);
    return false;
  }
  return true;
}

}  // namespace

int runLegacy(const std::vector<std::string>& args, ioStreams io) {
  if (wantsHelp(args)) {
    std::fputs(kLegacyHelp, io.out);
    return kOk;
  }
  std::string script, to;
  if (!parseScript(args, "legacy", kLegacyHelp, true, script, to, io)) return kBadInput;
  std::string all;
  if (!readChecked(io, "legacy", all)) return kBadInput;
  // The four converters have the same signature, so the choice is made once, before the loop.
  std::string (*convert)(std::string_view) =
      script == "kn" ? (to == "legacy" ? legacy::ToLegacyKn : legacy::FromLegacyKn)
                     : (to == "legacy" ? legacy::ToLegacyDev : legacy::FromLegacyDev);
  // A line feed ends every syllable, so the text converts line by line and the output never has
  // to be held whole.
  std::string_view rest(all);
  std::string out;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    // Without a line feed nl is npos and substr takes all that is left. The line feed is added
    // back only where there was one, so "a\nb" comes out without one at its end. A CR stays in the
    // line and goes to the converter.
    std::string_view line = rest.substr(0, nl);
    out += convert(line);
    if (nl != std::string_view::npos) out.push_back('\n');
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (out.size() >= (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), io.out);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), io.out);
  return std::fflush(io.out) == 0 ? kOk : 1;
}

int runDetect(const std::vector<std::string>& args, ioStreams io) {
  if (wantsHelp(args)) {
    std::fputs(kDetectHelp, io.out);
    return kOk;
  }
  std::string script, to;
  if (!parseScript(args, "detect", kDetectHelp, false, script, to, io)) return kBadInput;
  std::string all;
  if (!readChecked(io, "detect", all)) return kBadInput;
  bool looks;
  if (script == "kn") {
    legacy::knGuess g;
    g.feed(all);
    looks = g.looksLegacy();
  } else {
    legacy::devGuess g;
    g.feed(all);
    looks = g.looksLegacy();
  }
  std::fputs(looks ? "legacy\n" : "unicode\n", io.out);
  // The verdict is in the printed word alone: both answers exit with kOk.
  return std::fflush(io.out) == 0 ? kOk : 1;
}

}  // namespace cli
