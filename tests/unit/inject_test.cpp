#include <gtest/gtest.h>

#include <functional>

#include "state/state.h"
#include "base/u16.h"
#include "engines/engines.h"
#include "fake_desktop.h"
#include "legacy/kannada.h"
#include "test_util.h"
#include "typing/inject.h"

namespace {

using typing::input;
namespace vk = typing::vk;

// Events as a line a reader can check by eye: "bs" a Backspace press, "u0CBE" a Unicode unit
// down and up, "k65" a key stroke, "+16" / "-16" a key held or let go on its own.
std::string show(const std::vector<input>& events) {
  std::string out;
  char buf[32];
  for (std::size_t i = 0; i < events.size(); ++i) {
    const input& e = events[i];
    const bool pair = i + 1 < events.size() && events[i + 1].vk == e.vk && events[i + 1].scan == e.scan &&
                      !(e.flags & typing::kKeyUpFlag) && (events[i + 1].flags & typing::kKeyUpFlag);
    if (pair && (e.flags & typing::kUnicodeFlag)) {
      std::snprintf(buf, sizeof buf, "u%04X", unsigned(e.scan));
    } else if (pair && e.vk == vk::kBack) {
      std::snprintf(buf, sizeof buf, "bs");
    } else if (pair) {
      std::snprintf(buf, sizeof buf, "k%u", unsigned(e.vk));
    } else {
      std::snprintf(buf, sizeof buf, "%c%u", (e.flags & typing::kKeyUpFlag) ? '-' : '+', unsigned(e.vk));
    }
    if (pair) ++i;
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

// Every event the program sends is a keyboard record with the tag and no time of its own.
void expectWellFormed(const std::vector<input>& events, const std::string& what) {
  for (const input& e : events) {
    EXPECT_EQ(e.typ, 1u) << what;
    EXPECT_EQ(e.time, 0u) << what;
    EXPECT_EQ(e.extra, typing::kInjectionTag) << what;
    EXPECT_TRUE(e.flags == 0 || e.flags == 2 || e.flags == 4 || e.flags == 6) << what;
    if (e.flags & typing::kUnicodeFlag)
      EXPECT_EQ(e.vk, 0) << what;
    else
      EXPECT_EQ(e.scan, 0) << what;
  }
}

typing::keysContext usKeys(bool caps = false, bool left = false, bool right = false) {
  static const auto us = fake::usLayout();
  typing::keysContext c;
  c.capsLock = caps;
  c.leftShift = left;
  c.rightShift = right;
  c.vkScan = [](char16_t ch) {
    auto it = us.find(ch);
    return it == us.end() ? std::int16_t(-1) : it->second;
  };
  return c;
}

TEST(Inject, UnicodeEventsTypeTheDifference) {
  // clang-format off
  struct Case { const char* oldText; const char* newText; const char* events; } cases[] = {
      {"ಕ", "ಕಾ", "u0CBE"},
      {"ಕಿ", "ಕೀ", "bs u0CC0"},
      {"abc", "", "bs bs bs"},
      {"ಕನ್ನಡ", "ಕನ್ನಡ", ""},
      {"", "ab", "u0061 u0062"},
      {"a", "a😀", "uD83D uDE00"},   // outside the BMP: one pair per surrogate
      {"a😀", "a", "bs bs"},          // and one Backspace per UTF-16 unit
      {"x😀", "x😁", "bs uDE01"},     // the shared high surrogate stays
  };
  // clang-format on
  for (const auto& c : cases) {
    const auto events = typing::applyEvents(c.oldText, c.newText);
    EXPECT_EQ(show(events), c.events) << c.oldText << " -> " << c.newText;
    expectWellFormed(events, c.newText);
  }
}

TEST(Inject, KeyStrokesAltCodesAndUnicodeByCharacter) {
  typing::keysContext altGrAt = usKeys();
  altGrAt.vkScan = [](char16_t ch) { return ch == '@' ? std::int16_t(0x600 | 'Q') : usKeys().vkScan(ch); };
  // clang-format off
  struct Case { const char* what; const char* oldText; const char* newText; typing::keysContext ctx; const char* events; } cases[] = {
      {"letter", "", "a", usKeys(), "k65"},
      {"capital", "", "A", usKeys(), "+16 k65 -16"},
      {"capital under Caps Lock", "", "A", usKeys(true), "k65"},
      {"small under Caps Lock", "", "a", usKeys(true), "+16 k65 -16"},
      {"Caps Lock leaves symbols alone", "", "!1", usKeys(true), "+16 k49 -16 k49"},
      {"é has no key: Alt 0233", "", "é", usKeys(), "+18 k96 k98 k99 k99 -18"},
      {"‘ is byte 145", "", "‘", usKeys(), "+18 k96 k97 k100 k101 -18"},
      {"€ is byte 128", "", "€", usKeys(), "+18 k96 k97 k98 k104 -18"},
      {"@ needs AltGr: Alt 0064", "", "@", altGrAt, "+18 k96 k96 k102 k100 -18"},
      {"no byte: Unicode", "", "ಕ", usKeys(), "u0C95"},
      {"outside the BMP: Unicode pairs", "", "😀", usKeys(), "uD83D uDE00"},
      {"a control character: Unicode", "", "\x01", usKeys(), "u0001"},
      {"one Backspace per code point", "a😀", "a", usKeys(), "bs"},
      {"held Shift keys let go and pressed again", "ab", "ac", usKeys(false, true, true),
       "-160 -161 bs k67 +160 +161"},
      {"equal texts with Shift held: nothing", "ab", "ab", usKeys(false, true, false), ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    const auto events = typing::applyKeysEvents(c.oldText, c.newText, c.ctx);
    EXPECT_EQ(show(events), c.events) << c.what;
    expectWellFormed(events, c.what);
  }
}

TEST(Inject, Windows1252HasItsTwentySevenCharacters) {
  // Cross-checked against the fake application's own decoding table.
  int mapped = 0;
  for (int b = 0x80; b <= 0x9F; ++b) {
    const char16_t c = fake::ansiChar(b);
    if (c == b) {
      EXPECT_EQ(typing::cp1252Byte(c), -1) << b;  // the five unused bytes
      continue;
    }
    ++mapped;
    EXPECT_EQ(typing::cp1252Byte(c), b) << b;
  }
  EXPECT_EQ(mapped, 27);
  for (char32_t c : {U'a', U'é', U'\u0081', U'ಕ', char32_t(0)})
    EXPECT_EQ(typing::cp1252Byte(c), -1) << unsigned(c);
}

// What the key strokes type in an application: every character of Windows-1252 comes out as it
// went in, whatever Caps Lock and the user's Shift keys are doing.
TEST(Inject, KeyStrokesTypeEveryAnsiCharacterInTheApplication) {
  std::string all;
  for (char32_t c = 32; c <= 255; ++c)
    if (c != 127 && (c < 128 || c >= 160)) text::appendUtf8(all, c);
  for (int b = 0x80; b <= 0x9F; ++b)
    if (fake::ansiChar(b) != b) text::appendUtf8(all, fake::ansiChar(b));
  all += "ಕ😀";
  struct Case {
    bool caps, left, right;
  } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
  for (const Case& c : cases) {
    fake::desktop d;
    d.caps = c.caps;
    d.setKey(vk::kLshift, c.left);
    d.setKey(vk::kRshift, c.right);
    d.codePointBackspace[1] = true;
    d.setText("x");
    ASSERT_TRUE(typing::applyKeys(d, "", all, 1));
    EXPECT_EQ(d.text(), "x" + all) << c.caps << c.left << c.right;
    EXPECT_EQ(d.shiftDown(), c.left || c.right);  // the user's keys are held again
    ASSERT_TRUE(typing::applyKeys(d, all, "", 1));
    EXPECT_EQ(d.text(), "x");
  }
}

TEST(Inject, ModifiersMakeBothInjectorsRefuse) {
  for (int mod : {vk::kLcontrol, vk::kLmenu, vk::kLwin, vk::kRwin}) {
    fake::desktop d;
    d.setKey(mod, true);
    EXPECT_FALSE(typing::apply(d, "", "ಕ")) << mod;
    EXPECT_FALSE(typing::applyKeys(d, "", "a", 1)) << mod;
    EXPECT_TRUE(d.batches.empty());
  }
  fake::desktop d;
  d.setKey(vk::kLshift, true);  // Shift is no modifier here
  EXPECT_TRUE(typing::apply(d, "", "ಕ"));
  EXPECT_TRUE(typing::apply(d, "ಕ", "ಕ"));
  EXPECT_TRUE(typing::applyKeys(d, "a", "a", 1));
  EXPECT_EQ(d.batches.size(), 1u);  // equal texts send nothing
}

// Each way of typing counts what it deletes as its Backspaces do: Unicode events a UTF-16 unit,
// key strokes a code point, so a shared first half of a surrogate pair stays only with Unicode.
TEST(Inject, EditsSplitTheTextsInTheUnitsOfTheirWayOfTyping) {
  using typing::typeBy;
  // clang-format off
  struct Case { const char* oldText; const char* newText; typeBy by; std::size_t erase; std::u16string insert; } cases[] = {
      {"ಕಿ", "ಕೀ", typeBy::kUnicode, 1, u"\u0CC0"},
      {"ಕಿ", "ಕೀ", typeBy::kKeys, 1, u"\u0CC0"},
      {"x😀", "x😁", typeBy::kUnicode, 1, u"\xDE01"},
      {"x😀", "x😁", typeBy::kKeys, 1, u"😁"},
      {"a😀", "", typeBy::kUnicode, 3, u""},
      {"a😀", "", typeBy::kKeys, 2, u""},
      {"", "", typeBy::kKeys, 0, u""},
  };
  // clang-format on
  for (const auto& c : cases) {
    const typing::textEdit e = typing::editBetween(c.oldText, c.newText, c.by, 7);
    EXPECT_EQ(e.erase, c.erase) << c.oldText << " -> " << c.newText << " " << int(c.by);
    EXPECT_TRUE(e.insert == c.insert) << c.oldText << " -> " << c.newText << " " << int(c.by);
    EXPECT_EQ(e.by, c.by);
    EXPECT_EQ(e.target, 7u);
  }
}

// Key strokes follow the layout of the edit's window, not the one in front now; equal texts send
// nothing but still answer for the modifiers.
TEST(Inject, AnEditGoesInTheWayItSays) {
  struct Case {
    typing::typeBy by;
    const char* events;
  } cases[] = {{typing::typeBy::kUnicode, "bs u0061"}, {typing::typeBy::kKeys, "bs k81"}};
  for (const Case& c : cases) {
    fake::desktop d;
    d.layouts[7]['a'] = 'Q';
    d.fg = 3;
    d.setText("b");
    ASSERT_TRUE(typing::apply(d, typing::editBetween("b", "a", c.by, 7)));
    ASSERT_EQ(d.batches.size(), 1u);
    EXPECT_EQ(show(d.batches[0]), c.events);
    EXPECT_TRUE(typing::apply(d, typing::editBetween("a", "a", c.by, 7)));
    EXPECT_EQ(d.batches.size(), 1u);
    d.setKey(vk::kLcontrol, true);
    EXPECT_FALSE(typing::apply(d, typing::editBetween("a", "a", c.by, 7)));
  }
}

TEST(Inject, FocusWindowAttachesToTheForegroundThreadOnlyWhenNeeded) {
  // clang-format off
  struct Case { typing::Window fg; std::uint32_t fgThread; std::vector<std::string> calls; } cases[] = {
      {5, 0, {}},                                                     // already in front
      {3, 77, {"attach 1000>77", "top 5", "foreground 5", "detach 1000>77"}},
      {3, 1000, {"top 5", "foreground 5"}},                           // our own thread
      {0, 0, {"top 5", "foreground 5"}},                              // nothing in front
  };
  // clang-format on
  for (const Case& c : cases) {
    fake::desktop d;
    d.fg = c.fg;
    d.threads[c.fg] = c.fgThread;
    typing::focusWindow(d, 5);
    EXPECT_EQ(d.calls, c.calls) << c.fg;
  }
}

class InjectTarget : public ::testing::Test {
 protected:
  fake::rig r;
  void SetUp() override {
    ASSERT_EQ(engines::initLayouts(), "");
    app::autoOldKn.exchange(0);
    app::autoOldDev.exchange(0);
    r.desk.fg = 1;
    r.target = 2;
    r.desk.focus[2] = 20;
    r.desk.threads[1] = 11;
  }
  void TearDown() override {
    app::autoOldKn.exchange(0);
    app::autoOldDev.exchange(0);
    std::lock_guard<std::mutex> lock(app::stateLock);
    app::state = app::sharedState{};
  }
  void state(const char* lang, const char* mode) {
    std::lock_guard<std::mutex> lock(app::stateLock);
    app::state.keysLang = lang;
    app::state.keysMode = mode;
  }
  std::string targetText() { return fake::desktop::utf8(r.desk.fields[{2, 20}].text); }
};

TEST_F(InjectTarget, FinishedTextGoesToTheLastTargetInItsForm) {
  struct Case {
    const char* lang;
    const char* mode;
    typing::targetRule rule;
    int oldKn, oldDev;
    const char* text;
    std::string want;
  } cases[] = {
      {"kn", "legacy", {}, 0, 0, "ನಮಸ್ಕಾರ", legacy::ToLegacyKn("ನಮಸ್ಕಾರ") + " "},
      {"kn", "unicode", {true, true, true}, 1, 0, "ನಮಸ್ಕಾರ", "ನಮಸ್ಕಾರ "},
      {"kn", "auto", {}, 1, 0, " ನಮಸ್ಕಾರ\n", legacy::ToLegacyKn("ನಮಸ್ಕಾರ") + " "},
      {"kn", "auto", {true, false, false}, 1, 0, "ನಮಸ್ಕಾರ", "ನಮಸ್ಕಾರ "},  // the rule wins over the caret
      {"kn", "auto", {true, true, true}, 0, 0, "ನಮಸ್ಕಾರ", legacy::ToLegacyKn("ನಮಸ್ಕಾರ") + " "},
      {"hi", "auto", {}, 0, 1, "नमस्ते", legacy::ToLegacyDev("नमस्ते") + " "},
      {"hi", "auto", {}, 1, 0, "नमस्ते", "नमस्ते "},
      {"ta", "legacy", {}, 1, 1, "வணக்கம்", "வணக்கம் "},
      {"fr", "auto", {true, false, true}, 0, 0, "ça va", "ça va "},  // key strokes and an Alt code
  };
  for (const auto& c : cases) {
    r.desk.fields.clear();
    r.desk.fg = 1;
    r.rules[2] = c.rule;
    app::autoOldKn.exchange(c.oldKn);
    app::autoOldDev.exchange(c.oldDev);
    state(c.lang, c.mode);
    EXPECT_TRUE(typing::typeIntoTarget(r.kh, c.text));
    EXPECT_EQ(targetText(), c.want) << c.lang << " " << c.mode << " " << cps(targetText());
    EXPECT_EQ(r.desk.fg, 2u);
  }
  // Brought to the front once per call, after attaching to the thread in front, then a pause.
  EXPECT_EQ(r.desk.calls.front(), "attach 1000>11");
  EXPECT_EQ(r.desk.slept, 80 * int(std::size(cases)));
}

TEST_F(InjectTarget, NothingToTypeOrNowhereToTypeIt) {
  state("kn", "unicode");
  EXPECT_FALSE(typing::typeIntoTarget(r.kh, " \t\n\u00A0\u3000"));
  r.target = 0;
  EXPECT_FALSE(typing::typeIntoTarget(r.kh, "ನಮಸ್ಕಾರ"));
  EXPECT_TRUE(r.desk.batches.empty());
  EXPECT_TRUE(r.desk.calls.empty());
}

TEST_F(InjectTarget, TheWordBeingTypedIsForgotten) {
  state("kn", "unicode");
  r.set(true, "kn", "unicode");
  r.target = 1;
  r.desk.focus[1] = 10;
  r.type("k");
  EXPECT_TRUE(typing::typeIntoTarget(r.kh, "ನಮಸ್ಕಾರ"));
  EXPECT_EQ(r.desk.slept, 0);  // already in front
  r.type("i");                 // a new word after the inserted text, not a rewrite of "ಕ"
  EXPECT_EQ(r.desk.text(), "ಕನಮಸ್ಕಾರ ಇ");
}

// The answer is "typed" only when the whole text went into the target; otherwise the pages say it
// was not typed. Whatever the answer, the text already in the target stays as it was.
TEST_F(InjectTarget, TrueOnlyWhenTheWholeTextWentIn) {
  // clang-format off
  struct Case { const char* what; std::function<void(fake::rig&)> setUp; bool typed; } cases[] = {
      {"in front and plain", [](fake::rig&) {}, true},
      {"a held modifier", [](fake::rig& x) { x.desk.setKey(vk::kLcontrol, true); }, false},
      {"the window was closed", [](fake::rig& x) { x.desk.closed[2] = true; }, false},
      {"minimised", [](fake::rig& x) { x.desk.minimisedWindows[2] = true; }, false},
      {"did not come to the front", [](fake::rig& x) { x.desk.refuseForeground = true; }, false},
      {"the system took half the batch", [](fake::rig& x) { x.desk.takeNext = 5; }, false},
      {"the system took none", [](fake::rig& x) { x.desk.takeNext = 0; }, false},
      {"a console", [](fake::rig& x) { x.desk.kinds[2].console = true; }, false},
      {"higher integrity", [](fake::rig& x) { x.desk.kinds[2].elevated = true; }, false},
      {"a password field", [](fake::rig& x) { x.desk.passwords[{2, 20}] = true; }, false},
      {"an excluded program", [](fake::rig& x) {
         x.desk.kinds[2].exeName = "mstsc.exe";
         x.excludedNames.insert("mstsc.exe");
       }, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    fake::rig x;
    x.desk.fg = 1;
    x.target = 2;
    x.desk.focus[2] = 20;
    state("kn", "unicode");
    x.desk.fields[{2, 20}].text = u"abc";
    x.desk.fields[{2, 20}].caret = 3;
    c.setUp(x);
    EXPECT_EQ(typing::typeIntoTarget(x.kh, "ನಮಸ್ಕಾರ"), c.typed) << c.what;
    const std::string now = fake::desktop::utf8(x.desk.fields[{2, 20}].text);
    if (c.typed)
      EXPECT_EQ(now, "abcನಮಸ್ಕಾರ ") << c.what;
    else
      EXPECT_EQ(now.substr(0, 3), "abc") << c.what;
  }
}

}  // namespace
