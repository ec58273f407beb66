/*
 * Starts qolu-cli: it sets up the built-in tables, looks up the first argument among the
 * subcommands and runs the match with the remaining arguments and the three standard streams. The
 * usage text is printed from the same table, so a new entry can be called and is listed at once.
 * The help test and the option parser for the subcommands are here too. Windows arguments are
 * turned into UTF-8 first, and both entry points then meet in cliMain.
 */
#include <string>
#include <vector>

#include "app/cli.h"
#include "engines/engines.h"
#include "legacy/kannada_tables.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace cli {
namespace {

// clang-format off
const cliCommand kCommands[] = {
    {"translit", "turn typed keys into script text, one word per line", runTranslit},
    {"legacy", "convert text between Unicode and the legacy font encodings", runLegacy},
    {"detect", "tell whether a text is in a legacy font encoding", runDetect},
    {"suggest", "dictionary candidates for loosely typed words, one word per line", runSuggest},
    {"convert", "convert a .docx or .odt document between legacy fonts and Unicode", runConvert},
};
// clang-format on

void usage(std::FILE* f) {
  std::fprintf(f,
               "usage: qolu-cli <command> [options]\n"
               "       qolu-cli <command> --help\n\ncommands:\n");
  for (const cliCommand& c : kCommands) std::fprintf(f, "  %-10s %s\n", c.name, c.summary);
}

}  // namespace

// Looks at every argument, values included, so "--lang -h" asks for help too. Subcommands call it
// before they parse, since parseOptions would refuse --help as unknown.
bool wantsHelp(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

// Values are stored as they are met: a repeated option keeps the last one, and after a failure the
// earlier ones are already written.
bool parseOptions(const std::vector<std::string>& args, const char* cmd, const char* help,
                  std::initializer_list<cliOption> options, ioStreams io) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const cliOption* hit = nullptr;
    for (const cliOption& o : options) {
      const std::string flag = std::string("--") + o.name;
      if (a == flag) {
        if (i + 1 >= args.size()) {
          std::fprintf(io.err, "qolu-cli: %s needs a value\n", flag.c_str());
          return false;
        }
        *o.value = args[++i];
      } else if (a.rfind(flag + "=", 0) == 0) {
        *o.value = a.substr(flag.size() + 1);
      } else {
        continue;
      }
      hit = &o;
      break;
    }
    if (!hit) {
      std::fprintf(io.err, "qolu-cli %s: unknown argument \"%s\"\n%s", cmd, a.c_str(), help);
      return false;
    }
    // Lets a caller tell "--lang=", which gives an empty value, from no --lang at all.
    if (hit->seen) *hit->seen = true;
  }
  return true;
}

}  // namespace cli

namespace {
int cliMain(int argc, char** argv) {
#ifdef _WIN32
  // Bytes in, bytes out: no CRLF translation, so output matches the Linux build exactly.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  cli::ioStreams io{stdin, stdout, stderr};
  // The built-in tables are part of the build: one that does not parse is a build fault.
  for (const std::string* err : {&engines::initLayouts(), &legacy::kn::initLegacyKn()}) {
    if (!err->empty()) {
      std::fprintf(stderr, "qolu-cli: %s\n", err->c_str());
      return 70;
    }
  }
  if (argc < 2) {
    cli::usage(stderr);
    return cli::kBadInput;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    cli::usage(stdout);
    return cli::kOk;
  }
  // argc is at least 2 here, so argv + 2 is at most the end of the array and a bare subcommand
  // gets an empty list.
  for (const cli::cliCommand& c : cli::kCommands)
    if (name == c.name) return c.run(std::vector<std::string>(argv + 2, argv + argc), io);
  std::fprintf(stderr, "qolu-cli: unknown command \"%s\"\n", name.c_str());
  cli::usage(stderr);
  return cli::kBadInput;
}
}  // namespace

#ifdef _WIN32
#include <windows.h>

#include "base/utf8.h"
// Arguments arrive as UTF-16; hand them on as UTF-8 like everywhere else.
int wmain(int argc, wchar_t** wargv) {
  std::vector<std::string> store;
  for (int i = 0; i < argc; ++i) {
    std::string s;
    for (const wchar_t* p = wargv[i]; *p; ++p) {
      char32_t c = *p;
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Reading
      // p[1] is within bounds, as at worst it is the closing zero, which fails the range test.
      if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(p[1]) - 0xDC00);
        ++p;
      }
      text::appendUtf8(s, c);
    }
    store.push_back(std::move(s));
  }
  // The pointers are taken only when store is complete: a push_back that reallocates would move
  // the strings and leave earlier pointers dangling.
  std::vector<char*> argv;
  for (std::string& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  return cliMain(argc, argv.data());
}
#else
int main(int argc, char** argv) { return cliMain(argc, argv); }
#endif
