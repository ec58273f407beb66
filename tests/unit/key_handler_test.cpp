#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "base/catalog.h"
#include "state/state.h"
#include "engines/engines.h"
#include "fake_desktop.h"
#include "legacy/devanagari.h"
#include "legacy/kannada.h"
#include "test_util.h"
#include "typing/inject.h"
#include "typing/key_handler.h"
#include "state/keys_state.h"
#include "state/engine.h"

// GCC 12 counts members left out of a designated initializer as missing; the links rely on it.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using typing::Window;
namespace vk = typing::vk;

void clearShared() {
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    app::state = app::sharedState{};
  }
  app::autoOldKn.exchange(0);
  app::autoOldDev.exchange(0);
  app::clearEngine();
}

class KeyHandler : public ::testing::Test {
 protected:
  fake::rig r;

  void SetUp() override {
    ASSERT_EQ(engines::initLayouts(), "");
    clearShared();
    r.desk.titles[1] = "Untitled - Notes";
    r.desk.focus[1] = 10;
    r.desk.fg = 1;
    r.set(true, "kn", "auto");
  }
  void TearDown() override { clearShared(); }

  std::string screen() { return r.desk.text(); }
  std::size_t sent() { return r.desk.batches.size(); }
};

TEST(KeyHandlerChars, KeysGiveTheirLatinCharacters) {
  // clang-format off
  struct Case { std::uint32_t vk; bool shift, caps; const char* lang; char32_t want; } cases[] = {
      {'K', false, false, "kn", U'k'},
      {'K', true, false, "kn", U'K'},
      {'K', false, true, "kn", U'K'},
      {'K', true, true, "kn", U'k'},   // Shift and Caps Lock cancel out
      {220, false, false, "kn", U'\\'},
      {220, true, false, "hi", U'|'},
      {54, false, false, "fr", 0},     // a plain 6 is a digit and ends the word
      {54, true, false, "fr", U'^'},
      {54, true, false, "kn", 0},
      {188, false, false, "es", U','},
      {188, true, false, "es", 0},
      {192, false, false, "pt", U'`'},
      {192, true, false, "de", U'~'},
      {222, false, false, "it", U'\''},
      {222, true, false, "fr", U'"'},
      {222, false, false, "ru", U'\''},
      {222, true, false, "el", U'#'},
      {222, true, false, "uk", U'#'},
      {222, false, false, "kn", 0},
      {219, false, false, "ur", U'['},
      {221, false, false, "ur", U']'},
      {219, true, false, "ur", 0},
      {219, false, false, "ru", 0},
      {'5', false, false, "kn", 0},
      {32, false, false, "fr", 0},
      {190, false, false, "ur", 0},
  };
  // clang-format on
  // The extra keys as a US keyboard types them.
  fake::desktop us;
  for (const Case& c : cases) {
    char32_t got = typing::keyChar(c.vk, c.shift, c.caps);
    if (got == 0) got = typing::extraKeyChar(us.keyText(c.vk, c.shift, 0), c.lang);
    EXPECT_EQ(got, c.want) << c.vk << " shift " << c.shift << " caps " << c.caps << " " << c.lang;
  }
}

TEST_F(KeyHandler, EveryCatalogueLanguageIsActive) {
  for (std::string_view lang : catalog::kLangOrder) EXPECT_TRUE(typing::hasEngine(lang)) << lang;
  EXPECT_FALSE(typing::hasEngine("xx"));
  r.set(true, "xx", "");
  EXPECT_FALSE(r.tap('K'));
  EXPECT_EQ(screen(), "k");
}

TEST_F(KeyHandler, WordsShowTheOutputFormOfTheEngineText) {
  // clang-format off
  struct Case { const char* lang; const char* mode; int oldKn, oldDev; const char* keys; std::string want; } cases[] = {
      {"kn", "auto", 0, 0, "knfnwa", "ಕನ್ನಡ"},
      {"kn", "legacy", 0, 0, "knfnwa", legacy::ToLegacyKn("ಕನ್ನಡ")},
      {"kn", "auto", 1, 0, "knfnwa", legacy::ToLegacyKn("ಕನ್ನಡ")},
      {"kn", "unicode", 1, 0, "knfnwa", "ಕನ್ನಡ"},
      {"kn", "auto", 0, 1, "knfnwa", "ಕನ್ನಡ"},   // the Devanagari verdict leaves Kannada alone
      {"hi", "legacy", 0, 0, "k", legacy::ToLegacyDev(engines::compile(U"k", "hi", app::currentEngine()))},
      {"ne", "auto", 0, 1, "k", legacy::ToLegacyDev(engines::compile(U"k", "ne", app::currentEngine()))},
      {"mr", "auto", 1, 0, "k", engines::compile(U"k", "mr", app::currentEngine())},
      {"ta", "legacy", 1, 1, "tamil", engines::compile(U"tamil", "ta", app::currentEngine())},  // no legacy form
      {"ru", "auto", 0, 0, "privet", engines::compile(U"privet", "ru", app::currentEngine())},
  };
  // clang-format on
  for (const Case& c : cases) {
    app::autoOldKn.exchange(c.oldKn);
    app::autoOldDev.exchange(c.oldDev);
    r.set(true, c.lang, c.mode);
    r.desk.setText("");
    r.type(c.keys);
    EXPECT_EQ(screen(), c.want) << c.lang << " " << c.mode << " " << cps(screen());
  }
  EXPECT_EQ(engines::compile(U"privet", "ru", app::currentEngine()), "привет");
}

