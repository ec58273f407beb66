// The tray's model: the menu rows, what each command calls, the tooltip, the notices and the
// embedded icon files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/catalog.h"
#include "assets/assets.h"
#include "ui/tray_menu.h"

namespace {

using ui::menuItem;
using ui::menuSnapshot;

// The ids with a check mark, submenus included.
std::set<int> checkedIds(const std::vector<menuItem>& items) {
  std::set<int> ids;
  // Each level returns its own set and the caller merges it, so a mark at any depth ends up in one
  // flat set. Using a set lets the expected ids be written in any order.
  for (const menuItem& it : items) {
    if (it.checked) ids.insert(it.id);
    for (int id : checkedIds(it.sub)) ids.insert(id);
  }
  return ids;
}

// Searches depth first and tests a row before its submenu. The pointer refers into the vector
// passed in, so the caller must keep that menu alive while using it; a null result means the id is
// absent.
const menuItem* findId(const std::vector<menuItem>& items, int id) {
  for (const menuItem& it : items) {
    if (it.id == id && !it.separator()) return &it;
    if (const menuItem* f = findId(it.sub, id)) return f;
  }
  return nullptr;
}

// Only the top level is compared here, as pairs of id and text. Other tests reach rows by
// position, such as menu[3] for the languages and menu[10] for the exclude row, so a moved or
// inserted row means changing those indices too.
TEST(TrayMenu, MainRowsInTheirOrder) {
  const std::vector<menuItem> menu = ui::trayMenu({});
  // id 0 with a text is a submenu, id 0 without one a separator.
  // clang-format off
  const std::vector<std::pair<int, std::string>> want = {
      {1, "Open QOLU"},
      {0, ""},
      {2, "Type in every app\tAlt+Shift+T"},
      {0, "Language"},
      {0, "Typing method"},
      {10, "Match the document automatically"},
      {8, "Always Unicode"},
      {9, "Always old Kannada fonts (ASCII)"},
      {5, "Show ON/OFF switch on screen"},
      {12, "Show word choices near the cursor"},
      {11, "Don't type in this program"},
      {0, ""},
      {3, "Start with Windows"},
      {6, "Typing ON automatically at start"},
      {7, "Put QOLU icon on Desktop"},
      {0, ""},
      {4, "Quit"},
  };
  // clang-format on
  std::vector<std::pair<int, std::string>> got;
  for (const menuItem& it : menu) got.push_back({it.id, it.text});
  EXPECT_EQ(got, want);
  // The two sides are equal only when a row has a submenu exactly if it is one of the two
  // headings. A heading without children fails, and so does an ordinary row or separator that has
  // some.
  for (const menuItem& it : menu)
    EXPECT_EQ(it.sub.empty(), it.text != "Language" && it.text != "Typing method") << it.text;
}

// The program name is added to the row's own text, so the number of rows is the same with and
// without it. That keeps the positions checked below valid in both states.
TEST(TrayMenu, ExcludeRowNamesTheLastProgramTypedInBelowTheSwitchAndTheStrip) {
  menuSnapshot s;
  s.lastExe = "wordpad.exe";
  std::vector<menuItem> menu = ui::trayMenu(s);
  ASSERT_EQ(menu.size(), ui::trayMenu({}).size()) << "the menu keeps its rows";
  EXPECT_EQ(menu[8].id, ui::kCmdSwitch);
  EXPECT_EQ(menu[9].id, ui::kCmdStrip);
  // Comparing whole items also checks that the row is unchecked and has no submenu while
  // lastExcluded still has its default.
  EXPECT_EQ(menu[10], (menuItem{ui::kCmdExclude, "Don't type in this program (wordpad.exe)", false, {}}));
  s.lastExcluded = true;
  EXPECT_TRUE(ui::trayMenu(s)[10].checked) << "an excluded program shows its check mark";
}

// One object is used for the whole test because it remembers what it has told. The order of the
// calls matters: the first request for a program and reason uses up that pair, and later ones get
// nullopt.
TEST(StepAsideNotices, OncePerProgramAndReasonForTheRun) {
  ui::stepAsideNotices n;
  const ui::notice admin{"QOLU by Vant Sila", "Typing is off in regedit.exe: it runs as administrator."};
  EXPECT_EQ(n.noticeFor(ui::kStepAsideElevated, "regedit.exe"), admin);
  EXPECT_EQ(n.noticeFor(ui::kStepAsideElevated, "REGEDIT.EXE"), std::nullopt)
      << "the same program in another case";
  EXPECT_EQ(
      n.noticeFor(ui::kStepAsideConsole, "cmd.exe"),
      (ui::notice{"QOLU by Vant Sila", "Typing is off in cmd.exe: it does not take typed script text."}));
  EXPECT_EQ(n.noticeFor(ui::kStepAsideConsole, "cmd.exe"), std::nullopt);
  // cmd.exe has already been reported as a console above, so a notice here shows that the memory
  // is keyed by program and reason together, not by program alone.
  EXPECT_NE(n.noticeFor(ui::kStepAsideElevated, "cmd.exe"), std::nullopt)
      << "another reason is told once too";
  // Reason 0 yields no notice even for a program that has not been mentioned before.
  EXPECT_EQ(n.noticeFor(0, "notepad.exe"), std::nullopt);
  // With an empty program name the sentence falls back to "this program" instead of leaving a gap
  // where the name would stand.
  EXPECT_EQ(n.noticeFor(ui::kStepAsideConsole, "")->text,
            "Typing is off in this program: it does not take typed script text.");
  // A reason number without a sentence gives an empty text, whatever the program.
  EXPECT_EQ(ui::stepAsideText(7, "x.exe"), "");
}

TEST(TrayMenu, SubmenusListTheCatalogueAndTheEngines) {
  const std::vector<menuItem> menu = ui::trayMenu({});
  const std::vector<menuItem>& langs = menu[3].sub;
  // The count is asserted before the loop because each position also indexes kLangOrder, and the
  // fixed index 10 below needs that many rows.
  ASSERT_EQ(langs.size(), 20u);
  for (std::size_t i = 0; i < langs.size(); ++i) {
    // A language's id is 100 plus its position in the catalogue order, so Nepali at index 10 is
    // 110 and the last of the 20 is 119. Reordering the catalogue changes the ids expected in the
    // other tests.
    EXPECT_EQ(langs[i].id, 100 + int(i));
    EXPECT_EQ(langs[i].text, catalog::langName(catalog::kLangOrder[i]));
  }
  EXPECT_EQ(langs.front().text, "Kannada · ಕನ್ನಡ");
  EXPECT_EQ(langs[10].text, "Nepali · नेपाली");
  EXPECT_EQ(langs.back().text, "Italian · Italiano");

  const std::vector<menuItem>& engines = menu[4].sub;
  const std::vector<std::pair<int, std::string>> want = {
      {200, "Phonetic (type as it sounds)"}, {201, "Classic layout"}, {202, "Mobile typing (like a phone)"}};
  std::vector<std::pair<int, std::string>> got;
  for (const menuItem& it : engines) got.push_back({it.id, it.text});
  EXPECT_EQ(got, want);
}

// The snapshots are filled by position. Those that stop after nine values leave the tenth, the
// strip setting, at its default of shown, which is why 12 appears in their sets and is missing
// only where a final false is given.
TEST(TrayMenu, CheckMarksFollowTheSnapshot) {
  struct Case {
    const char* name;
    menuSnapshot s;
    std::set<int> checked;
  } cases[] = {
      {"defaults", {}, {100, 201, 10, 12}},
      {"all on",
       {true, "ta", "unicode", "phonetic", true, true, true, "", false},
       {2, 103, 200, 8, 5, 3, 6, 12}},
      {"marathi legacy mobile, no strip",
       {false, "mr", "legacy", "mobile", false, false, false, "", false, false},
       {102, 202, 9}},
      {"no engine set counts as classic",
       {false, "it", "auto", "", false, false, false, "", false},
       {119, 201, 10, 12}},
      {"a language outside the catalogue checks none",
       {true, "xx", "auto", "classic", false, false, false, "", false},
       {2, 201, 10, 12}},
  };
  // The sets must match exactly, so a stray second mark among the languages, typing methods or
  // output modes fails as surely as a missing one.
  for (const Case& c : cases) EXPECT_EQ(checkedIds(ui::trayMenu(c.s)), c.checked) << c.name;
}

// Marathi, Hindi and Nepali share one wording, and the other languages tried get the Kannada one,
// even those with no old fonts of their own. This agrees with command 9, which moves Tamil to
// Kannada when it turns on legacy output.
TEST(TrayMenu, LegacyItemNamesTheFontsOfTheLanguage) {
  const char* dev = "Always old Marathi / Hindi fonts (ASCII)";
  const char* kn = "Always old Kannada fonts (ASCII)";
  struct Case {
    const char* lang;
    const char* text;
  } cases[] = {{"mr", dev}, {"hi", dev}, {"ne", dev}, {"kn", kn}, {"ta", kn}, {"ru", kn}, {"fr", kn}};
  for (const Case& c : cases) {
    menuSnapshot s;
    s.lang = c.lang;
    // The menu is held in a variable because findId returns a pointer into it; searching a
    // temporary would leave that pointer dangling.
    const std::vector<menuItem> menu = ui::trayMenu(s);
    const menuItem* item = findId(menu, 9);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text, c.text) << c.lang;
  }
}

