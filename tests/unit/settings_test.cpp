/*
 * Checks how settings travel between a JSON file and the program's shared state. The plain tests
 * compare text with decoded structs directly. The fixture tests put bytes on an in-memory disk or
 * in a temporary folder, run loadSettings, then look at the shared state, the notices given out
 * and what a save leaves on disk. The state, start flags, settings place and notify callback are
 * global, so the fixture resets them before and after each test. Calls ending in Locked are made
 * with stateLock held, while loadSettings and the save helper are called with it free. The last
 * parts cover the data folder and the command line.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <vector>

#include "state/settings.h"
#include "state/state.h"
#include "engines/engines.h"
#include "state/engine.h"

// GCC 12 counts members left out of a designated initializer as missing; the tables rely on it.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace fs = std::filesystem;
using app::settingsFile;

namespace {

// An in-memory disk whose writes or renames can be made to fail; a failed write leaves half of
// the bytes behind, as a full disk would.
struct memFiles : disk::Files {
  // write stores half the bytes and then reports failure; replace refuses the rename and leaves
  // both paths as they were.
  enum class failing { none, write, replace };
  // Flat map from full path to contents, without folder entries. Tests assign and compare it
  // whole, so a stray temporary file shows up as an extra entry.
  std::map<fs::path, std::string> disk;
  failing fail = failing::none;
  int writes = 0;

  bool read(const fs::path& p, std::string& out) override {
    auto it = disk.find(p);
    if (it == disk.end()) return false;
    out = it->second;
    return true;
  }
  // The entry is overwritten before the failure is reported: 10 bytes leave the first 5 behind. A
  // save that wrote straight to settings.json would therefore lose the old contents, which is what
  // the failed-save test looks for.
  bool writeDurably(const fs::path& p, std::string_view bytes) override {
    ++writes;
    disk[p] = std::string(fail == failing::write ? bytes.substr(0, bytes.size() / 2) : bytes);
    return fail != failing::write;
  }
  bool replace(const fs::path& from, const fs::path& to) override {
    auto it = disk.find(from);
    if (fail == failing::replace || it == disk.end()) return false;
    // Inserting into a std::map does not invalidate iterators, so it still points at the source
    // entry for the erase that follows.
    disk[to] = std::move(it->second);
    disk.erase(it);
    return true;
  }
  void remove(const fs::path& p) override { disk.erase(p); }
  // A missing file gives nullopt and an empty one gives 0, so the two stay distinct.
  std::optional<std::uintmax_t> size(const fs::path& p) override {
    auto it = disk.find(p);
    return it == disk.end() ? std::nullopt : std::optional<std::uintmax_t>(it->second.size());
  }
  // emplace does nothing when the key exists, so a taken name is reported with its old bytes
  // untouched. The fail switch has no effect here or in moveNew.
  disk::created createNew(const fs::path& p, std::string_view bytes, std::string&) override {
    return disk.emplace(p, bytes).second ? disk::created::kWritten : disk::created::kTaken;
  }
  disk::created moveNew(const fs::path& from, const fs::path& to) override {
    auto it = disk.find(from);
    if (it == disk.end()) return disk::created::kFailed;
    // The bytes are copied, and the source is erased only after the new name was free. On kTaken
    // the source is still there, so a caller can go on to try another name.
    if (!disk.emplace(to, it->second).second) return disk::created::kTaken;
    disk.erase(from);
    return disk::created::kWritten;
  }
};

// A fresh folder for one test, removed with everything in it afterwards.
struct tempDir {
  fs::path path;
  tempDir() {
    // mkdtemp writes the chosen name over the six X characters in place, so it needs a writable
    // buffer and not a string literal.
    std::string tmpl = (fs::temp_directory_path() / "qolu-settings-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~tempDir() {
    // The error_code overload reports a failed removal instead of throwing, which would end the
    // program from inside a destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Reads in binary so comparisons are byte for byte. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Puts the globals that loading and saving touch back to their starting values. The exclusion list
// goes through setExcludedLocked because isExcluded has to agree with it, and the engine needs its
// own clear because it is kept apart from sharedState.
void resetState() {
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    app::state = app::sharedState{};
    app::setExcludedLocked(app::defaultExcluded());
  }
  app::startup = app::startFlags{};
  app::hooksAvailable = true;
  app::autoOldKn = 0;
  app::autoOldDev = 0;
  app::clearEngine();
}

// Takes stateLock itself, and std::mutex is not recursive, so a test that already holds the lock
// must call saveSettingsLocked directly.
bool save() {
  std::lock_guard<std::mutex> lock(app::stateLock);
  return app::saveSettingsLocked();
}

// Taking the notice also uses it up: a second call gives an empty string until something new is
// reported.
std::string takePageNotice() {
  std::lock_guard<std::mutex> lock(app::stateLock);
  return app::takeSettingsNoticeLocked();
}

// The exact bytes a save produces from the starting state, with one-space indent and no newline at
// the end. Tests compare it byte for byte, so a new, renamed or reordered member has to be changed
// here too.
const char* const kDefaultFile =
    "{\n"
    " \"keysOn\": false,\n"
    " \"keysLang\": \"kn\",\n"
    " \"trayHint\": false,\n"
    " \"hideSwitch\": false,\n"
    " \"autoOn\": false,\n"
    " \"switchX\": 0,\n"
    " \"switchY\": 0,\n"
    " \"hasPos\": false,\n"
    " \"fontsDone2\": false,\n"
    " \"defaultLang\": \"\",\n"
    " \"keysMode\": \"auto\",\n"
    " \"engine\": \"classic\",\n"
    " \"exclude\": [\n"
    "  \"mstsc.exe\",\n"
    "  \"vmconnect.exe\",\n"
    "  \"vmware.exe\",\n"
    "  \"vmplayer.exe\",\n"
    "  \"virtualboxvm.exe\"\n"
    " ],\n"
    " \"showStrip\": true,\n"
    " \"legacyFonts\": [],\n"
    " \"unicodeFontKn\": \"Noto Sans Kannada\",\n"
    " \"unicodeFontDev\": \"Noto Sans Devanagari\",\n"
    " \"legacyFontKn\": \"\",\n"
    " \"legacyFontDev\": \"\"\n"
    "}";

// Every test starts from the program's initial state and leaves the settings pointed at a sink,
// so nothing that runs later can reach the user's real data folder.
class Settings : public ::testing::Test {
 protected:
  // The settings code is given a pointer to this object, so the place must be switched elsewhere
  // before the fixture is destroyed.
  memFiles mem;
  const fs::path memFile = "/mem/settings.json";

  std::vector<std::string> told;  // what the tray was given

  void SetUp() override {
    resetState();
    app::setSettingsPlace({&mem, "/mem"});
    // The callback captures this, which is why TearDown clears it before the fixture goes away.
    app::setSettingsNotify([this](const std::string& text) { told.push_back(text); });
  }
  void TearDown() override {
    // Static, because the settings keep pointing at it after this fixture and its mem are gone.
    static memFiles sink;
    app::setSettingsNotify({});
    app::setSettingsPlace({&sink, "/sink"});
    resetState();
  }
};

}  // namespace

TEST(SettingsFile, EncodesTheTwelveMembersThenTheListsAndFontsWithOneSpaceIndent) {
  // UnicodeFontDev and LegacyFontKn are left out on purpose of the initializer: the expected text
  // shows their defaults, a Noto font name and an empty string.
  settingsFile f{.KeysOn = true,
                 .KeysLang = "hi",
                 .TrayHint = false,
                 .HideSwitch = true,
                 .AutoOn = true,
                 .SwitchX = -5,
                 .SwitchY = 1200,
                 .HasPos = true,
                 .FontsDone = true,
                 .DefLang = "en",
                 .KeysMode = "legacy",
                 .Engine = "mobile",
                 .Exclude = {"game.exe"},
                 .ShowStrip = false,
                 .LegacyFonts = {{"Test Kannada Legacy", "kn"}, {"Test Devanagari Legacy", "dev"}},
                 .UnicodeFontKn = "Other Kannada",
                 .LegacyFontDev = "Test Devanagari Legacy"};
  const char* expected =
      "{\n"
      " \"keysOn\": true,\n"
      " \"keysLang\": \"hi\",\n"
      " \"trayHint\": false,\n"
      " \"hideSwitch\": true,\n"
      " \"autoOn\": true,\n"
      " \"switchX\": -5,\n"
      " \"switchY\": 1200,\n"
      " \"hasPos\": true,\n"
      " \"fontsDone2\": true,\n"
      " \"defaultLang\": \"en\",\n"
      " \"keysMode\": \"legacy\",\n"
      " \"engine\": \"mobile\",\n"
      " \"exclude\": [\n"
      "  \"game.exe\"\n"
      " ],\n"
      " \"showStrip\": false,\n"
      " \"legacyFonts\": [\n"
      "  {\n"
      "   \"name\": \"Test Kannada Legacy\",\n"
      "   \"script\": \"kn\"\n"
      "  },\n"
      "  {\n"
      "   \"name\": \"Test Devanagari Legacy\",\n"
      "   \"script\": \"dev\"\n"
      "  }\n"
      " ],\n"
      " \"unicodeFontKn\": \"Other Kannada\",\n"
      " \"unicodeFontDev\": \"Noto Sans Devanagari\",\n"
      " \"legacyFontKn\": \"\",\n"
      " \"legacyFontDev\": \"Test Devanagari Legacy\"\n"
      "}";
  EXPECT_EQ(app::encodeSettings(f), expected);
  // Decoding the expected text must give back the same struct, so a member that is written under
  // one name and read under another fails here.
  EXPECT_EQ(app::decodeSettings(expected), f);
  // Text outside ASCII survives, and bad UTF-8 is replaced rather than thrown on.
  settingsFile odd{.DefLang = "ಕ\xff"};
  // The letter before the stray byte is kept and that one byte becomes one U+FFFD, so the damage
  // does not spread to the rest of the string.
  EXPECT_EQ(app::decodeSettings(app::encodeSettings(odd)).DefLang, "ಕ\uFFFD");
}

// Each want names just the fields that differ from the defaults, so {} means a default struct.
// Examples: 2147483648 is one above INT_MAX, so switchX stays 0, while -2147483648 is exactly
// INT_MIN and is accepted. An exact member name beats other spellings in either order. A syntax
// error discards members that were already readable, whereas a wrong type costs one field.
TEST(SettingsFile, DecodesMembersByNameAndType) {
  // clang-format off
  struct Case { const char* why; const char* json; settingsFile want; } cases[] = {
      {"names without regard to case", R"({"KEYSON": true, "keyslang": "ta", "EnGiNe": "phonetic"})",
       {.KeysOn = true, .KeysLang = "ta", .Engine = "phonetic"}},
      {"exact name wins when first", R"({"keysOn": false, "KeysOn": true})", {}},
      {"exact name wins when last", R"({"KeysOn": true, "keysOn": false})", {}},
      {"no exact name: the last of the others", R"({"KeysOn": true, "KEYSON": false, "keyson": true})",
       {.KeysOn = true}},
      {"a wrong type zeroes only its field", R"({"keysOn": "yes", "keysLang": "hi", "switchX": 12})",
       {.KeysLang = "hi", .SwitchX = 12}},
      {"fractions are no integers", R"({"switchX": 1.5, "switchY": 7})", {.SwitchY = 7}},
      {"exponents are no integers", R"({"switchX": 1e2, "switchY": "3"})", {}},
      {"32-bit range", R"({"switchX": 2147483648, "switchY": -2147483648})", {.SwitchY = INT_MIN}},
      {"null keeps the default", R"({"keysLang": null, "keysOn": true})", {.KeysOn = true}},
      {"containers and numbers for other types",
       R"({"engine": ["mobile"], "keysMode": {"a": 1}, "hasPos": 1, "autoOn": true})", {.AutoOn = true}},
      {"unknown members are ignored", R"({"unknown": 1, "fontsDone": false, "fontsDone2": true})",
       {.FontsDone = true}},
      {"values are not checked here", R"({"defaultLang": "zz", "keysMode": "Legacy", "engine": "kgp"})",
       {.DefLang = "zz", .KeysMode = "Legacy", .Engine = "kgp"}},
      {"a byte-order mark from an editor", "\xEF\xBB\xBF{\"keysOn\": true}", {.KeysOn = true}},
      {"syntax error: trailing comma", R"({"keysOn": true, "keysLang": "hi",})", {}},
      {"syntax error: cut short", R"({"keysOn": true, "keysLang": "hi")", {}},
      {"syntax error: two documents", R"({"keysOn": true} {"keysOn": true})", {}},
      {"not an object", R"([{"keysOn": true}])", {}},
      {"empty file", "", {}},
      {"an older file without the list: the default", R"({"engine": "mobile"})", {.Engine = "mobile"}},
      {"the list as written, strings only", R"({"exclude": ["Game.EXE", 3, "c:\\x.exe", null]})",
       {.Exclude = {"Game.EXE", "c:\\x.exe"}}},
      {"an empty list stays empty", R"({"exclude": []})", {.Exclude = {}}},
      {"a list of another type: the default", R"({"exclude": "game.exe"})", {}},
      {"an older file without the strip's member: the strip on", R"({"keysOn": true})", {.KeysOn = true}},
      {"the strip off", R"({"showStrip": false})", {.ShowStrip = false}},
      {"the strip's member of another type: on", R"({"showStrip": 0})", {}},
      {"a file from before the document fonts: none kept, the Noto fonts", R"({"showStrip": true})", {}},
      {"legacy fonts as written, objects with two strings only",
       R"({"legacyFonts": [{"name": "A", "script": "kn"}, {"NAME": "b", "Script": "xx"}, {"name": "C"},
           "D", {"name": 1, "script": "dev"}, {"name": "E", "script": "dev", "size": 3}]})",
       {.LegacyFonts = {{"A", "kn"}, {"b", "xx"}, {"E", "dev"}}}},
      {"a legacy font list of another type: none", R"({"legacyFonts": {"name": "A", "script": "kn"}})", {}},
      {"font names of another type: the defaults",
       R"({"unicodeFontKn": null, "unicodeFontDev": 3, "legacyFontKn": "K", "legacyFontDev": ["D"]})",
       {.LegacyFontKn = "K"}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(app::decodeSettings(c.json), c.want) << c.why;
}

// Follows the list from the file through cleaning to isExcluded, and then back into the file.
TEST_F(Settings, ExclusionListIsCleanedOnLoadAndPublishedToTheKeyHandler) {
  // An older file: the remote-desktop and virtual-machine clients, in any case.
  mem.disk[memFile] = R"({"keysOn": true})";
  // The file has no exclude member, so decoding supplies the default list, and that is what
  // isExcluded answers from.
  app::loadSettings();
  EXPECT_TRUE(app::isExcluded("MSTSC.EXE"));
  EXPECT_TRUE(app::isExcluded("vmware.exe"));
  EXPECT_FALSE(app::isExcluded("notepad.exe"));

  // The raw string is closed inside an open JSON quote so that the 65 letters land between the
  // quotes, then reopened to go on with the list. Of these ten entries just the first survives
  // cleaning; the second is the same name in another case.
  std::string many = R"({"exclude": ["Game.EXE", "game.exe", "C:\\Games\\x.exe", "a/b.exe", "", "..",
      "tab\t.exe", "dot.", ")" +
                     std::string(65, 'l') + R"(", "what?.exe")";
  // Adds p0.exe to p69.exe, more than fit. game.exe takes the first place and p0 to p62 the next
  // 63, which makes 64, so p63 and later are cut off.
  for (int i = 0; i < 70; ++i) many += ", \"p" + std::to_string(i) + ".exe\"";
  mem.disk[memFile] = many + "]}";
  app::loadSettings();
  std::vector<std::string> kept;
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    // Copied out so the lock is free again before isExcluded is called below.
    kept = app::state.exclude;
  }
  // An ASSERT, because front, back and the index below need a filled list.
  ASSERT_EQ(kept.size(), app::kMaxExcluded);
  EXPECT_EQ(kept.front(), "game.exe") << "lower-cased, once, and nothing with a path or a bad character";
  EXPECT_EQ(kept[1], "p0.exe");
  EXPECT_EQ(kept.back(), "p62.exe");
  EXPECT_TRUE(app::isExcluded("GAME.exe"));
  EXPECT_FALSE(app::isExcluded("mstsc.exe")) << "a list in the file replaces the default";
  EXPECT_FALSE(app::isExcluded("p63.exe"));
  // An entry with a path is dropped whole and not shortened to its last part, so C:\Games\x.exe
  // does not exclude x.exe.
  EXPECT_FALSE(app::isExcluded("x.exe"));

  // Saved back as cleaned.
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    // The setter cleans as loading does: the two spellings of mstsc.exe merge into one and the
    // path is dropped, which leaves two names in the saved file.
    app::setExcludedLocked({"Game.exe", "MSTSC.exe", "mstsc.EXE", "C:\\x.exe"});
    app::saveSettingsLocked();
  }
  EXPECT_EQ(app::decodeSettings(mem.disk[memFile]).Exclude,
            (std::vector<std::string>{"game.exe", "mstsc.exe"}));
  EXPECT_TRUE(app::isExcluded("mstsc.exe"));
}

TEST_F(Settings, StripSettingLoadsAndSavesAfterTheExclusionList) {
  mem.disk[memFile] = R"({"keysOn": true, "showStrip": false})";
  app::loadSettings();
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    EXPECT_FALSE(app::state.showStrip);
    // Set to the opposite of what the file said, so the saved text must come from the state and
    // not from the old file.
    app::state.showStrip = true;
    app::saveSettingsLocked();
  }
  // A reference into the map, so it has to be checked before another file is put at the same path
  // below.
  const std::string& saved = mem.disk[memFile];
  EXPECT_LT(saved.find("\"exclude\""), saved.find("\"showStrip\": true")) << saved;
  mem.disk[memFile] = R"({"keysOn": true})";
  app::loadSettings();
  std::lock_guard<std::mutex> lock(app::stateLock);
  EXPECT_TRUE(app::state.showStrip) << "a file from before the strip";
}

TEST_F(Settings, DocumentFontsAreCleanedOnLoadAndSavedAfterTheStrip) {
  // Seven legacy fonts go in and two come out. The second entry repeats the first name in
  // capitals, so the first one keeps its script. The others fail for an unknown script, a leading
  // space, an empty name and a control character, which JSON spells here as an escape.
  mem.disk[memFile] = R"({"legacyFonts": [{"name": "Test Kannada Legacy", "script": "kn"},
      {"name": "TEST KANNADA LEGACY", "script": "dev"}, {"name": "Tamil Old", "script": "ta"},
      {"name": " Padded", "script": "kn"}, {"name": "", "script": "kn"}, {"name": "Bad\u0007", "script": "kn"},
      {"name": "Test Devanagari Legacy", "script": "dev"}],
      "unicodeFontKn": "", "unicodeFontDev": "Tiro Devanagari", "legacyFontKn": "\tTab", "legacyFontDev": "Test Devanagari Legacy"})";
  app::loadSettings();
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    const app::documentFonts& d = app::state.docFonts;
    EXPECT_EQ(d.legacy, (std::vector<app::legacyFontName>{{"Test Kannada Legacy", "kn"},
                                                          {"Test Devanagari Legacy", "dev"}}))
        << "each name once, a known script, no blank, padded or control-character name";
    EXPECT_EQ(d.unicodeKn, "Noto Sans Kannada") << "an empty Unicode font is the default";
    EXPECT_EQ(d.unicodeDev, "Tiro Devanagari");
    // An unusable legacy font name falls back to no font, unlike the Unicode fonts, which fall
    // back to a named default.
    EXPECT_EQ(d.legacyKn, "");
    EXPECT_EQ(d.legacyDev, "Test Devanagari Legacy");
    app::saveSettingsLocked();
  }
  // Reads the saved file back to show that the cleaned values were written, not the ones first
  // loaded.
  const settingsFile saved = app::decodeSettings(mem.disk[memFile]);
  EXPECT_EQ(saved.LegacyFonts.size(), 2u);
  EXPECT_EQ(saved.UnicodeFontKn, "Noto Sans Kannada");
  EXPECT_EQ(saved.UnicodeFontDev, "Tiro Devanagari");
  EXPECT_LT(mem.disk[memFile].find("\"showStrip\""), mem.disk[memFile].find("\"legacyFonts\""));

  std::string many = R"({"legacyFonts": [)";
  // Seventy distinct valid names, F0 to F69. Loading keeps them from the front, so with F63 as the
  // last one 64 remain.
  for (int i = 0; i < 70; ++i)
    many += std::string(i ? ", " : "") + R"({"name": "F)" + std::to_string(i) + R"(", "script": "kn"})";
  mem.disk[memFile] = many + "]}";
  app::loadSettings();
  std::lock_guard<std::mutex> lock(app::stateLock);
  ASSERT_EQ(app::state.docFonts.legacy.size(), app::kMaxLegacyFonts);
  EXPECT_EQ(app::state.docFonts.legacy.back().name, "F63");
}

TEST_F(Settings, LoadValidatesIntoTheSharedState) {
  // One row is a settings file plus start flags, and the state expected once loading has checked
  // both. A value that is not accepted falls back on its own without spoiling the rest of the
  // file.
  struct Case {
    const char* why;
    std::optional<const char*> file;  // none: there is no settings file
    app::startFlags flags;
    // Typing ends up on if the file says so, if --switch was given, or if the program starts
    // hidden and the file has autoOn. The table has a row for autoOn without --hidden, where it
    // has no effect.
    bool on;
    const char* lang;
    const char* mode;
    const char* stored;  // storedEngine(): "" when none was stored
    // showSwitch is the inverse of the file's hideSwitch. firstRun depends on the file being
    // absent, so a file that cannot be parsed still counts as a later run.
    bool showSwitch, firstRun;
  } cases[] = {
      {"no file", std::nullopt, {}, false, "kn", "auto", "", true, true},
      {"not JSON: defaults, but no first run", "{keysOn: true}", {}, false, "kn", "auto", "", true, false},
      {"everything valid",
       R"({"keysOn":true,"keysLang":"ta","keysMode":"unicode","hideSwitch":true,"engine":"phonetic"})",
       {},
       true,
       "ta",
       "unicode",
       "phonetic",
       false,
       false},
      {"unknown language, mode in capitals",
       R"({"keysLang":"xx","keysMode":"Legacy"})",
       {},
       false,
       "kn",
       "auto",
       "",
       true,
       false},
      {"language codes are lower case", R"({"keysLang":"HI"})", {}, false, "kn", "auto", "", true, false},
      {"old engine name kgp", R"({"engine":"kgp"})", {}, false, "kn", "auto", "classic", true, false},
      {"old engine name keypad", R"({"engine":"keypad"})", {}, false, "kn", "auto", "mobile", true, false},
      {"unknown engine", R"({"engine":"Mobile"})", {}, false, "kn", "auto", "", true, false},
      {"--switch turns typing on",
       R"({"keysOn":false})",
       {.startHidden = true, .startSwitch = true},
       true,
       "kn",
       "auto",
       "",
       true,
       false},
      {"--hidden with autoOn",
       R"({"keysOn":false,"autoOn":true})",
       {.startHidden = true},
       true,
       "kn",
       "auto",
       "",
       true,
       false},
      {"--hidden without autoOn",
       R"({"keysOn":false})",
       {.startHidden = true},
       false,
       "kn",
       "auto",
       "",
       true,
       false},
      {"autoOn only counts when hidden",
       R"({"keysOn":false,"autoOn":true})",
       {},
       false,
       "kn",
       "auto",
       "",
       true,
       false},
      {"--switch on a first run",
       std::nullopt,
       {.startHidden = true, .startSwitch = true},
       true,
       "kn",
       "auto",
       "",
       true,
       true},
  };
  for (const Case& c : cases) {
    // Must come before the flags are set, since resetState clears app::startup as well. Without it
    // a row could pass on values left by the row before.
    resetState();
    mem.disk.clear();
    if (c.file) mem.disk[memFile] = *c.file;
    app::startup = c.flags;
    app::loadSettings();
    // Taken after loadSettings has returned and held to the end of the round, while the state and
    // the stored engine are read.
    std::lock_guard<std::mutex> lock(app::stateLock);
    EXPECT_EQ(app::state.keysOn, c.on) << c.why;
    EXPECT_EQ(app::state.keysLang, c.lang) << c.why;
    EXPECT_EQ(app::state.keysMode, c.mode) << c.why;
    // An unknown engine leaves nothing stored, while the old names are translated: kgp becomes
    // classic and keypad becomes mobile.
    EXPECT_EQ(app::storedEngine(), c.stored) << c.why;
    EXPECT_EQ(app::state.showSwitch, c.showSwitch) << c.why;
    EXPECT_EQ(app::state.firstRun, c.firstRun) << c.why;
  }
}

TEST_F(Settings, DefaultsAndOldEngineNamesAreSavedInFull) {
  app::loadSettings();  // no file
  save();
  // No engine is stored at this point, yet the file names classic: the save writes the engine in
  // use, so the file is complete.
  EXPECT_EQ(mem.disk[memFile], kDefaultFile);

  resetState();
  mem.disk[memFile] = R"({"engine": "kgp", "keysLang": "xx"})";
  app::loadSettings();
  save();
  EXPECT_EQ(mem.disk[memFile], kDefaultFile);  // "kgp" comes back as "classic", "xx" as "kn"
}

TEST_F(Settings, SaveAndLoadRoundTripOnDisk) {
  tempDir dir;
  // A null file interface selects the system's real files, so the save below lands in the
  // temporary folder and slurp can read it.
  app::setSettingsPlace({nullptr, dir.path});
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    // showSwitch = false has to arrive in the file as hideSwitch = true, and the negative switchX
    // checks that the sign survives.
    app::state = app::sharedState{.keysOn = true,
                                  .keysLang = "ml",
                                  .keysMode = "legacy",
                                  .defaultLang = "en",
                                  .trayHint = true,
                                  .showSwitch = false,
                                  .autoOn = true,
                                  .switchX = -1920,
                                  .switchY = 40,
                                  .hasPos = true,
                                  .fontsDone = true,
                                  .firstRun = false};
    // The engine is not a member of sharedState, so it is stored separately. The old name keypad
    // is saved as mobile.
    app::storeEngine("keypad");
    app::saveSettingsLocked();
  }
  const fs::path file = dir.path / "settings.json";
  EXPECT_EQ(app::decodeSettings(slurp(file)), (settingsFile{.KeysOn = true,
                                                            .KeysLang = "ml",
                                                            .TrayHint = true,
                                                            .HideSwitch = true,
                                                            .AutoOn = true,
                                                            .SwitchX = -1920,
                                                            .SwitchY = 40,
                                                            .HasPos = true,
                                                            .FontsDone = true,
                                                            .DefLang = "en",
                                                            .KeysMode = "legacy",
                                                            .Engine = "mobile"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1)
      << "no temporary file is left beside settings.json";

  // Wipes the memory first, so the values checked below can only have come from the file.
  resetState();
  app::loadSettings();
  std::lock_guard<std::mutex> lock(app::stateLock);
  EXPECT_EQ(app::state.keysOn, true);
  EXPECT_EQ(app::state.keysLang, "ml");
  EXPECT_EQ(app::state.keysMode, "legacy");
  EXPECT_EQ(app::state.defaultLang, "en");
  EXPECT_EQ(app::state.trayHint, true);
  EXPECT_EQ(app::state.showSwitch, false);
  EXPECT_EQ(app::state.autoOn, true);
  EXPECT_EQ(app::state.switchX, -1920);
  EXPECT_EQ(app::state.switchY, 40);
  EXPECT_EQ(app::state.hasPos, true);
  EXPECT_EQ(app::state.fontsDone, true);
  EXPECT_EQ(app::state.firstRun, false);
  EXPECT_EQ(app::currentEngine(), "mobile");
}

TEST_F(Settings, FailedSaveKeepsTheOldFileWhole) {
  using failing = memFiles::failing;
  // clang-format off
  struct Case { failing fail; bool replaced; } cases[] = {
      {failing::none, true},
      {failing::write, false},    // the disk filled up half way through
      {failing::replace, false},  // the rename was refused
  };
  // clang-format on
  const char* old = R"({"keysOn": true, "keysLang": "hi"})";
  // The state in memory now holds the defaults while old holds other values, so the bytes found
  // after a save tell which version is on disk.
  app::loadSettings();  // nothing on disk yet: the defaults
  for (const Case& c : cases) {
    // Replaces the whole map, so nothing left by the previous round can affect the count of files
    // below.
    mem.disk = {{memFile, old}};
    mem.fail = c.fail;
    save();
    EXPECT_EQ(mem.disk[memFile], c.replaced ? kDefaultFile : old) << int(c.fail);
    // One entry means settings.json alone, also when the temporary file was half written or its
    // rename was refused.
    EXPECT_EQ(mem.disk.size(), 1u) << "the temporary file is removed: " << int(c.fail);
  }
  // The next save after a failure tries again.
  mem.fail = failing::none;
  save();
  EXPECT_EQ(mem.disk[memFile], kDefaultFile);
}

TEST(SettingsReplace, FullDiskLeavesTheOldFileOnDisk) {
  tempDir dir;
  const fs::path file = dir.path / "settings.json";
  const std::string oldBytes = kDefaultFile;
  ASSERT_TRUE(disk::replaceFile(disk::systemFiles(), file, oldBytes));

  // A file-size limit makes the system refuse the write half way, as a full disk does.
  bool wrote;
  {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Lowers just the soft limit. The hard limit stays, so the process may raise the soft one back
    // afterwards without special rights.
    small.rlim_cur = 64;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error instead, so this must come before the limit takes effect.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The first 64 of the 4096 bytes fit and the rest are refused, so the temporary file is cut
    // short before it could replace the old one.
    wrote = disk::replaceFile(disk::systemFiles(), file, std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
  }
  // Checked after the limit is lifted, because the limit holds for the whole process, including
  // any report file the test program writes.
  EXPECT_FALSE(wrote);
  EXPECT_EQ(slurp(file), oldBytes);
  EXPECT_FALSE(fs::exists(dir.path / "settings.json.tmp"));

  // A leftover temporary file from a crash is not in the way of the next save.
  std::ofstream(dir.path / "settings.json.tmp") << "half";
  EXPECT_TRUE(disk::replaceFile(disk::systemFiles(), file, "{}"));
  EXPECT_EQ(slurp(file), "{}");
  EXPECT_FALSE(fs::exists(dir.path / "settings.json.tmp"));
}

TEST(SettingsDataDir, FollowsXdgDataHomeThenHome) {
  tempDir dir;
  const fs::path xdg = dir.path / "xdg", home = dir.path / "home";
  // clang-format off
  struct Case { std::optional<std::string> xdgValue; fs::path want; } cases[] = {
      {xdg.string(), xdg / "QOLU by VantSila"},
      {std::nullopt, home / ".local" / "share" / "QOLU by VantSila"},
      {"", home / ".local" / "share" / "QOLU by VantSila"},
      {"relative/data", home / ".local" / "share" / "QOLU by VantSila"},  // XDG says: ignore it
  };
  // clang-format on
  auto keep = [](const char* name) {
    // Copies the value, since a later setenv may invalidate the pointer getenv returned. An unset
    // variable gives nullopt, which stays distinct from one set to an empty string.
    const char* v = ::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  // Used both to set up each row and to put the user's environment back; nullopt removes the
  // variable.
  auto restore = [](const char* name, const std::optional<std::string>& v) {
    if (v)
      ::setenv(name, v->c_str(), 1);
    else
      ::unsetenv(name);
  };
  const auto savedXdg = keep("XDG_DATA_HOME"), savedHome = keep("HOME");
  ::setenv("HOME", home.c_str(), 1);
  for (const Case& c : cases) {
    restore("XDG_DATA_HOME", c.xdgValue);
    // Both trees are deleted before each call, so a folder found afterwards was created by dataDir
    // in this round.
    fs::remove_all(xdg);
    fs::remove_all(home);
    EXPECT_EQ(app::dataDir(), c.want);
    EXPECT_TRUE(fs::is_directory(c.want)) << c.want << " is created with its parents";
  }
  // The environment belongs to the whole process, so later tests would see the temporary folder if
  // these were not put back. The loop uses EXPECT, so a failed check still gets here.
  restore("XDG_DATA_HOME", savedXdg);
  restore("HOME", savedHome);
}

// Options match by exact spelling, so capitals, a single dash, an added value or a trailing space
// make them unknown. --switch also sets startHidden. An unknown option decides the action, but
// flags from known options are still recorded. An empty argument is reported as two quote
// characters so that the message has something to show.
TEST(SettingsCommandLine, ArgumentsSetStartFlags) {
  using flags = app::startFlags;
  using enum app::startAction;
  // clang-format off
  struct Case { std::vector<std::string> args; flags want; } cases[] = {
      {{}, {}},
      {{"--hidden"}, {.startHidden = true}},
      {{"--switch"}, {.startHidden = true, .startSwitch = true}},
      {{"--first-setup"}, {.firstSetup = true}},
      {{"--first-setup", "--hidden"}, {.startHidden = true, .firstSetup = true}},
      {{"--switch", "--switch", "--hidden"}, {.startHidden = true, .startSwitch = true}},
      {{"--help"}, {.action = kHelp}},
      {{"-h", "--hidden"}, {.startHidden = true, .action = kHelp}},
      {{"--version"}, {.action = kVersion}},
      {{"--version", "--help"}, {.action = kHelp}},
      // An unknown option wins over everything and names the first one given.
      {{"--switch", "--bogus", "--help"}, {.startHidden = true, .startSwitch = true, .action = kUnknown, .unknown = "--bogus"}},
      {{"--HIDDEN", "-hidden", "hidden", "--hidden=1", "--switch "}, {.action = kUnknown, .unknown = "--HIDDEN"}},
      {{"--version=1"}, {.action = kUnknown, .unknown = "--version=1"}},
      {{"-"}, {.action = kUnknown, .unknown = "-"}},
      {{""}, {.action = kUnknown, .unknown = "\"\""}},
  };
  // clang-format on
  for (const Case& c : cases) {
    flags got = app::scanCommandLine(c.args);
    EXPECT_EQ(got, c.want) << ::testing::PrintToString(c.args);
  }
  // The usage names every option the scan knows.
  const std::string usage = app::usageText("qolu");
  for (const char* option : {"--hidden", "--switch", "--first-setup", "--help", "-h", "--version"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// 2026-12-19 18:24:05 UTC
constexpr std::time_t kNoon = 1797704645;

TEST_F(Settings, UnreadableFileIsKeptAsideBeforeAnythingIsSaved) {
  // Each entry fails to be a JSON object in its own way: bad syntax, no content, another root
  // type, a cut-off end, and an invalid byte after a byte-order mark.
  const char* const bad[] = {
      "{\n \"keysOn\": true,\n \"keysLang\": \"hi\",\n}",  // a trailing comma from a hand edit
      "",
      "[true]",
      "{\"keysOn\": tru",
      "\xEF\xBB\xBF\xFF{}",
  };
  const fs::path kept = "/mem/settings.json.bad-20261219-182405";
  for (const char* bytes : bad) {
    resetState();
    told.clear();
    app::setSettingsPlace({&mem, "/mem", [] { return kNoon; }});
    mem.disk = {{memFile, bytes}};
    app::loadSettings();
    // The file is moved and not copied, which leaves the settings path free for the next save.
    // count is used because indexing the map would create the entry.
    ASSERT_EQ(mem.disk.count(memFile), 0u) << bytes;
    EXPECT_EQ(mem.disk[kept], bytes) << "kept byte for byte";
    const std::string notice =
        "Your settings file could not be read, so QOLU started with its defaults. The old file is kept "
        "as settings.json.bad-20261219-182405.";
    // One load gives one notice to the tray, and the same text is held for a page to collect.
    EXPECT_EQ(told, std::vector<std::string>{notice});
    EXPECT_EQ(takePageNotice(), notice);
    EXPECT_EQ(takePageNotice(), "") << "a page is told once";
    {
      std::lock_guard<std::mutex> lock(app::stateLock);
      EXPECT_EQ(app::state.keysOn, false);
      EXPECT_EQ(app::state.keysLang, "kn");
    }
    EXPECT_TRUE(save());
    EXPECT_EQ(mem.disk[memFile], kDefaultFile);
    EXPECT_EQ(mem.disk[kept], bytes) << "the save leaves the kept file alone";
  }

  // A readable document, or none at all, is never moved.
  for (const char* good : {"{}", "{\"keysOn\": 1}"}) {
    told.clear();
    // Readable means the document is a JSON object. A member of the wrong type, as in the second
    // text, falls back to its default without the file being set aside.
    mem.disk = {{memFile, good}};
    app::loadSettings();
    // Comparing the whole map also shows that no copy was made under another name.
    EXPECT_EQ(mem.disk, (std::map<fs::path, std::string>{{memFile, good}}));
    EXPECT_TRUE(told.empty());
  }
  mem.disk.clear();
  app::loadSettings();
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(takePageNotice(), "");
}

TEST_F(Settings, KeptBadFilesNeverOverwriteEachOther) {
  app::setSettingsPlace({&mem, "/mem", [] { return kNoon; }});
  const std::string stem = "/mem/settings.json.bad-20261219-182405";
  // The plain name and -2 are taken, so the first bad file must move on to -3. Numbering starts at
  // 2 because the unnumbered name counts as the first.
  mem.disk = {{memFile, "first,"}, {stem, "older"}, {stem + "-2", "older 2"}};
  app::loadSettings();
  // The clock has not moved, so the plain name, -2 and -3 are now all taken and this one becomes
  // -4.
  mem.disk[memFile] = "second,";  // in the same second
  app::loadSettings();
  EXPECT_EQ(
      mem.disk,
      (std::map<fs::path, std::string>{
          {stem, "older"}, {stem + "-2", "older 2"}, {stem + "-3", "first,"}, {stem + "-4", "second,"}}));
  EXPECT_EQ(
      told.back(),
      "Your settings file could not be read, so QOLU started with its defaults. The old file is kept as "
      "settings.json.bad-20261219-182405-4.");
}

TEST_F(Settings, FailedSavesAreToldOncePerRun) {
  using failing = memFiles::failing;
  app::loadSettings();
  mem.fail = failing::replace;
  EXPECT_FALSE(save());
  // The second failure in a row returns false like the first but adds no notice.
  EXPECT_FALSE(save());
  EXPECT_EQ(told, std::vector<std::string>{app::kSettingsNotSavedNotice});
  EXPECT_EQ(takePageNotice(), app::kSettingsNotSavedNotice);
  mem.fail = failing::none;
  // A successful save ends the run of failures, so the next failure is reported again even though
  // it is of another kind.
  EXPECT_TRUE(save());
  mem.fail = failing::write;
  EXPECT_FALSE(save());
  EXPECT_EQ(told.size(), 2u) << "a new run of failures after a success is told again";
}

// The system's files: the kept name on a real folder, a settings.json that is a folder, and a
// folder the program may not write in.
TEST_F(Settings, RealDiskKeepsBadFilesAndReportsUnwritableOnes) {
  tempDir dir;
  const fs::path file = dir.path / "settings.json";
  // No clock is passed here, so the kept names carry the real time and are matched by pattern.
  app::setSettingsPlace({nullptr, dir.path});
  for (const char* bytes : {"{\"keysOn\": true,}", "{\"keysOn\": false,}"}) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before loadSettings reads it.
    std::ofstream(file, std::ios::binary) << bytes;
    app::loadSettings();
    EXPECT_FALSE(fs::exists(file));
  }
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(dir.path)) kept.push_back(e.path().filename().string());
  // Directory order is unspecified. Sorting puts an unnumbered name before the same name with -2,
  // as a prefix sorts first.
  std::sort(kept.begin(), kept.end());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(std::regex_match(kept[0], std::regex(R"(settings\.json\.bad-\d{8}-\d{6})"))) << kept[0];
  // The second one is another second's name, or the first one's with a number.
  EXPECT_TRUE(std::regex_match(kept[1], std::regex(R"(settings\.json\.bad-\d{8}-\d{6}(-2)?)"))) << kept[1];
  std::vector<std::string> contents = {slurp(dir.path / kept[0]), slurp(dir.path / kept[1])};
  // Sorted by content so the check does not depend on which file got which name; false sorts
  // before true.
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"{\"keysOn\": false,}", "{\"keysOn\": true,}"}));
  EXPECT_TRUE(save());

  told.clear();
  fs::remove(file);
  // A file cannot be renamed over a folder, so the final step of the save fails on the real system
  // too.
  fs::create_directory(file);
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    app::state.keysLang = "hi";
  }
  EXPECT_FALSE(save()) << "settings.json is a folder";
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_EQ(told, std::vector<std::string>{app::kSettingsNotSavedNotice});
  {
    std::lock_guard<std::mutex> lock(app::stateLock);
    EXPECT_EQ(app::state.keysLang, "hi") << "the change stays for this run";
  }
  fs::remove(file);

  // Permission bits do not stop root from writing, so the read-only check would not fail as
  // expected there.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes in a read-only folder; the folder case above stands";
  told.clear();
  // Leaves a good file to compare with, and ends the earlier run of failures so that the next one
  // is told again.
  ASSERT_TRUE(save());
  const std::string before = slurp(file);
  // Without write permission on the folder, no file can be created or renamed in it. The mode is
  // put back right after the save, since tempDir could not delete the contents otherwise.
  ASSERT_EQ(::chmod(dir.path.c_str(), 0555), 0);
  EXPECT_FALSE(save()) << "read-only data folder";
  ::chmod(dir.path.c_str(), 0755);
  EXPECT_EQ(slurp(file), before);
  EXPECT_EQ(told, std::vector<std::string>{app::kSettingsNotSavedNotice});
}