TEST_F(KeyHandler, OnlyTheDifferenceIsTypedAndEveryKeyIsConsumed) {
  EXPECT_TRUE(r.tap('K'));
  EXPECT_EQ(screen(), "ಕ");
  ASSERT_EQ(sent(), 1u);
  EXPECT_EQ(r.desk.batches[0].size(), 2u);  // one Unicode down and up
  // "a" closes the consonant: the text stays, nothing is sent, and the key is still consumed.
  EXPECT_TRUE(r.tap('A'));
  EXPECT_EQ(sent(), 1u);
  EXPECT_TRUE(r.tap('I'));
  EXPECT_EQ(screen(), "ಕಇ");
  ASSERT_EQ(sent(), 2u);
  EXPECT_EQ(r.desk.batches[1].size(), 2u);
}

TEST_F(KeyHandler, ShiftAndCapsLockPickTheCaseThatTheEngineSees) {
  app::storeEngine("phonetic");
  r.set(true, "hi", "");
  struct Case {
    bool caps, shift;
    std::u32string key;
  } cases[] = {{false, false, U"t"}, {false, true, U"T"}, {true, false, U"T"}, {true, true, U"t"}};
  for (const Case& c : cases) {
    r.desk.setText("");
    r.desk.caps = c.caps;
    if (c.shift) r.keyDown(vk::kLshift);
    EXPECT_TRUE(r.tap('T'));
    if (c.shift) r.keyUp(vk::kLshift);
    EXPECT_EQ(screen(), engines::compile(c.key, "hi", app::currentEngine())) << c.caps << c.shift;
    r.tap(vk::kSpace);
  }
  EXPECT_NE(engines::compile(U"t", "hi", app::currentEngine()),
            engines::compile(U"T", "hi", app::currentEngine()));
}

// Something between "k" and "i": when the word went on, the two are one syllable "ಕಿ"; when it was
// forgotten, "i" starts a new word "ಇ" at the caret, and nothing before it is deleted.
TEST_F(KeyHandler, InterruptionsForgetTheWord) {
  struct Case {
    const char* what;
    std::function<void(fake::rig&)> between;
    std::string want;
    bool iConsumed = true;
  } cases[] = {
      {"nothing", [](fake::rig&) {}, "ಕಿ"},
      {"Shift pressed and let go", [](fake::rig& x) { x.tap(vk::kLshift); }, "ಕಿ"},
      {"Caps Lock twice", [](fake::rig& x) { x.tap(vk::kCapital), x.tap(vk::kCapital); }, "ಕಿ"},
      {"space", [](fake::rig& x) { x.tap(vk::kSpace); }, "ಕ ಇ"},
      {"a digit", [](fake::rig& x) { x.tap('5'); }, "ಕ5ಇ"},
      {"Enter", [](fake::rig& x) { x.tap(vk::kEnter); }, "ಕ\nಇ"},
      {"arrow left", [](fake::rig& x) { x.tap(vk::kLeft); }, "ಇಕ"},
      {"a click before the word", [](fake::rig& x) { x.click(0); }, "ಇಕ"},
      {"a click at the caret", [](fake::rig& x) { x.click(99); }, "ಕಇ"},
      {"a touch or pen tap", [](fake::rig& x) { x.desk.tapped = true; }, "ಕಇ"},
      {"Ctrl+C", [](fake::rig& x) { x.keyDown(vk::kLcontrol), x.tap('C'), x.keyUp(vk::kLcontrol); }, "ಕಇ"},
      {"another control", [](fake::rig& x) { x.desk.focus[1] = 11; }, "ಇ"},
      {"a control that cannot be read", [](fake::rig& x) { x.desk.focus[1] = 0; }, "ಇ"},
      {"Alt+Tab and back",
       [](fake::rig& x) {
         x.keyDown(vk::kLmenu), x.tap(vk::kTab), x.keyUp(vk::kLmenu);
         x.desk.fg = 2;
         x.tap(vk::kSpace);
         x.desk.fg = 1;
       },
       "ಕಇ"},
      {"typing switched off and on", [](fake::rig& x) { x.set(false, "", ""), x.set(true, "", ""); }, "ಕಇ"},
      {"Scroll Lock", [](fake::rig& x) { x.tap(vk::kScroll); }, "ಕಇ"},
  };
  for (auto& c : cases) {
    r.desk.fields.clear();
    r.desk.focus[1] = 10;
    r.desk.fg = 1;
    r.tap(vk::kSpace);  // start clean: the last case's word is over
    r.desk.setText("");
    EXPECT_TRUE(r.tap('K'));
    c.between(r);
    EXPECT_EQ(r.tap('I'), c.iConsumed) << c.what;
    EXPECT_EQ(screen(), c.want) << c.what;
  }
}

// Every button is read at every key, so clicks of two buttons end one word, not the next too.
TEST_F(KeyHandler, AClickIsSeenOnce) {
  r.desk.setText("");
  r.tap('K');
  r.click(99, vk::kLbutton);
  r.click(99, vk::kRbutton);
  r.click(99, vk::kMbutton);
  EXPECT_TRUE(r.tap('I'));
  EXPECT_EQ(screen(), "ಕಇ");
  EXPECT_TRUE(r.tap(vk::kBack));  // still inside the word that "i" began
  EXPECT_EQ(screen(), "ಕ");
}