// Records every call the commands make, one line each.
struct fakeTray {
  // The order of the lines is part of what the tests compare, for example that the window is
  // closed before the program quits.
  std::vector<std::string> calls;
  // The answer makeShortcuts gives. With false the command must not go on to announce an icon.
  bool shortcutMade = true;
  ui::keysResult keysNow{true, "kn"};  // what setKeysMode answers

  // An unset optional is written as "-", so a setting the command leaves alone can be told apart
  // from one it switches off.
  static std::string flag(std::optional<bool> b) { return b ? (*b ? "true" : "false") : "-"; }

  // The lambdas capture this object by pointer, so it must outlive the links and stay where it is
  // while they are in use.
  ui::trayLinks links() {
    ui::trayLinks l;
    l.setKeysMode = [this](std::optional<bool> on, std::string lang, std::string mode) {
      // The quotes make an empty argument visible: choosing a language records '' for the mode,
      // and choosing a mode records '' for the language unless legacy output needs another one.
      calls.push_back("setKeysMode " + flag(on) + " '" + lang + "' '" + mode + "'");
      return keysNow;
    };
    l.setEngine = [this](std::string e) { calls.push_back("setEngine " + e); };
    // The three optionals travel in one call, and a toggle sets just its own. Command 5 on a
    // snapshot with the switch off is recorded as "true - -".
    l.setOpts = [this](std::optional<bool> sw, std::optional<bool> autoOn, std::optional<bool> login) {
      calls.push_back("setOpts " + flag(sw) + " " + flag(autoOn) + " " + flag(login));
    };
    l.setShowStrip = [this](bool show) { calls.push_back("setShowStrip " + flag(show)); };
    l.makeShortcuts = [this] {
      calls.push_back("makeShortcuts");
      return shortcutMade;
    };
    l.notify = [this](const std::string& t, const std::string& x) {
      calls.push_back("notify " + t + " / " + x);
    };
    l.setExcluded = [this](std::string exe, bool excluded) {
      calls.push_back("setExcluded " + exe + " " + flag(excluded));
    };
    l.showWindow = [this] { calls.push_back("showWindow"); };
    l.closeAppWindow = [this] { calls.push_back("closeAppWindow"); };
    l.quitApp = [this] { calls.push_back("quitApp"); };
    return l;
  }
};

