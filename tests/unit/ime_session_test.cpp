// The input context of the Linux input-method engine, driven key by key the way the framework
// drives it. An application model shows what the user ends up with: committed text and the keys
// the session let through, in order.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ime/session.h"
#include "mobile/learn_store.h"
#include "mobile/mobile.h"

namespace {

using ime::keysym::kBackSpace;
using ime::keysym::kDown;
using ime::keysym::kEscape;
using ime::keysym::kReturn;
using ime::keysym::kShiftL;
using ime::keysym::kUp;
using ime::modBit::kControl;
using ime::modBit::kRelease;

struct key {
  std::uint32_t sym;
  std::uint32_t state = 0;
  const char* name = nullptr;  // how the application model shows the key when it passes
};

// A script: printable ASCII is one key each; {BS} {Esc} {Ret} {Down} {Up} {Shift} {C-c} {Tab}.
std::vector<key> keysOf(std::string_view script) {
  std::vector<key> out;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '{') {
      out.push_back({std::uint32_t(static_cast<unsigned char>(script[i]))});
      continue;
    }
    const std::size_t end = script.find('}', i);
    const std::string_view t = script.substr(i + 1, end - i - 1);
    i = end;
    if (t == "BS")
      out.push_back({kBackSpace, 0, "<BS>"});
    else if (t == "Esc")
      out.push_back({kEscape, 0, "<Esc>"});
    else if (t == "Ret")
      out.push_back({kReturn, 0, "<Ret>"});
    else if (t == "Down")
      out.push_back({kDown, 0, "<Down>"});
    else if (t == "Up")
      out.push_back({kUp, 0, "<Up>"});
    else if (t == "Shift")
      out.push_back({kShiftL, 0, "<Shift>"});
    else if (t == "Tab")
      out.push_back({ime::keysym::kTab, 0, "<Tab>"});
    else if (t == "C-c")
      out.push_back({'c', kControl, "<C-c>"});
    else
      ADD_FAILURE() << "unknown key " << t;
  }
  return out;
}

struct typed {
  std::string app;      // what the application got: commits, and the passed keys
  std::string preedit;  // what the preedit shows at the end
};

typed run(ime::session& s, std::string_view script) {
  typed t;
  for (const key& k : keysOf(script)) {
    const ime::answer a = s.key(k.sym, k.state);
    t.app += a.commit;
    if (!a.consume) {
      if (k.name)
        t.app += k.name;
      else
        t.app.push_back(char(k.sym));
    }
    // The key's release never belongs to the word.
    EXPECT_FALSE(s.key(k.sym, k.state | kRelease).consume);
  }
  t.preedit = s.preedit();
  return t;
}

// The program's dictionaries, and a learnt-words store of the test's own, empty unless a test
// teaches it.
struct imeFixture : ::testing::Test {
  mobile::learntStore store{[] {
    mobile::learntOptions o;
    o.background = false;
    return o;
  }()};
  std::vector<std::pair<std::u32string, std::string>> learnt;

  ime::mobileLinks links() {
    ime::mobileLinks l;
    l.index = [](std::string_view lang) { return mobile::mobileIndexNow(lang); };
    l.learnt = [this](std::string_view lang) { return store.learntFor(lang); };
    l.learn = [this](std::string_view, std::u32string_view keys, std::string_view word) {
      learnt.emplace_back(keys, word);
    };
    return l;
  }
  ime::session make(std::string_view lang, std::string_view method) {
    ime::session s(links());
    s.setLanguage(lang);
    s.setMethod(method);
    return s;
  }
};

struct row {
  const char* lang;
  const char* method;
  const char* script;
  const char* app;
  const char* preedit;
};

