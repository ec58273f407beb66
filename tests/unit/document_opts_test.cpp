// The document converter's options as the settings give them.
#include <gtest/gtest.h>

#include "server/document_opts.h"
#include "state/settings.h"

namespace {

using document::script;

// Each case goes the whole way from JSON text through decodeSettings to documentOptions, so the
// rules of both are checked together.
TEST(DocumentOptions, ComeFromTheSettingsFileCleanedAsLoadingCleans) {
  // A file from before the document fonts: no legacy font, the Noto fonts, no legacy font to set.
  document::options o = server::documentOptions(app::decodeSettings(R"({"showStrip": true})"));
  EXPECT_TRUE(o.legacyFonts.empty());
  EXPECT_EQ(o.unicodeFontKn, "Noto Sans Kannada");
  EXPECT_EQ(o.unicodeFontDev, "Noto Sans Devanagari");
  EXPECT_EQ(o.legacyFontKn, "");
  EXPECT_EQ(o.legacyFontDev, "");

  // Five fonts go in and three come out, in their order. The fourth repeats the first but for
  // letter case, which drops it although its script differs, and the fifth has a script that is
  // not taken. " Padded" starts with a space, so it is not a valid name.
  o = server::documentOptions(app::decodeSettings(R"({"legacyFonts": [
        {"name": "Test Kannada Legacy", "script": "kn"}, {"name": "Other Kannada Legacy", "script": "kn"},
        {"name": "Test Devanagari Legacy", "script": "dev"}, {"name": "test kannada legacy", "script": "dev"},
        {"name": "Tamil Old", "script": "ta"}],
      "unicodeFontKn": " Padded", "unicodeFontDev": "Tiro Devanagari", "legacyFontKn": "Other Kannada Legacy"})"));
  ASSERT_EQ(o.legacyFonts.size(), 3u);
  EXPECT_EQ(o.legacyFonts[0].name, "Test Kannada Legacy");
  EXPECT_EQ(o.legacyFonts[0].scr, script::kn);
  EXPECT_EQ(o.legacyFonts[2].name, "Test Devanagari Legacy");
  EXPECT_EQ(o.legacyFonts[2].scr, script::dev);
  EXPECT_EQ(o.unicodeFontKn, "Noto Sans Kannada") << "not a valid name: the default";
  EXPECT_EQ(o.unicodeFontDev, "Tiro Devanagari");
  EXPECT_EQ(o.legacyFontKn, "Other Kannada Legacy") << "the chosen one";
  EXPECT_EQ(o.legacyFontDev, "Test Devanagari Legacy") << "none chosen: the first of its script";
  // The settings give no direction, so the options keep toUnicode.
  EXPECT_EQ(o.to, document::direction::toUnicode);
}

}  // namespace