// Toggles take their new value from the snapshot, not from a query through the links. Command 2
// therefore sends true for a snapshot with typing off and false for one with typing on.
TEST(TrayCommand, EachIdMakesItsCall) {
  const menuSnapshot off{false, "kn", "auto", "classic", false, false, false, "", false};
  const menuSnapshot on{true, "hi", "unicode", "phonetic", true, true, true, "", false};
  const menuSnapshot tamil{true, "ta", "auto", "classic", false, false, false, "", false};
  const menuSnapshot typedIn{true, "kn", "auto", "classic", false, false, false, "notepad.exe", false};
  const menuSnapshot excluded{true, "kn", "auto", "classic", false, false, false, "game.exe", true};
  const menuSnapshot stripOff{true, "kn", "auto", "classic", false, false, false, "", false, false};
  struct Case {
    int id;
    // This is a reference, so the snapshots must be named objects that live as long as the table,
    // as the ones above do.
    const menuSnapshot& s;
    bool shortcutMade;
    std::vector<std::string> calls;
  } cases[] = {
      {1, off, true, {"showWindow"}},
      {2, off, true, {"setKeysMode true '' ''"}},
      {2, on, true, {"setKeysMode false '' ''"}},
      {100, off, true, {"setKeysMode - 'kn' ''"}},
      {110, on, true, {"setKeysMode - 'ne' ''"}},
      {119, on, true, {"setKeysMode - 'it' ''"}},
      {200, off, true, {"setEngine phonetic"}},
      {201, on, true, {"setEngine classic"}},
      {202, off, true, {"setEngine mobile"}},
      {10, on, true, {"setKeysMode - '' 'auto'"}},
      {8, off, true, {"setKeysMode - '' 'unicode'"}},
      // Legacy output: Tamil has none of its own, so Kannada; Hindi keeps its language.
      {9, tamil, true, {"setKeysMode - 'kn' 'legacy'"}},
      {9, off, true, {"setKeysMode - 'kn' 'legacy'"}},
      {9, on, true, {"setKeysMode - '' 'legacy'"}},
      {5, off, true, {"setOpts true - -"}},
      {5, on, true, {"setOpts false - -"}},
      {3, off, true, {"setOpts - - true"}},
      {3, on, true, {"setOpts - - false"}},
      {6, off, true, {"setOpts - true -"}},
      {6, on, true, {"setOpts - false -"}},
      {7, off, true, {"makeShortcuts", "notify Icon added to Desktop / QOLU by Vant Sila"}},
      {7, off, false, {"makeShortcuts"}},
      {4, on, true, {"closeAppWindow", "quitApp"}},
      {11, typedIn, true, {"setExcluded notepad.exe true"}},
      {11, excluded, true, {"setExcluded game.exe false"}},
      {12, on, true, {"setShowStrip false"}},
      {12, stripOff, true, {"setShowStrip true"}},
      {11,
       on,
       true,
       {"notify QOLU by Vant Sila / Type in the program first, then choose this to have QOLU leave its keys "
        "alone."}},
      // A dismissed menu and ids the menu does not have.
      {0, on, true, {}},
      {13, on, true, {}},
      {99, on, true, {}},
      {120, on, true, {}},
      {203, on, true, {}},
      {-1, on, true, {}},
  };
  for (const Case& c : cases) {
    // A new fake for each case keeps the calls of one command out of the next comparison.
    fakeTray fake;
    fake.shortcutMade = c.shortcutMade;
    ui::trayCommand(c.id, c.s, fake.links());
    EXPECT_EQ(fake.calls, c.calls) << "id " << c.id;
  }
}