// clang-format off
const row kRows[] = {
    // The table engine: the word in the preedit, committed with the key that ends it.
    {"kn", "classic",  "kanfnad ",              "ಕನ್ನದ ",            ""},
    {"kn", "classic",  "kanfnad{BS}",           "",                  "ಕನ್ನ"},
    {"kn", "classic",  "kanfnaD,",              "ಕನ್ನಧ,",            ""},
    // Phonetic, with Backspace inside the word and keys that end it without a character.
    {"kn", "phonetic", "namaskaara{Ret}",       "ನಮಸ್ಕಾರ<Ret>",      ""},
    {"kn", "phonetic", "kannadx{BS} ",          "ಕನ್ನದ್ ",           ""},
    {"kn", "phonetic", "ka{BS}{BS}{BS}",        "<BS>",              ""},
    {"kn", "phonetic", "kan{Tab}a",             "ಕನ್<Tab>",          "ಅ"},
    // Shift alone passes and leaves the word; Shift's letter is the upper case one.
    {"kn", "phonetic", "ka{Shift}N",            "<Shift>",           "ಕಣ್"},
    // Escape drops the word; with none it passes.
    {"kn", "phonetic", "kan{Esc}",              "",                  ""},
    {"kn", "phonetic", "kan{Esc}{Esc}",         "<Esc>",             ""},
    // A shortcut commits the word as shown and reaches the application; the next word is new.
    {"kn", "phonetic", "kan{C-c}a",             "ಕನ್<C-c>",          "ಅ"},
    // Between words, punctuation and digits pass as they are.
    {"kn", "phonetic", " 1.",                   " 1.",               ""},
    {"ta", "phonetic", "vanakkam ",             "வனக்கம் ",          ""},
    {"ta", "classic",  "vanakkam!",             "வநககம!",            ""},
    {"ru", "classic",  "privet.",               "привет.",           ""},
    {"ru", "mobile",   "privet{BS}{BS} ",       "прив ",             ""},
    {"fr", "classic",  "cafe' fe^te ,ca",       "café fête ",        "ça"},
    {"fr", "classic",  "c,",                    "",                  "c,"},
    // Mobile typing: Space and Enter take the highlighted candidate (the first), a number
    // key picks one, the arrows move; a number beyond the table ends the word as a digit does.
    {"hi", "mobile",   "ghar ",                 "घर ",               ""},
    {"hi", "mobile",   "namaste9",              "नमस्ते9",           ""},
    {"hi", "mobile",   "namaste{Tab}",          "नमस्ते<Tab>",       ""},
    // A number between words is a digit.
    {"hi", "mobile",   "1",                     "1",                 ""},
    {"hi", "mobile",   "ghar{Esc}",             "",                  ""},
};
// clang-format on

TEST_F(imeFixture, keySequencesGiveTheEnginesText) {
  for (const row& r : kRows) {
    ime::session s = make(r.lang, r.method);
    const typed t = run(s, r.script);
    EXPECT_EQ(t.app, r.app) << r.lang << " " << r.method << " " << r.script;
    EXPECT_EQ(t.preedit, r.preedit) << r.lang << " " << r.method << " " << r.script;
  }
}

TEST_F(imeFixture, preeditFollowsEveryKey) {
  ime::session s = make("kn", "phonetic");
  std::vector<std::string> shown;
  for (const key& k : keysOf("kann{BS}a")) {
    EXPECT_TRUE(s.key(k.sym, k.state).consume);
    shown.push_back(s.preedit());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"ಕ್", "ಕ", "ಕನ್", "ಕನ್ನ್", "ಕನ್", "ಕನ"}));
}

// The candidates qolu-cli suggest gives for these keys: the dictionary's ranking with the
// fixture's learnt words (none unless a test teaches some).
std::vector<std::string> rankedFor(imeFixture& f, std::string_view lang, std::string_view keys) {
  mobile::indexPtr idx;
  while (!(idx = mobile::mobileIndexNow(lang))) {}
  std::u32string k(keys.begin(), keys.end());
  const mobile::learntPtr learnt = f.store.learntFor(lang);
  return mobile::mobileCandidates(idx.get(), keys, mobile::mobilePhon(k, lang, "mobile"), 8, learnt.get());
}

