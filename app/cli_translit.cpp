/*
 * Turns each line of typed keys into script text with the chosen engine. Language and engine are
 * checked before any input is read, and answerLines then does the reading, the UTF-8 check and the
 * writing, with engines::compile called once for each line.
 */
#include <string>
#include <vector>

#include "base/catalog.h"
#include "app/cli.h"
#include "engines/engines.h"

namespace cli {
namespace {

const char kHelp[] =
    "usage: qolu-cli translit --lang CODE [--engine phonetic|classic|mobile]\n"
    "\n"
    "Reads standard input line by line; each line is the typed keys of one word.\n"
    "Writes the engine's text for each line, one UTF-8 line per input line, in order.\n"
    "Without --engine the classic layout is used (\"kgp\" and \"keypad\" are read as\n"
    "\"classic\" and \"mobile\"). Exit status 2 on an unknown language or engine, or on a\n"
    "line that is not valid UTF-8; nothing is written for that line or after it.\n";

void listLanguages(std::FILE* f) {
  std::fprintf(f, "known languages:");
  // A string_view need not end in a zero byte, so its length is passed as the precision.
  for (std::string_view code : catalog::kLangOrder) std::fprintf(f, " %.*s", int(code.size()), code.data());
  std::fprintf(f, "\n");
}

}  // namespace

int runTranslit(const std::vector<std::string>& args, ioStreams io) {
  if (wantsHelp(args)) {
    std::fputs(kHelp, io.out);
    return kOk;
  }
  std::string lang, engine = "classic";
  bool haveLang = false;
  if (!parseOptions(args, "translit", kHelp, {{"lang", &lang, &haveLang}, {"engine", &engine}}, io))
    return kBadInput;
  if (!haveLang) {
    std::fprintf(io.err, "qolu-cli translit: --lang is required\n");
    listLanguages(io.err);
    return kBadInput;
  }
  if (!catalog::known(lang)) {
    std::fprintf(io.err, "qolu-cli translit: unknown language \"%s\"\n", lang.c_str());
    listLanguages(io.err);
    return kBadInput;
  }
  // Maps the accepted spellings to one name, "kgp" to "classic" for example; an empty result means
  // an unknown engine.
  const std::string_view engineName = catalog::normalizeEngine(engine);
  if (engineName.empty()) {
    std::fprintf(io.err, "qolu-cli translit: unknown engine \"%s\" (phonetic, classic or mobile)\n",
                 engine.c_str());
    return kBadInput;
  }

  // The captures are references to locals, which is enough because answerLines calls back only
  // before it returns. An empty input line still gets its line feed.
  return answerLines(io, "translit", [&](const std::string&, const std::u32string& keys, std::string& out) {
    out += engines::compile(keys, lang, engineName);
    out.push_back('\n');
  });
}

}  // namespace cli