TEST(TrayCommand, EveryMenuItemHasACommandAndOnlyQuitStaysOnTheTrayThread) {
  std::vector<int> ids;
  // A lambda cannot refer to itself by name while its auto type is being deduced, so it receives
  // itself as the first argument and passes that on for each submenu.
  auto collect = [&](auto&& self, const std::vector<menuItem>& items) -> void {
    for (const menuItem& it : items) {
      // Separators and submenu headings both carry id 0 and have no command, so they are skipped;
      // the headings' children are still visited.
      if (it.id != 0) ids.push_back(it.id);
      self(self, it.sub);
    }
  };
  collect(collect, ui::trayMenu({}));
  // The total is 35. A new menu row must be counted here, and the loop below then demands that it
  // has a command.
  EXPECT_EQ(ids.size(), 12u + 20u + 3u);  // main items, languages, engines
  for (int id : ids) {
    EXPECT_TRUE(ui::isTrayCommand(id)) << id;
    fakeTray fake;
    // An empty snapshot is enough for every id to make a call: the exclude command has no program
    // to work on, yet it still answers with a notice.
    ui::trayCommand(id, {}, fake.links());
    EXPECT_FALSE(fake.calls.empty()) << id;
    EXPECT_EQ(ui::runsOnTrayThread(id), id == 4) << id;
  }
  // Links left empty are skipped rather than called.
  for (int id : ids) ui::trayCommand(id, {}, ui::trayLinks{});
}

