/*
 * Answers each line of typed keys with dictionary candidates in one tab-separated line. The
 * options, the language and its dictionary are checked first, then the index and the learnt words
 * are fetched once, and answerLines calls the lookup for each line. The lookup gets raw pointers
 * to both, so runSuggest holds them until the last line is answered.
 */
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/catalog.h"
#include "app/cli.h"
#include "engines/engines.h"
#include "mobile/learn_store.h"
#include "mobile/mobile.h"
#include "state/settings.h"

namespace cli {
namespace {

const char kHelp[] =
    "usage: qolu-cli suggest --lang CODE [--max N] [--no-learnt]\n"
    "\n"
    "Reads standard input line by line; each line is the typed keys of one word, typed loosely as\n"
    "on a phone. Writes that word's dictionary candidates for \"Mobile typing (like a phone)\",\n"
    "best first, separated by tabs, one line per input line. The phonetic text of the keys comes\n"
    "last unless a candidate already equals it. At most N candidates a line (default 8).\n"
    "The words QOLU learnt from your typing (the file learnt-words.tsv in its data folder) rank\n"
    "as they do when you type, first among them the words you kept for the same keys; the file\n"
    "is only read. --no-learnt leaves them out: the dictionary's ranking alone.\n"
    "Exit status 2 on an unknown language, one without a dictionary, a bad --max, or a line that\n"
    "is not valid UTF-8; nothing is written for that line or after it.\n";

}  // namespace

int runSuggest(const std::vector<std::string>& args, ioStreams io) {
  if (wantsHelp(args)) {
    std::fputs(kHelp, io.out);
    return kOk;
  }
  // --no-learnt takes no value, but parseOptions expects one for each option, so it is taken out
  // of a copy first.
  std::vector<std::string> rest = args;
  const auto noLearnt = std::remove(rest.begin(), rest.end(), std::string("--no-learnt"));
  // Has to be worked out before the erase, which makes the iterator invalid. std::remove returns
  // the end when nothing matched.
  const bool withLearnt = noLearnt == rest.end();
  rest.erase(noLearnt, rest.end());
  std::string lang, maxText = "8";
  bool haveLang = false;
  if (!parseOptions(rest, "suggest", kHelp, {{"lang", &lang, &haveLang}, {"max", &maxText}}, io))
    return kBadInput;
  if (!haveLang) {
    std::fprintf(io.err, "qolu-cli suggest: --lang is required\n");
    return kBadInput;
  }
  char* end = nullptr;
  const long max = std::strtol(maxText.c_str(), &end, 10);
  // For "8x" the parse stops at the x and *end is not zero; an empty text stops at its closing
  // zero and needs its own test. A number too large for long comes back as LONG_MAX or LONG_MIN
  // and fails the range, which also keeps int(max) below exact.
  if (maxText.empty() || *end != '\0' || max < 1 || max > 1000) {
    std::fprintf(io.err, "qolu-cli suggest: --max must be a number from 1 to 1000, not \"%s\"\n",
                 maxText.c_str());
    return kBadInput;
  }
  if (!catalog::known(lang)) {
    std::fprintf(io.err, "qolu-cli suggest: unknown language \"%s\"\n", lang.c_str());
    return kBadInput;
  }
  const std::string_view name = mobile::dictName(lang);
  if (name.empty() || !mobile::dictStored(name)) {
    std::fprintf(
        io.err, "qolu-cli suggest: there is no dictionary for \"%s\"%s\n", lang.c_str(),
        name.empty() ? " (mobile typing covers kn te ta ml hi mr ne bn gu pa or)" : " in this build");
    return kBadInput;
  }
  mobile::indexPtr idx;
  // Asks again for as long as the index comes back null, so idx is set from here on.
  while (!(idx = mobile::mobileIndexNow(lang))) {}
  // Declared outside the block because the lookup uses it after the store is gone.
  mobile::learntPtr learnt;
  if (withLearnt) {
    mobile::learntOptions o;
    o.file = app::dataDir() / mobile::kLearntFileName;
    o.background = false;
    o.readOnly = true;
    const mobile::learntStore store(std::move(o));
    // The message names no word; the answers go on without the file.
    if (!store.lastError().empty())
      std::fprintf(io.err,
                   "qolu-cli suggest: the learnt words file could not be read; answering without it\n");
    learnt = store.learntFor(lang);
  }

  return answerLines(io, "suggest",
                     [&](const std::string& line, const std::u32string& keys, std::string& out) {
                       const std::vector<std::string> cands = mobile::mobileCandidates(
                           idx.get(), line, mobile::mobilePhon(keys, lang, "mobile"), int(max), learnt.get());
                       // The tab goes before each candidate but the first, so none trails. Without
                       // candidates the line is empty but still written, which keeps output lines
                       // in step with input lines.
                       for (std::size_t i = 0; i < cands.size(); ++i) {
                         if (i) out.push_back('\t');
                         out += cands[i];
                       }
                       out.push_back('\n');
                     });
}

}  // namespace cli