// The application moves the caret into the text before the word, and nothing tells the handler
// but the caret itself: the next key starts a new word there, and the user's space stays.
TEST_F(KeyHandler, ACaretTheApplicationMovedBeginsANewWord) {
  app::storeEngine("phonetic");
  r.set(true, "kn", "unicode");
  r.desk.setText("ABC DEF");
  r.type("k");
  r.desk.current().caret = 4;
  r.desk.batches.clear();
  r.type("a");
  EXPECT_EQ(screen(), "ABC " + engines::compile(U"a", "kn", "phonetic") + "DEF" +
                          engines::compile(U"k", "kn", "phonetic"));
  for (const auto& batch : r.desk.batches)
    for (const typing::input& ev : batch) EXPECT_NE(ev.vk, vk::kBack);
}

// Where typing cannot be sure of the text, every key reaches the application as it is, nothing
// is sent, nothing of the keys is kept, and the word after it starts afresh. Consoles and programs
// of higher integrity ask for one notice per program.
TEST_F(KeyHandler, StepsAsideWhereItCannotBeSure) {
  using why = typing::stepAside;
  // clang-format off
  struct Case { const char* what; std::function<void(fake::rig&)> make; std::vector<why> notices; } cases[] = {
      {"a password field", [](fake::rig& x) { x.desk.passwords[{1, 10}] = true; }, {}},
      {"a console", [](fake::rig& x) { x.desk.kinds[1].console = true; }, {why::kConsole}},
      {"higher integrity", [](fake::rig& x) { x.desk.kinds[1].elevated = true; }, {why::kElevated}},
      {"an excluded program", [](fake::rig& x) {
         x.desk.kinds[1].exeName = "vmconnect.exe";
         x.excludedNames.insert("vmconnect.exe");
       }, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    fake::rig x;
    x.desk.titles[1] = "Untitled - Notes";
    x.desk.focus[1] = 10;
    x.desk.kinds[1].exeName = "notes.exe";
    x.set(true, "kn", "unicode");
    x.desk.setText("ab");
    c.make(x);
    for (const char* word : {"kan", "nada"}) {
      for (const char* k = word; *k; ++k) {
        EXPECT_FALSE(x.tap(*k - 32)) << c.what;
        EXPECT_TRUE(x.kh.wordKeys.empty()) << c.what;
      }
      EXPECT_FALSE(x.tap(vk::kBack)) << c.what;
      x.tap(vk::kSpace);
    }
    EXPECT_EQ(x.desk.text(), "abka nad ") << c.what;
    EXPECT_TRUE(x.desk.batches.empty()) << c.what;
    std::vector<why> got;
    for (const auto& n : x.notices) got.push_back(n.first);
    EXPECT_EQ(got, c.notices) << c.what;
    // Another control in the same window: the password field's step-aside ends with it.
    if (std::string_view(c.what) == "a password field") {
      x.desk.focus[1] = 11;
      EXPECT_TRUE(x.tap('K'));
      EXPECT_EQ(x.desk.text(), engines::compile(U"k", "kn", app::currentEngine()));
    }
  }
}

// A window is described when it comes to the front: a later program with the process id of an
// earlier one (a new window) gets its own answer, not the old program's.
TEST_F(KeyHandler, ANewWindowIsDescribedAfresh) {
  r.excludedNames.insert("game.exe");
  r.desk.kinds[5] = {false, false, 4242, "game.exe"};
  r.desk.kinds[6] = {false, false, 4242, "notes.exe"};
  for (Window w : {5, 6}) r.desk.focus[w] = 10;
  r.desk.fg = 5;
  EXPECT_FALSE(r.tap('K'));
  r.desk.fg = 6;
  EXPECT_TRUE(r.tap('K'));
  r.desk.fg = 5;
  EXPECT_FALSE(r.tap('K'));
  EXPECT_EQ(r.desk.targetQueries.load(), 3);  // once per change of window, not at every key
  EXPECT_FALSE(r.tap('A'));
  EXPECT_EQ(r.desk.targetQueries.load(), 3);
}

// A batch the system took only part of: the word is forgotten, the next key sends no Backspace
// for it, and of the text around the word nothing is lost. A Shift the cut-off batch let go of is
// pressed again.
TEST_F(KeyHandler, ABlockedBatchNeverCostsTheUsersText) {
  for (const bool byKeys : {false, true}) {
    for (const int take : {0, 1, 2, 3}) {
      fake::rig x;
      x.desk.titles[1] = "Untitled - Notes";
      x.desk.focus[1] = 10;
      if (byKeys) x.rules[1] = {true, false, true};
      x.set(true, "fr", "unicode");
      x.desk.setText("xy");
      x.type("e");
      x.keyDown(vk::kLshift);
      x.desk.takeNext = take;
      x.tap(222);  // e" : the engine replaces the e
      const std::string what = std::string(byKeys ? "keys" : "unicode") + " take " + std::to_string(take);
      EXPECT_TRUE(x.desk.down[vk::kLshift]) << what;
      EXPECT_FALSE(x.desk.down[vk::kMenu]) << what;
      x.keyUp(vk::kLshift);
      EXPECT_TRUE(x.kh.wordKeys.empty()) << what;
      const std::size_t before = x.desk.batches.size();
      x.type("a");
      EXPECT_EQ(x.desk.text().substr(0, 2), "xy") << what;
      for (std::size_t i = before; i < x.desk.batches.size(); ++i)
        for (const typing::input& ev : x.desk.batches[i]) EXPECT_NE(ev.vk, vk::kBack) << what;
    }
  }
}

// The accent keys follow the layout: a German keyboard's apostrophe (Shift and the # key) types
// what the US quote key does, and the German key in the US quote key's place types no accent.
TEST_F(KeyHandler, AccentKeysFollowTheActiveLayout) {
  app::storeEngine("phonetic");
  std::map<char16_t, std::int16_t> german = fake::usLayout();
  german.erase(u'\'');
  german.erase(u'"');
  german.erase(u'#');
  german[u'#'] = 191;
  german[u'\''] = 0x100 | 191;
  german[u'ä'] = 222;
  r.desk.layouts[1] = german;
  r.set(true, "fr", "unicode");
  r.desk.setText("");
  r.type("e");
  r.keyDown(vk::kLshift);
  EXPECT_TRUE(r.tap(191));
  r.keyUp(vk::kLshift);
  EXPECT_EQ(screen(), engines::compile(U"e'", "fr", "phonetic"));
  EXPECT_FALSE(r.tap(222));  // ä is no accent key: the word ends, the key passes
}

TEST_F(KeyHandler, BackspaceShortensTheWordThenPassesOn) {
  app::storeEngine("phonetic");
  r.set(true, "hi", "");
  r.desk.setText("x ");
  r.type("kml");
  struct Step {
    std::u32string left;
  } steps[] = {{U"km"}, {U"k"}, {U""}};
  for (const Step& s : steps) {
    EXPECT_TRUE(r.tap(vk::kBack));
    EXPECT_EQ(screen(), "x " + engines::compile(s.left, "hi", app::currentEngine())) << cps(screen());
  }
  EXPECT_FALSE(r.tap(vk::kBack));  // the word is empty: the application deletes the space itself
  EXPECT_EQ(screen(), "x");
  r.tap(vk::kSpace);
  EXPECT_FALSE(r.tap(vk::kBack));  // after a word ended, too
  EXPECT_EQ(screen(), "x");
}

TEST_F(KeyHandler, ShortcutsAndOffPassEveryKeyUntouched) {
  r.keyDown(vk::kLcontrol);
  for (int k : {int('K'), int('A'), vk::kBack, 220}) EXPECT_FALSE(r.tap(k)) << k;
  r.keyUp(vk::kLcontrol);
  r.keyDown(vk::kLwin);
  EXPECT_FALSE(r.tap('K'));
  r.keyUp(vk::kLwin);
  EXPECT_TRUE(r.desk.batches.empty());

  r.set(false, "", "");
  r.desk.setText("");
  r.type("kaNnada");
  EXPECT_FALSE(r.tap(vk::kBack));
  EXPECT_EQ(screen(), "kaNnad");
  EXPECT_TRUE(r.desk.batches.empty());
}

TEST_F(KeyHandler, ScrollLockTogglesThroughTheTrayAndStillReachesTheSystem) {
  struct Case {
    bool on;
    Window fg;
    std::size_t posts;
  } cases[] = {{true, 1, 1}, {false, 1, 1}, {true, 99, 0}, {false, 99, 0}};
  r.desk.titles[99] = "QOLU by Vant Sila";
  r.desk.titles[98] = "QOLU by Vant Sil";  // not the program's window
  for (const Case& c : cases) {
    r.desk.posted.clear();
    r.set(c.on, "", "");
    r.desk.fg = c.fg;
    EXPECT_FALSE(r.tap(vk::kScroll));
    ASSERT_EQ(r.desk.posted.size(), c.posts) << c.on << " " << c.fg;
    if (c.posts) {
      EXPECT_EQ(r.desk.posted[0], std::make_pair(std::uint32_t(0x0312), std::uintptr_t(2)));
    }
  }
  r.desk.posted.clear();
  r.desk.fg = 98;
  r.tap(vk::kScroll);
  EXPECT_EQ(r.desk.posted.size(), 1u);
}

TEST_F(KeyHandler, TheProgramsOwnWindowGetsPlainKeys) {
  r.desk.titles[99] = "QOLU by Vant Sila — Kannada";
  r.desk.focus[99] = 10;
  r.tap('K');
  r.desk.fg = 99;
  EXPECT_FALSE(r.tap('I'));
  EXPECT_EQ(screen(), "i");
  r.desk.fg = 1;
  EXPECT_TRUE(r.tap('I'));
  EXPECT_EQ(screen(), "ಕಇ");  // the word was forgotten in between
}

TEST_F(KeyHandler, AWordsStartTakesTheTargetsRule) {
  struct Case {
    const char* lang;
    const char* mode;
    typing::targetRule rule;
    int startKn, startDev;
    int wantKn, wantDev, refreshes;
    std::size_t caretOffers;
  } cases[] = {
      {"kn", "auto", {true, true, true}, 0, 0, 1, 0, 1, 0},
      {"kn", "auto", {true, true, true}, 1, 0, 1, 0, 0, 0},  // already so: no refresh
      {"kn", "auto", {true, false, false}, 1, 1, 0, 0, 1, 0},
      {"hi", "auto", {true, true, false}, 1, 0, 0, 1, 1, 0},
      {"ne", "auto", {true, false, false}, 0, 1, 0, 0, 1, 0},
      {"kn", "auto", {}, 1, 0, 1, 0, 0, 1},                      // unknown program: ask the caret
      {"kn", "legacy", {true, false, false}, 0, 0, 0, 0, 0, 0},  // the user decided
      {"ta", "auto", {true, true, true}, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    r.rules[1] = c.rule;
    r.refreshes = 0;
    r.caretOffers.clear();
    app::autoOldKn.exchange(c.startKn);
    app::autoOldDev.exchange(c.startDev);
    r.set(true, c.lang, c.mode);
    r.tap('K');
    r.tap('A');  // inside the word: no second look
    EXPECT_EQ(app::autoOldKn.load(), c.wantKn) << c.lang << " " << c.mode;
    EXPECT_EQ(app::autoOldDev.load(), c.wantDev) << c.lang << " " << c.mode;
    EXPECT_EQ(r.refreshes, c.refreshes) << c.lang << " " << c.mode;
    EXPECT_EQ(r.caretOffers.size(), c.caretOffers) << c.lang << " " << c.mode;
    r.tap(vk::kSpace);
  }
}

TEST_F(KeyHandler, KeysRuleTypesWithKeyStrokesAndAltCodes) {
  r.rules[1] = {true, true, true};
  r.desk.codePointBackspace[1] = true;
  r.type("knfnwa");
  const std::string want = legacy::ToLegacyKn("ಕನ್ನಡ");
  EXPECT_EQ(screen(), want);
  bool strokes = false;
  for (const auto& b : r.desk.batches)
    for (const auto& e : b) strokes = strokes || (e.vk != 0);
  EXPECT_TRUE(strokes);
}

TEST_F(KeyHandler, MobileTypingReplacesTheWordBeforeTheKeyThatEndsIt) {
  app::storeEngine("mobile");
  // clang-format off
  struct Case { const char* lang; const char* mode; const char* keys; int endKey; std::string word; } cases[] = {
      // two keys: the stand-in dictionary answers another word
      {"hi", "auto", "na", vk::kSpace, engines::compile(U"naa", "hi", app::currentEngine())},
      {"hi", "auto", "na", '5', engines::compile(U"naa", "hi", app::currentEngine())},
      {"hi", "auto", "na", vk::kLcontrol, engines::compile(U"naa", "hi", app::currentEngine())},
      // three keys: no answer, the word stays
      {"hi", "auto", "nam", vk::kSpace, engines::compile(U"nam", "hi", app::currentEngine())},
      // a legacy target gets the dictionary's word in its own encoding
      {"kn", "legacy", "na", vk::kSpace, legacy::ToLegacyKn(engines::compile(U"naa", "kn", app::currentEngine()))},
      // not an Indic language: nothing is replaced
      {"ru", "auto", "na", vk::kSpace, engines::compile(U"na", "ru", app::currentEngine())},
  };
  // clang-format on
  for (const Case& c : cases) {
    r.set(true, c.lang, c.mode);
    r.desk.setText("");
    r.type(c.keys);
    EXPECT_FALSE(r.tap(c.endKey));
    const std::string end = c.endKey == vk::kSpace ? " " : c.endKey == '5' ? "5" : "";
    EXPECT_EQ(screen(), c.word + end) << c.lang << " " << c.keys << " " << cps(screen());
  }
  // An empty word calls nothing.
  r.mobileCalls = 0;
  r.tap(vk::kSpace);
  EXPECT_EQ(r.mobileCalls, 0);
}

TEST_F(KeyHandler, TheStripShowsTheWordAndADigitOrEscEndsIt) {
  app::storeEngine("mobile");
  r.set(true, "hi", "auto");
  const std::string namak = "नमक", naam = "नाम";
  r.stripCands = [&](const typing::stripWord&) { return std::vector<std::string>{namak, naam}; };
  auto learntKeys = [&] {
    std::vector<std::pair<std::u32string, std::string>> out;
    for (const auto& k : r.learnt) out.emplace_back(k.keys, k.word);
    return out;
  };
  using learnt = std::vector<std::pair<std::u32string, std::string>>;

  r.type("na");
  ASSERT_EQ(r.stripShows.size(), 2u);
  EXPECT_EQ(r.stripShows[0].keys, U"n");
  EXPECT_EQ(r.stripShows[1].keys, U"na");
  EXPECT_EQ(r.stripShows[1].lang, "hi");
  EXPECT_NE(r.stripShows[0].word, 0u);
  EXPECT_EQ(r.stripShows[0].word, r.stripShows[1].word);  // one word, one number
  // A digit puts the shown candidate in the word's place and goes no further; the pick is learnt
  // at the next key.
  EXPECT_TRUE(r.tap('2'));
  EXPECT_EQ(screen(), naam);
  EXPECT_GE(r.stripHides, 1);
  EXPECT_TRUE(r.learnt.empty());
  r.tap(vk::kSpace);
  EXPECT_EQ(learntKeys(), (learnt{{U"na", naam}}));
  EXPECT_EQ(screen(), naam + " ");

  // The next word has a number of its own; Esc keeps the engine's text and is learnt as kept.
  r.type("ma");
  EXPECT_GT(r.stripShows.back().word, r.stripShows[1].word);
  const std::string engineText = engines::compile(U"ma", "hi", app::currentEngine());
  EXPECT_TRUE(r.tap(vk::kEscape));
  EXPECT_EQ(screen(), naam + " " + engineText);
  r.tap(vk::kSpace);  // the word ended with Esc: nothing to replace any more
  EXPECT_EQ(screen(), naam + " " + engineText + " ");
  EXPECT_EQ(learntKeys(), (learnt{{U"na", naam}, {U"ma", engineText}}));

  // No such candidate, Shift held, or nothing published for this word: the digit ends the word
  // as it always did (the dictionary's word, then the digit).
  const std::string best = engines::compile(U"naa", "hi", app::currentEngine());
  for (int variant = 0; variant < 3; ++variant) {
    r.desk.setText("");
    r.stripShows.clear();
    if (variant == 2) r.stripCands = nullptr;
    r.type("na");
    if (variant == 1) r.keyDown(vk::kLshift);
    EXPECT_FALSE(r.tap(variant == 0 ? '5' : '1')) << variant;
    if (variant == 1) r.keyUp(vk::kLshift);
    EXPECT_EQ(screen(), best + (variant == 0 ? "5" : variant == 1 ? "!" : "1")) << variant;
    r.stripCands = [&](const typing::stripWord&) { return std::vector<std::string>{namak, naam}; };
  }
  // Esc with no strip on screen ends the word as before and reaches the application.
  r.stripCands = nullptr;
  r.desk.setText("");
  r.type("na");
  EXPECT_FALSE(r.tap(vk::kEscape));
  EXPECT_EQ(screen(), best);

  // Other engines and password fields never ask for the strip, and nothing there is learnt.
  r.stripShows.clear();
  app::storeEngine("phonetic");
  r.type("na ");
  EXPECT_TRUE(r.stripShows.empty());
  r.learnt.clear();  // the word before, kept
  app::storeEngine("mobile");
  r.desk.passwords[{1, 10}] = true;
  r.type("na ka ");
  EXPECT_TRUE(r.stripShows.empty());
  EXPECT_TRUE(r.learnt.empty());
}

TEST_F(KeyHandler, ABackspaceRightAfterAReplacementUndoesItOnce) {
  app::storeEngine("mobile");
  r.set(true, "hi", "auto");
  const std::string engineText = engines::compile(U"na", "hi", app::currentEngine());
  const std::string best = engines::compile(U"naa", "hi", app::currentEngine());

  r.type("na ");
  ASSERT_EQ(screen(), best + " ");
  EXPECT_TRUE(r.tap(vk::kBack));
  EXPECT_EQ(screen(), engineText);  // the space and the replacement gone, the engine's text back
  r.tap(vk::kSpace);                // not replaced again
  EXPECT_EQ(screen(), engineText + " ");
  EXPECT_FALSE(r.tap(vk::kBack));  // once: this Backspace is the application's
  EXPECT_EQ(screen(), engineText);
  r.type(" ka");
  EXPECT_TRUE(r.learnt.empty());  // an undone word is not learnt

  // A replacement not undone is learnt at the next key; a Shift on the way changes nothing.
  r.desk.setText("");
  r.type("na ");
  r.keyDown(vk::kLshift);
  r.keyUp(vk::kLshift);
  EXPECT_TRUE(r.learnt.empty());
  r.type("k");
  ASSERT_EQ(r.learnt.size(), 1u);
  EXPECT_EQ(r.learnt[0].keys, U"na");
  EXPECT_EQ(r.learnt[0].word, best);

  // A click, or a word ended by Enter: the Backspace is the application's.
  r.learnt.clear();
  r.desk.setText("");
  r.type("na ");
  r.click(99);
  EXPECT_FALSE(r.tap(vk::kBack));
  r.desk.setText("");
  r.type("na");
  r.tap(vk::kEnter);
  EXPECT_FALSE(r.tap(vk::kBack));
  EXPECT_EQ(screen(), best);

  // After a pick from the strip, the Backspace brings back the engine's text too,
  r.desk.setText("");
  r.stripCands = [](const typing::stripWord&) { return std::vector<std::string>{"नमक"}; };
  r.type("na");
  EXPECT_TRUE(r.tap('1'));
  EXPECT_EQ(screen(), "नमक");
  EXPECT_TRUE(r.tap(vk::kBack));
  EXPECT_EQ(screen(), engineText);
  // and the word is the current one again: typing on retypes it.
  r.type("m");
  EXPECT_EQ(screen(), engines::compile(U"nam", "hi", app::currentEngine()));
}

TEST_F(KeyHandler, KeyUpsGoWhereTheirKeyDownsWent) {
  // Consumed key-downs take their key-ups along; passed ones leave them to the application.
  EXPECT_TRUE(r.keyDown('K'));
  EXPECT_TRUE(r.keyDown('K'));  // auto-repeat
  EXPECT_TRUE(r.keyUp('K'));
  EXPECT_FALSE(r.keyUp('K'));  // a stray key-up passes
  EXPECT_TRUE(r.keyDown(vk::kBack));
  EXPECT_TRUE(r.keyUp(vk::kBack));
  EXPECT_FALSE(r.keyDown(vk::kSpace));
  EXPECT_FALSE(r.keyUp(vk::kSpace));

  // A key held through a shortcut: its first key-down reached the application with Ctrl, later
  // repeats were typed. The application must still see the key go up.
  r.keyDown(vk::kLcontrol);
  EXPECT_FALSE(r.keyDown('K'));
  r.keyUp(vk::kLcontrol);
  EXPECT_TRUE(r.keyDown('K'));
  EXPECT_FALSE(r.keyUp('K'));

  // The other way round: typed first, then passed while Ctrl is held.
  EXPECT_TRUE(r.keyDown('K'));
  r.keyDown(vk::kLcontrol);
  EXPECT_FALSE(r.keyDown('K'));
  EXPECT_FALSE(r.keyUp('K'));
  r.keyUp(vk::kLcontrol);

  // Messages that are not key events pass.
  EXPECT_FALSE(typing::handleKey(r.kh, 'K', 0x102));
}

// A modifier that goes down between the handler's check and the typing: the injectors refuse, the
// word is forgotten; a letter reaches the application as a plain key, a Backspace is kept from it,
// and either way its key-up goes where its key-down went.
TEST_F(KeyHandler, RefusedTypingForgetsTheWord) {
  r.desk.setText("");
  r.tap('K');
  r.desk.ctrlDownFromQuery(2);  // the handler's own check still sees it up, the injector's does not
  EXPECT_FALSE(r.hookDown('I'));
  EXPECT_EQ(screen(), "ಕ");
  EXPECT_FALSE(r.keyUp('I'));
  r.desk.ctrlDownFromQuery(0);
  r.desk.setKey(vk::kLcontrol, false);
  EXPECT_TRUE(r.tap('I'));
  EXPECT_EQ(screen(), "ಕಇ");  // a new word

  r.desk.ctrlDownFromQuery(2);
  EXPECT_TRUE(r.hookDown(vk::kBack));
  EXPECT_EQ(screen(), "ಕಇ");
  EXPECT_TRUE(r.keyUp(vk::kBack));
  r.desk.ctrlDownFromQuery(0);
  r.desk.setKey(vk::kLcontrol, false);
  EXPECT_FALSE(r.tap(vk::kBack));  // the word is gone: the application deletes
  EXPECT_EQ(screen(), "ಕ");
}

// The record of a key-down, taken through the three steps handleKey runs, beside what the
// application then shows and whether the key was dropped.
TEST_F(KeyHandler, TheRecordSaysWhatAKeyComesTo) {
  using typing::typeBy;
  using typing::wordNext;
  struct Case {
    const char* what;
    std::function<void(fake::rig&)> before;
    int key;
    std::optional<typing::textEdit> edit;
    wordNext word;
    std::u32string keys;
    std::string shown;
    bool applied, consumed;
    std::string screen;
  } cases[] = {
      {"a letter retypes only what differs", [](fake::rig& x) { x.type("k"); }, 'I',
       typing::textEdit{0, u"\u0CBF", typeBy::kUnicode, 1}, wordNext::kSet, U"ki", "ಕಿ", true, true, "ಕಿ"},
      {"a letter that rewrites what came before",
       [](fake::rig& x) {
         x.type("k");
         x.keyDown(vk::kLshift);
       },
       'F', typing::textEdit{1, u"ರ್ಕ", typeBy::kUnicode, 1}, wordNext::kSet, U"kF", "ರ್ಕ", true, true, "ರ್ಕ"},
      {"a target typed with key strokes",
       [](fake::rig& x) {
         x.rules[1] = {true, false, true};
         x.type("k");
       },
       'I', typing::textEdit{0, u"\u0CBF", typeBy::kKeys, 1}, wordNext::kSet, U"ki", "ಕಿ", true, true, "ಕಿ"},
      {"a known target typed with Unicode events",
       [](fake::rig& x) {
         x.rules[1] = {true, false, false};
         x.type("k");
       },
       'I', typing::textEdit{0, u"\u0CBF", typeBy::kUnicode, 1}, wordNext::kSet, U"ki", "ಕಿ", true, true, "ಕಿ"},
      {"Backspace inside a word", [](fake::rig& x) { x.type("ki"); }, vk::kBack,
       typing::textEdit{1, u"", typeBy::kUnicode, 1}, wordNext::kSet, U"k", "ಕ", true, true, "ಕ"},
      {"Backspace over the last key", [](fake::rig& x) { x.type("k"); }, vk::kBack,
       typing::textEdit{1, u"", typeBy::kUnicode, 1}, wordNext::kSet, U"", "", true, true, ""},
      {"a space ends the word and passes", [](fake::rig& x) { x.type("k"); }, vk::kSpace, std::nullopt,
       wordNext::kReset, U"", "", true, false, "ಕ "},
      {"Shift keeps the word", [](fake::rig& x) { x.type("k"); }, vk::kLshift, std::nullopt, wordNext::kKeep,
       U"", "", true, false, "ಕ"},
      {"a shortcut passes and forgets the word",
       [](fake::rig& x) {
         x.type("k");
         x.desk.setKey(vk::kLcontrol, true);
       },
       'C', std::nullopt, wordNext::kReset, U"", "", true, false, "ಕ"},
      {"refused typing forgets the word and passes the letter",
       [](fake::rig& x) {
         x.type("k");
         x.desk.ctrlDownFromQuery(2);
       },
       'I', typing::textEdit{0, u"\u0CBF", typeBy::kUnicode, 1}, wordNext::kSet, U"ki", "ಕಿ", false, false,
       "ಕ"},
      {"refused typing keeps a Backspace from the application",
       [](fake::rig& x) {
         x.type("ki");
         x.desk.ctrlDownFromQuery(2);
       },
       vk::kBack, typing::textEdit{1, u"", typeBy::kUnicode, 1}, wordNext::kSet, U"k", "ಕ", false, true, "ಕಿ"},
      {"a click forgets the word before the letter", [](fake::rig& x) { x.type("k"), x.click(1); }, 'I',
       typing::textEdit{0, u"\u0C87", typeBy::kUnicode, 1}, wordNext::kSet, U"i", "ಇ", true, true, "ಕಇ"},
      {"mobile typing puts the dictionary's word in place",
       [](fake::rig& x) {
         app::storeEngine("mobile");
         x.set(true, "hi", "");
         x.type("na");
       },
       vk::kSpace, typing::textEdit{0, u"\u093E", typeBy::kUnicode, 1}, wordNext::kReset, U"", "", true,
       false, "ना "},
  };
  for (const Case& c : cases) {
    fake::rig x;
    x.desk.titles[1] = "Untitled - Notes";
    x.desk.focus[1] = 10;
    x.set(true, "kn", "auto");
    app::clearEngine();
    c.before(x);
    typing::keyActions a;
    bool applied = false, consumed = false;
    {
      std::lock_guard<std::mutex> lock(x.kh.keyLock);
      a = typing::decideKeyDown(x.kh, std::uint32_t(c.key));
      applied = typing::applyActions(x.desk, a);
      consumed = typing::commitKeyDown(x.kh, typing::keyActions(a), applied);
    }
    x.afterDown(c.key, consumed);
    EXPECT_EQ(a.edit.has_value(), c.edit.has_value()) << c.what;
    if (a.edit && c.edit) {
      EXPECT_EQ(a.edit->erase, c.edit->erase) << c.what;
      EXPECT_EQ(fake::desktop::utf8(a.edit->insert), fake::desktop::utf8(c.edit->insert)) << c.what;
      EXPECT_EQ(a.edit->by, c.edit->by) << c.what;
      EXPECT_EQ(a.edit->target, c.edit->target) << c.what;
    }
    EXPECT_EQ(a.word, c.word) << c.what;
    EXPECT_TRUE(a.keys == c.keys) << c.what;
    EXPECT_EQ(a.shown, c.shown) << c.what;
    EXPECT_FALSE(a.toggleTyping) << c.what;
    EXPECT_EQ(applied, c.applied) << c.what;
    EXPECT_EQ(consumed, c.consumed) << c.what;
    EXPECT_EQ(x.desk.text(), c.screen) << c.what << " " << cps(x.desk.text());
    // The word takes the record's state when the typing went in; refused typing leaves none.
    // Shift keeps the word typed before it.
    const bool kept = c.word == wordNext::kKeep;
    const std::u32string wantKeys = !applied ? std::u32string() : kept ? std::u32string(U"k") : c.keys;
    const std::string wantShown = !applied ? std::string() : kept ? std::string("ಕ") : c.shown;
    EXPECT_TRUE(x.kh.wordKeys == wantKeys) << c.what;
    EXPECT_EQ(x.kh.wordShown, wantShown) << c.what;
  }
}

TEST_F(KeyHandler, HookSetGivesTheHandlerItsStateAndForgetsTheWord) {
  typing::connectKeys(&r.kh);
  typing::connectState({.keyHandler = [this](bool on, std::string_view lang, std::string_view mode) {
    return typing::hookSetKeys(r.kh, on, lang, mode);
  }});
  r.desk.setText("");
  EXPECT_TRUE(typing::handleKey('K', typing::kWmKeyDown));
  typing::handleKey('K', typing::kWmKeyUp);
  typing::hookSet(true, "hi", "");
  EXPECT_EQ(r.kh.hookLang, "hi");
  EXPECT_EQ(r.kh.hookMode, "auto");
  EXPECT_TRUE(r.kh.wordKeys.empty());
  EXPECT_TRUE(r.tap('K'));
  EXPECT_EQ(screen(),
            "ಕ" + engines::compile(U"k", "hi", app::currentEngine()));  // a new word in the new language
  typing::hookSet(false, "", "legacy");
  EXPECT_FALSE(r.kh.hookOn);
  EXPECT_EQ(r.kh.hookLang, "hi");
  EXPECT_EQ(r.kh.hookMode, "legacy");
  typing::connectState({});
  typing::connectKeys(nullptr);
  EXPECT_FALSE(typing::handleKey('K', typing::kWmKeyDown));  // nothing connected: everything passes
}

// Random sessions against the model: after every key the control shows exactly the engine's text
// of the keys typed since the word began, in the output form wanted, and every key-up goes where
// its key-down went.
TEST_F(KeyHandler, RandomSessionsKeepTheScreenAndTheBufferInStep) {
  std::size_t actions = 0;
  for (std::uint32_t seed = 1; seed <= 120; ++seed) {
    fake::rig rr;
    fake::modelWindows(rr);
    fake::model m(rr);
    ASSERT_EQ(m.stateChange(true, "kn", "auto"), "");
    app::storeEngine("classic");
    app::autoOldKn.exchange(0);
    app::autoOldDev.exchange(0);
    std::mt19937 rng(seed);
    for (int i = 0; i < 2500; ++i) {
      const std::uint8_t op = std::uint8_t(rng()), arg = std::uint8_t(rng());
      const std::string err = fake::drive(m, op, arg);
      ++actions;
      ASSERT_EQ(err, "") << "seed " << seed << " action " << i << " lang " << m.lang << " mode " << m.mode
                         << " engine " << app::currentEngine();
    }
  }
  EXPECT_EQ(actions, 120u * 2500u);
}

// The handler on the hook thread while the state changes, text comes from the voice page and the
// caret watcher flips the verdict: clean under ThreadSanitizer, and the word stays coherent.
TEST_F(KeyHandler, ConcurrentStateChangesAndVoiceText) {
  r.target = 1;
  std::atomic<bool> stop{false};
  std::thread state([&] {
    for (int i = 0; !stop; ++i) {
      std::lock_guard<std::mutex> lock(app::stateLock);
      typing::hookSetKeys(r.kh, true, i % 2 ? "kn" : "hi", i % 3 ? "auto" : "legacy");
    }
  });
  std::thread voice([&] {
    while (!stop) typing::typeIntoTarget(r.kh, "ನಮಸ್ಕಾರ");
  });
  std::thread caret([&] {
    for (int i = 0; !stop; ++i) app::autoOldKn.exchange(i & 1);
  });
  int consumed = 0;
  for (int i = 0; i < 3000; ++i) {
    const int k = "KANIMLRT"[i % 8];
    if (r.hookDown(k)) ++consumed;
    r.keyUp(k);
    if (i % 7 == 6) r.hookDown(vk::kSpace), r.keyUp(vk::kSpace);
  }
  stop = true;
  state.join();
  voice.join();
  caret.join();
  EXPECT_GT(consumed, 0);
  std::lock_guard<std::mutex> lock(r.kh.keyLock);
  EXPECT_TRUE(r.kh.swallowedUps.empty());
  EXPECT_EQ(r.kh.wordShown.empty(), r.kh.wordKeys.empty());
}

}  // namespace