// The notice is built from what setKeysMode returns, not from the requested target. A request for
// true answered with false gives the "off" text, and an answer of "el" names Greek.
TEST(TrayCommand, HotKeysToggleAndOnlyAltShiftTTellsTheNewState) {
  const std::string on =
      "notify Typing Kannada in every app / English: press Scroll Lock (or Alt+Shift+T). "
      "Press again to come back.";
  const std::string off =
      "notify Typing in every app is off / Scroll Lock (or Alt+Shift+T) turns it back on.";
  struct Case {
    const char* name;
    int hotkey;
    bool target;
    ui::keysResult now;
    std::vector<std::string> calls;
  } cases[] = {
      {"Alt+Shift+T on", ui::kHotkeyAltShiftT, true, {true, "kn"}, {"setKeysMode true '' ''", on}},
      {"Alt+Shift+T off", ui::kHotkeyAltShiftT, false, {false, "kn"}, {"setKeysMode false '' ''", off}},
      {"Scroll Lock on", ui::kHotkeyScrollLock, true, {true, "kn"}, {"setKeysMode true '' ''"}},
      {"Scroll Lock off", ui::kHotkeyScrollLock, false, {false, "kn"}, {"setKeysMode false '' ''"}},
      // Without the keyboard hook typing cannot go on; the notice says it is off.
      {"Alt+Shift+T without the hook",
       ui::kHotkeyAltShiftT,
       true,
       {false, "kn"},
       {"setKeysMode true '' ''", off}},
      {"the language the state has now",
       ui::kHotkeyAltShiftT,
       true,
       {true, "el"},
       {"setKeysMode true '' ''",
        "notify Typing Greek in every app / English: press Scroll Lock (or Alt+Shift+T). "
        "Press again to come back."}},
  };
  for (const Case& c : cases) {
    fakeTray fake;
    // Must be set before the command runs, because the fake hands this value back as the answer to
    // setKeysMode.
    fake.keysNow = c.now;
    ui::hotkeyCommand(c.hotkey, c.target, fake.links());
    EXPECT_EQ(fake.calls, c.calls) << c.name;
  }
}