TEST_F(imeFixture, mobileTableIsTheRankingOfSuggest) {
  const std::vector<std::string> ranked = rankedFor(*this, "hi", "ghar");
  ASSERT_EQ(ranked.size(), 8u);
  ime::session s = make("hi", "mobile");
  run(s, "ghar");
  EXPECT_EQ(s.preedit(), "घर");
  EXPECT_EQ(s.candidates(), ranked);
  EXPECT_EQ(s.cursor(), 0);
  run(s, "{Down}{Down}");
  EXPECT_EQ(s.cursor(), 2);
  // The keypad's 2 picks the second.
  EXPECT_EQ(s.key(ime::keysym::kKp0 + 2, 0), (ime::answer{true, ranked[1]}));
  ASSERT_EQ(learnt.size(), 1u);
  EXPECT_EQ(learnt[0], std::make_pair(std::u32string(U"ghar"), ranked[1]));
  // The top row's number, Enter on the highlighted one, Up from the first to the last.
  EXPECT_EQ(run(s, "ghar3").app, ranked[2]);
  EXPECT_EQ(run(s, "ghar{Down}{Down}{Up}{Ret}").app, ranked[1]);
  EXPECT_EQ(run(s, "ghar{Up} ").app, ranked[7] + " ");
  learnt.clear();
  // A click on a candidate of the panel; one beyond the table leaves the word as it is.
  run(s, "ghar");
  EXPECT_EQ(s.pick(8), "");
  EXPECT_EQ(s.preedit(), "घर");
  EXPECT_EQ(s.pick(7), ranked[7]);
  EXPECT_EQ(s.preedit(), "");
  ASSERT_EQ(learnt.size(), 1u);
  // Escape and a word ended by a shortcut are not kept.
  run(s, "ghar{Esc}ghar{C-c}");
  EXPECT_EQ(learnt.size(), 1u);
}

TEST_F(imeFixture, learntWordsRankFirst) {
  ASSERT_TRUE(store.learn("hi", std::string_view("ghar"), "घोर"));
  store.settle();
  ime::session s = make("hi", "mobile");
  EXPECT_EQ(run(s, "ghar ").app, "घोर ");
}

TEST_F(imeFixture, methodWithoutDictionaryShowsNoTable) {
  // Mobile typing of a language without a dictionary types phonetically, with no candidates.
  ime::session s = make("ru", "mobile");
  run(s, "da");
  EXPECT_TRUE(s.candidates().empty());
  // The dictionary's index not built yet: the phonetic text, and no table until it is.
  ime::mobileLinks l = links();
  l.index = [](std::string_view) { return mobile::indexPtr(); };
  ime::session waiting(l);
  waiting.setLanguage("hi");
  waiting.setMethod("mobile");
  EXPECT_EQ(run(waiting, "ghar3").app, "घर3");
}

TEST_F(imeFixture, sensitiveFieldsAndOffPassEveryKey) {
  ime::session s = make("kn", "phonetic");
  run(s, "ka");
  // Entering a password field commits the word as shown.
  EXPECT_EQ(s.setSensitive(true), "ಕ");
  EXPECT_EQ(run(s, "secret{BS}{Esc}1 ").app, "secret<BS><Esc>1 ");
  EXPECT_EQ(s.preedit(), "");
  EXPECT_EQ(s.setSensitive(false), "");
  EXPECT_EQ(run(s, "ka").preedit, "ಕ");
  EXPECT_EQ(s.setOn(false), "ಕ");
  EXPECT_EQ(run(s, "ka ").app, "ka ");
  EXPECT_EQ(s.setOn(true), "");
  EXPECT_EQ(run(s, "ka ").app, "ಕ ");
}

TEST_F(imeFixture, forgetAndChangesOfLanguageOrMethod) {
  ime::session s = make("kn", "phonetic");
  run(s, "kan");
  // The framework committed the preedit itself (focus out, a click): nothing is left to commit.
  s.forget();
  EXPECT_EQ(s.preedit(), "");
  EXPECT_EQ(run(s, "{BS}").app, "<BS>");
  run(s, "kan");
  EXPECT_EQ(s.setMethod("classic"), "ಕನ್");
  EXPECT_EQ(s.method(), "classic");
  EXPECT_EQ(s.setMethod("keypad"), "");
  EXPECT_EQ(s.method(), "mobile");
  run(s, "da");
  EXPECT_EQ(s.setLanguage("ta"), "ದ");
  EXPECT_EQ(run(s, "da").preedit, "த");
}

TEST(imeKeysym, charactersOfKeySymbols) {
  EXPECT_EQ(ime::keysymChar('a'), U'a');
  EXPECT_EQ(ime::keysymChar(0xe9), U'é');
  EXPECT_EQ(ime::keysymChar(0x01000c95), U'ಕ');
  EXPECT_EQ(ime::keysymChar(ime::keysym::kKp0 + 7), U'7');
  EXPECT_EQ(ime::keysymChar(kReturn), 0u);
  EXPECT_EQ(ime::keysymChar(0x7f), 0u);
}

}  // namespace
