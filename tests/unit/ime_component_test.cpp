// The component description the input-method framework reads: an engine per catalogue language,
// named so the program finds the language again, and text that stays well-formed XML; and the
// method shared through the settings file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/catalog.h"
#include "ime/component.h"
#include "ime/shared.h"
#include "state/settings.h"

namespace {

std::size_t count(const std::string& s, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(imeComponent, oneEnginePerLanguageInCatalogueOrder) {
  const std::string xml = ime::componentXml({"/opt/q & a/qolu-ibus --ibus", "input-keyboard", "1.0.1"});
  EXPECT_EQ(count(xml, "<engine>"), catalog::kLangOrder.size());
  std::size_t last = 0;
  for (std::string_view code : catalog::kLangOrder) {
    const std::string name = "<name>qolu-" + std::string(code) + "</name>";
    const std::size_t at = xml.find(name);
    ASSERT_NE(at, std::string::npos) << code;
    EXPECT_GT(at, last) << code;
    last = at;
    EXPECT_NE(xml.find("<language>" + std::string(code) + "</language>", at), std::string::npos);
    EXPECT_EQ(ime::engineLang("qolu-" + std::string(code)), code);
  }
  EXPECT_NE(xml.find("<longname>Kannada (QOLU)</longname>"), std::string::npos);
  // The command line is escaped, not cut.
  EXPECT_NE(xml.find("<exec>/opt/q &amp; a/qolu-ibus --ibus</exec>"), std::string::npos);
  EXPECT_EQ(xml.find("& "), std::string::npos);
}

TEST(imeComponent, foreignEngineNamesHaveNoLanguage) {
  for (const char* name : {"", "qolu-", "qolu-xx", "m17n:kn:itrans", "kn", "qolu-kn-extra"})
    EXPECT_EQ(ime::engineLang(name), "") << name;
}

}  // namespace

namespace {

// The method comes from the settings file the other programs write, old names and all.
TEST(imeShared, methodThroughSettingsFile) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qolu-ime-shared-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  EXPECT_EQ(ime::sharedMethod(dir), "");
  const auto write = [&](std::string_view bytes) {
    std::ofstream(dir / "settings.json", std::ios::binary | std::ios::trunc) << bytes;
  };
  write(R"({"keysOn": true, "keysLang": "hi", "engine": "mobile"})");
  EXPECT_EQ(ime::sharedMethod(dir), "mobile");
  write(R"({"engine": "kgp"})");
  EXPECT_EQ(ime::sharedMethod(dir), "classic");
  write(R"({"engine": "qwerty"})");
  EXPECT_EQ(ime::sharedMethod(dir), "");
  write("not json");
  EXPECT_EQ(ime::sharedMethod(dir), "");

  // A choice in the framework's menu changes the method and nothing else.
  write(R"({"keysOn": true, "keysLang": "hi", "engine": "classic", "showStrip": false})");
  ASSERT_TRUE(ime::writeSharedMethod(dir, "mobile"));
  EXPECT_EQ(ime::sharedMethod(dir), "mobile");
  std::ifstream in(dir / "settings.json", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const app::settingsFile f = app::decodeSettings(bytes);
  EXPECT_TRUE(f.KeysOn);
  EXPECT_EQ(f.KeysLang, "hi");
  EXPECT_FALSE(f.ShowStrip);
  // A damaged file is the user's: it stays as it is (the program keeps it aside and says so).
  write("{\"keysLang\": \"hi\", broken");
  EXPECT_FALSE(ime::writeSharedMethod(dir, "phonetic"));
  {
    std::ifstream damaged(dir / "settings.json", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(damaged)), std::istreambuf_iterator<char>()),
              "{\"keysLang\": \"hi\", broken");
  }
  // No file: none is made.
  std::filesystem::remove(dir / "settings.json");
  EXPECT_FALSE(ime::writeSharedMethod(dir, "phonetic"));
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// Typing in every app is available on Linux once the engines are where the framework looks.
TEST(imeShared, installedWhereTheFrameworkLooks) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("qolu-ime-installed-" + std::to_string(::getpid()));
  const std::filesystem::path a = root / "a", b = root / "b", user = root / "user";
  for (const auto& d : {a, b, user / "ibus" / "component"}) std::filesystem::create_directories(d);
  const std::string path = a.string() + ":" + b.string();
  EXPECT_FALSE(ime::engineInstalled(path, user));
  std::ofstream(b / "qolu.xml") << "<component/>";
  EXPECT_TRUE(ime::engineInstalled(path, user));
  EXPECT_TRUE(ime::engineInstalled(":" + b.string() + ":", {}));
  EXPECT_FALSE(ime::engineInstalled(a.string(), user));
  std::ofstream(user / "ibus" / "component" / "qolu.xml") << "<component/>";
  EXPECT_TRUE(ime::engineInstalled(a.string(), user));
  std::filesystem::remove_all(root);
}

TEST(imeShared, onOffAndLanguageThroughSettingsFile) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qolu-ime-on-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  EXPECT_EQ(ime::readShared(dir), (ime::sharedState{"", -1, ""}));
  std::ofstream(dir / "settings.json", std::ios::trunc) << R"({"keysOn": true, "engine": "phonetic"})";
  EXPECT_EQ(ime::readShared(dir), (ime::sharedState{"phonetic", 1, ""}));
  std::ofstream(dir / "settings.json", std::ios::trunc) << R"({"keysOn": false, "keysLang": "xx"})";
  EXPECT_EQ(ime::readShared(dir), (ime::sharedState{"", 0, ""}));
  ASSERT_TRUE(ime::writeSharedLang(dir, "ta"));
  EXPECT_EQ(ime::readShared(dir), (ime::sharedState{"", 0, "ta"}));
  std::filesystem::remove_all(dir);
}

}  // namespace