// The last two values are separate verdicts for the auto mode: the first counts for Kannada, the
// second for Marathi and Hindi. So {true, false} adds the suffix for Kannada but not for Hindi.
// The legacy and unicode modes ignore both, and with typing off the tip is the bare name.
TEST(TrayTip, NamesTheLanguageAndTheLegacyForm) {
  const std::string suffix = " (old ASCII fonts)";
  struct Case {
    ui::tipState s;
    std::string tip;
  } cases[] = {
      {{false, "kn", "legacy", true, true}, "QOLU by Vant Sila"},
      {{true, "kn", "auto", true, false}, "QOLU by Vant Sila — Kannada in every app" + suffix},
      {{true, "kn", "auto", false, true}, "QOLU by Vant Sila — Kannada in every app"},
      {{true, "kn", "legacy", false, false}, "QOLU by Vant Sila — Kannada in every app" + suffix},
      {{true, "kn", "unicode", true, true}, "QOLU by Vant Sila — Kannada in every app"},
      {{true, "mr", "auto", false, true}, "QOLU by Vant Sila — Marathi in every app" + suffix},
      {{true, "hi", "auto", true, false}, "QOLU by Vant Sila — Hindi in every app"},
      {{true, "ne", "legacy", false, false}, "QOLU by Vant Sila — Nepali in every app" + suffix},
      // No legacy form: the mode and the verdicts do not matter.
      {{true, "ta", "legacy", true, true}, "QOLU by Vant Sila — Tamil in every app"},
      {{true, "el", "auto", true, true}, "QOLU by Vant Sila — Greek in every app"},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::trayTip(c.s), c.tip) << c.s.lang << " " << c.s.mode;
}

TEST(TrayNotice, HotKeyNoticesAndTheNewestWins) {
  EXPECT_EQ(ui::hotkeyNotice(true, "kn"),
            (ui::notice{"Typing Kannada in every app",
                        "English: press Scroll Lock (or Alt+Shift+T). Press again to come back."}));
  EXPECT_EQ(ui::hotkeyNotice(true, "uk").title, "Typing Ukrainian in every app");
  EXPECT_EQ(ui::hotkeyNotice(false, "kn"),
            (ui::notice{"Typing in every app is off", "Scroll Lock (or Alt+Shift+T) turns it back on."}));

  // The box holds at most one notice. A second put replaces the first, and take empties the box,
  // so two puts allow a single successful take.
  ui::noticeBox box;
  EXPECT_FALSE(box.take());
  box.put({"first", "1"});
  box.put({"second", "2"});
  EXPECT_EQ(box.take(), (ui::notice{"second", "2"}));
  // The message posted for the first notice finds nothing left to show.
  EXPECT_FALSE(box.take());
}

// Reads up to the first zero unit, so the field must be terminated. The size it returns is the
// length of the text, not of the array.
std::u16string field(const char16_t* f) { return std::u16string(f); }

// The limits count UTF-16 units and leave one place for the terminator: 63 for the title, 255 for
// the text and 127 for the tooltip.
TEST(TrayNotice, TextsAreCutToTheShellFields) {
  // Kannada letters are one unit each; the emoji are two.
  std::string kn;
  // Each letter takes three bytes in UTF-8. A cut measured in bytes would keep 21 of them in 63
  // places instead of 63.
  for (int i = 0; i < 100; ++i) kn += "ಕ";
  // The first emoji fills units 62 and 63, so a limit of 63 falls between its two surrogates. The
  // cut has to move back to 62 rather than leave half a pair.
  std::string emoji = std::string(62, 'a') + "😀😀";
  std::string longText = std::string(254, 'b') + "😀";

  const ui::balloonTexts b = ui::balloonFields({kn, longText});
  EXPECT_EQ(field(b.title).size(), 63u);
  EXPECT_EQ(field(b.title)[62], u'ಕ');
  EXPECT_EQ(b.title[63], 0);
  // The emoji at units 254 and 255 does not fit in 255; it goes whole.
  EXPECT_EQ(field(b.text), std::u16string(254, u'b'));

  EXPECT_EQ(field(ui::balloonFields({emoji, "short"}).title), std::u16string(62, u'a'));
  EXPECT_EQ(field(ui::balloonFields({emoji, "short"}).text), u"short");

  const std::string tip = "QOLU by Vant Sila — " + std::string(200, 'x');
  const ui::trayTexts t = ui::tipFields(tip);
  // The prefix is 20 units and 200 more follow, so 220 are cut to 127. The dash is three bytes in
  // UTF-8 but one unit here.
  EXPECT_EQ(field(t.tip).size(), 127u);
  EXPECT_EQ(field(t.tip).substr(0, 20), u"QOLU by Vant Sila — ");
  EXPECT_EQ(field(ui::tipFields("QOLU by Vant Sila").tip), u"QOLU by Vant Sila");
}

// Reads n bytes, at most four, with the lowest byte first. The loop starts at the highest byte, so
// 2C 01 becomes 0x01 and then 0x012C, which is 300. The cast to an unsigned byte stops values
// above 0x7F from being sign-extended. The caller must make sure that at + n lies within the data.
std::uint32_t le(std::string_view b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | std::uint8_t(b[at + std::size_t(i)]);
  return v;
}

// The icon's 32-bit pixel at (x, y) from the top, as 0xAARRGGBB, in the image of the given size.
std::uint32_t pixel(std::string_view ico, int size, int x, int y) {
  for (std::uint32_t i = 0; i < le(ico, 4, 2); ++i) {
    // The directory has a 6-byte header, with the image count at offset 4, followed by entries of
    // 16 bytes each. Entry 2 therefore starts at byte 38.
    const std::size_t e = 6 + 16 * i;
    if (int(le(ico, e, 1)) != size) continue;
    // The entry's offset points at the 40-byte bitmap header, and the pixels follow directly
    // because 32-bit images have no palette.
    const std::size_t img = le(ico, e + 12, 4) + 40;
    // The rows are stored from the bottom up, so y is flipped: in the 48-pixel image, y = 11 is
    // stored row 36. The bytes lie in the order blue, green, red, alpha, which a little-endian
    // read turns into 0xAARRGGBB.
    return le(ico, img + 4 * std::size_t((size - 1 - y) * size + x), 4);
  }
  // A missing size reads as a transparent black pixel. That alone would satisfy the corner check,
  // but the checks for an opaque edge and a white ring would fail.
  return 0;
}

TEST(TrayIcons, EmbeddedIconsHoldFourSizesOf32BitImages) {
  for (const char* name : {"assets/qolu.ico", "assets/qolu-off.ico"}) {
    const std::string_view ico = assets::find(name);
    ASSERT_GT(ico.size(), 6u) << name;
    EXPECT_EQ(le(ico, 0, 2), 0u);
    EXPECT_EQ(le(ico, 2, 2), 1u);  // an icon, not a cursor
    // The loop reads four directory entries and pairs them by position with the sizes, so the
    // order within the file matters as well as the count.
    ASSERT_EQ(le(ico, 4, 2), 4u);
    const int sizes[] = {16, 24, 32, 48};
    for (std::uint32_t i = 0; i < 4; ++i) {
      const std::size_t e = 6 + 16 * i;
      const int size = sizes[i];
      EXPECT_EQ(le(ico, e, 1), std::uint32_t(size));
      EXPECT_EQ(le(ico, e + 1, 1), std::uint32_t(size));
      EXPECT_EQ(le(ico, e + 6, 2), 32u);
      const std::uint32_t bytes = le(ico, e + 8, 4), offset = le(ico, e + 12, 4);
      // The mask has one bit per pixel, and its rows are padded to four bytes. Widths 16, 24 and
      // 32 take 4 bytes a row, and 48 takes 8.
      const std::uint32_t maskRow = std::uint32_t((size + 31) / 32 * 4);
      // For size 16 this is 40 + 1024 + 64 = 1128 bytes, for size 48 it is 40 + 9216 + 384 = 9640.
      EXPECT_EQ(bytes, 40 + std::uint32_t(size * size) * 4 + maskRow * std::uint32_t(size)) << size;
      // Asserted because the header and pixel reads that follow index straight into this image.
      ASSERT_LE(std::size_t(offset) + bytes, ico.size()) << size;
      EXPECT_EQ(le(ico, offset, 4), 40u);                          // BITMAPINFOHEADER
      EXPECT_EQ(le(ico, offset + 8, 4), std::uint32_t(2 * size));  // colour and mask rows
      EXPECT_EQ(le(ico, offset + 14, 2), 32u);
      // Corners are transparent, the tile's edge is opaque, the ring is white.
      EXPECT_EQ(pixel(ico, size, 0, 0) >> 24, 0u) << name << size;
      EXPECT_EQ(pixel(ico, size, size / 8, size / 2) >> 24, 0xFFu) << name << size;
    }
    // Integer division gives the point (22, 11). Comparing the whole value checks that it is
    // opaque as well as white.
    EXPECT_EQ(pixel(ico, 48, 48 * 47 / 100, 48 * 23 / 100), 0xFFFFFFFFu) << name;
  }
  // On and off differ in the tile's colour.
  EXPECT_NE(pixel(assets::find("assets/qolu.ico"), 32, 2, 16),
            pixel(assets::find("assets/qolu-off.ico"), 32, 2, 16));
}

// The pages' and the phone's icon: a PNG a browser can decode, the saffron tile at 192 pixels.
TEST(TrayIcons, PageIconIsA192PixelRgbaPng) {
  const std::string_view png = assets::find("app-icon.png");
  // The signature takes 8 bytes and the IHDR chunk 25: length, type, 13 bytes of data and a
  // checksum. The fixed offsets up to 25 used below are therefore in range.
  ASSERT_GT(png.size(), 33u);
  ASSERT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
  // PNG stores its numbers with the highest byte first, the reverse of the icon format, so le
  // cannot be used here.
  auto be = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(png[at])) << 24 | std::uint32_t(std::uint8_t(png[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint8_t(png[at + 3]);
  };
  ASSERT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(be(16), 192u);
  EXPECT_EQ(be(20), 192u);
  EXPECT_EQ(png[24], 8);  // bits per sample
  EXPECT_EQ(png[25], 6);  // RGBA
  // The image data inflates to 192 rows of a filter byte and 192 pixels.
  std::string idat;
  // Each chunk has 12 bytes around its data: a 4-byte length, a 4-byte type and a 4-byte checksum.
  // The walk starts after the signature and stops when no whole chunk can follow.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t len = be(at);
    // An encoder may split the compressed stream over several IDAT chunks at any byte, so they are
    // joined before inflating; a single piece need not be valid alone.
    if (png.substr(at + 4, 4) == "IDAT") idat.append(png.substr(at + 8, len));
    at += 12 + len;
  }
  // This is the exact size expected, 192 × 769 = 147648 bytes. A longer stream does not fit and
  // makes uncompress fail, while a shorter one is caught by the length check after it.
  std::string raw(192 * (1 + 192 * 4), '\0');
  uLongf rawLen = uLongf(raw.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawLen,
                       reinterpret_cast<const Bytef*>(idat.data()), uLong(idat.size())),
            Z_OK);
  ASSERT_EQ(rawLen, raw.size());
  // Skips the filter byte at the start of each row and takes the fourth byte of the pixel: (20,
  // 96) is at 96 × 769 + 1 + 80 + 3 = 73908. The bytes are read as stored, with no row filter
  // undone, so they are plain alpha values where the row's filter byte is 0.
  auto alpha = [&](int x, int y) {
    return std::uint8_t(raw[std::size_t(y) * (1 + 192 * 4) + 1 + std::size_t(x) * 4 + 3]);
  };
  EXPECT_EQ(alpha(0, 0), 0);      // rounded corner
  EXPECT_EQ(alpha(20, 96), 255);  // the tile
}

}  // namespace
