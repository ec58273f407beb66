#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/catalog.h"
#include "ui/switch_geom.h"

namespace ui {
namespace {

TEST(SwitchScale, SizeFollowsTheDpi) {
  // clang-format off
  struct Case { int dpi; double scale; int w, h; } cases[] = {
      {96, 1.0, 132, 48},
      {120, 1.25, 165, 60},
      {144, 1.5, 198, 72},
      {192, 2.0, 264, 96},
      {108, 1.125, 149, 54},  // 148.5 rounds half up
      {72, 0.75, 99, 36},
      {0, 1.0, 132, 48},      // no DPI information: 96
      {-5, 1.0, 132, 48},
  };
  // clang-format on
  for (const Case& c : cases) {
    const switchMetrics m = setScale(c.dpi);
    EXPECT_DOUBLE_EQ(m.scale, c.scale) << c.dpi;
    EXPECT_EQ(m.w, c.w) << c.dpi;
    EXPECT_EQ(m.h, c.h) << c.dpi;
  }
}

TEST(SwitchPlace, SavedCornerOnTheVirtualScreen) {
  const screenRect one{0, 0, 1920, 1080};
  const screenRect twoLeft{-1280, -200, 3200, 1280};  // a second monitor left of and above the first
  // clang-format off
  struct Case { screenRect v; int x, y; bool on; } cases[] = {
      {one, 100, 100, true},
      {one, -20, -20, true},      // up to 20 pixels off the top left still counts
      {one, -21, 100, false},
      {one, 100, -21, false},
      {one, 1879, 1049, true},    // a corner at least 40 wide and 30 high of the switch stays visible
      {one, 1880, 500, false},
      {one, 500, 1050, false},
      {one, -1000, 300, false},   // where the removed left monitor was
      {twoLeft, -1000, 300, true},
      {twoLeft, -1300, -220, true},
      {twoLeft, -1301, 0, false},
      {twoLeft, 1879, 1049, true},
      {one, 2147483647, 0, false},  // corrupt saved values never wrap round
      {one, -2147483647 - 1, 0, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(onScreen(c.x, c.y, c.v), c.on) << c.x << "," << c.y << " on " << c.v.left << "," << c.v.top;
  }
}

TEST(SwitchPlace, DefaultIsBottomRightOfTheWorkArea) {
  // clang-format off
  struct Case { int dpi; screenRect work; switchPoint at; } cases[] = {
      {96, {0, 0, 1280, 770}, {1280 - 132 - 18, 770 - 48 - 18}},
      {120, {0, 0, 1280, 770}, {1280 - 165 - 23, 770 - 60 - 23}},  // margin 22.5 rounds up
      {144, {0, 0, 1280, 770}, {1280 - 198 - 27, 770 - 72 - 27}},
      {96, {60, 0, 1220, 800}, {1280 - 132 - 18, 800 - 48 - 18}},  // taskbar on the left
      {96, {0, 40, 1280, 760}, {1280 - 132 - 18, 800 - 48 - 18}},  // taskbar at the top
      {96, {-1920, 0, 1920, 1040}, {-132 - 18, 1040 - 48 - 18}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(defaultPlace(c.work, setScale(c.dpi)), c.at) << c.dpi;
}

TEST(SwitchLook, ColoursAndLabelByState) {
  constexpr std::uint32_t green = 0xFF16A34A, amber = 0xFFD97706, grey = 0xF0373C48;
  struct Case {
    bool on;
    const char* lang;
    const char* mode;
    bool oldKn, oldDev;
    std::uint32_t body;
    const char* label;
  }
  // clang-format off
  cases[] = {
      {true, "kn", "unicode", false, false, green, "ON"},
      {true, "kn", "legacy", false, false, amber, "OLD"},
      {true, "kn", "auto", true, false, amber, "OLD"},
      {true, "kn", "auto", false, true, green, "ON"},    // the Devanagari verdict is not Kannada's
      {true, "kn", "unicode", true, true, green, "ON"},  // an explicit mode beats the verdict
      {true, "hi", "auto", false, true, amber, "OLD"},
      {true, "mr", "auto", true, false, green, "ON"},
      {true, "ne", "legacy", false, false, amber, "OLD"},
      {true, "ta", "legacy", true, true, green, "ON"},   // no legacy form for Tamil
      {false, "kn", "legacy", true, true, grey, "OFF"},
      {false, "ru", "unicode", false, false, grey, "OFF"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const switchColours got = coloursFor({c.on, c.lang, c.mode, c.oldKn, c.oldDev});
    EXPECT_EQ(got.body, c.body) << c.lang << " " << c.mode;
    EXPECT_EQ(got.labelText, c.label) << c.lang << " " << c.mode;
  }
  EXPECT_EQ(coloursFor({true, "kn", "unicode"}),
            (switchColours{green, 0xFFFFFFFF, 0xFF86EFAC, 0xFF15803D, 0xFFFFFFFF, "ON"}));
  EXPECT_EQ(coloursFor({true, "kn", "legacy"}),
            (switchColours{amber, 0xFFFFFFFF, 0xFFFDBA74, 0xFFB45309, 0xFFFFFFFF, "OLD"}));
  EXPECT_EQ(coloursFor({false, "kn", "auto"}),
            (switchColours{grey, 0xFF969EAC, 0, 0xFF282C36, 0xFFCBD2DE, "OFF"}));
}

TEST(SwitchLook, KnobGlyphByLanguage) {
  // clang-format off
  struct Case { const char* lang; const char* glyph; } cases[] = {
      {"kn", "ಕ"}, {"hi", "क"}, {"ta", "க"}, {"ur", "ا"}, {"ru", "Я"}, {"it", "È"},
      {"xx", "ಕ"},  // no glyph: the Kannada letter
      {"", "ಕ"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(knobGlyph(c.lang), c.glyph) << c.lang;
}

std::string describe(const switchShape& s) {
  static const char* kinds[] = {"pill", "circle", "text"};
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s %08X %.2f,%.2f %.2fx%.2f", kinds[s.what], unsigned(s.colour), s.x, s.y,
                s.w, s.h);
  std::string out = buf;
  if (s.what == switchShape::kText) {
    std::snprintf(buf, sizeof buf, " %s %.2f ", s.bold ? "bold" : "regular", s.size);
    out += buf;
    out += s.label;
  }
  return out;
}

TEST(SwitchPicture, TypingOnInKannadaAt96Dpi) {
  // m 3, body 126 x 41, knob 31 at (93, 8): label on the left, knob on the right.
  // clang-format off
  const std::vector<std::string> want = {
      "pill 0E000000 2.10,4.80 127.80x42.20",
      "pill 11000000 2.40,4.20 127.20x41.80",
      "pill 1A000000 2.70,3.60 126.60x41.40",
      "pill FF16A34A 3.00,3.00 126.00x41.00",
      "circle FF86EFAC 90.50,5.50 36.00x36.00",
      "circle FFFFFFFF 93.00,8.00 31.00x31.00",
      "text FF15803D 93.00,6.14 31.00x31.00 bold 19.22 ಕ",
      "text FF15803D 93.00,24.12 31.00x14.26 regular 9.30 ▾",
      "text FFFFFFFF 3.00,3.00 90.00x41.00 bold 15.00 ON",
  };
  // clang-format on
  std::vector<std::string> got;
  for (const switchShape& s : switchPicture({true, "kn", "unicode"}, setScale(96)))
    got.push_back(describe(s));
  EXPECT_EQ(got, want);
}

TEST(SwitchPicture, TypingOffAt144Dpi) {
  // s 1.5: m 4.5, body 189 x 61.5, knob 46.5 at (12, 12); no halo, label right of the knob.
  // clang-format off
  const std::vector<std::string> want = {
      "pill 0E000000 3.15,7.20 191.70x63.30",
      "pill 11000000 3.60,6.30 190.80x62.70",
      "pill 1A000000 4.05,5.40 189.90x62.10",
      "pill F0373C48 4.50,4.50 189.00x61.50",
      "circle FF969EAC 12.00,12.00 46.50x46.50",
      "text FF282C36 12.00,9.21 46.50x46.50 bold 28.83 Я",
      "text FF282C36 12.00,36.18 46.50x21.39 regular 13.95 ▾",
      "text FFCBD2DE 58.50,4.50 135.00x61.50 bold 22.50 OFF",
  };
  // clang-format on
  std::vector<std::string> got;
  for (const switchShape& s : switchPicture({false, "ru", "auto"}, setScale(144))) got.push_back(describe(s));
  EXPECT_EQ(got, want);
}

TEST(SwitchPicture, EveryStateFitsItsBitmapAndKeepsLabelOffTheKnob) {
  for (int dpi : {96, 120, 144, 168, 192}) {
    const switchMetrics m = setScale(dpi);
    for (bool on : {true, false}) {
      const switchLayout l = layoutFor(m, on);
      const std::vector<switchShape> pic = switchPicture({on, "kn", "legacy"}, m);
      for (const switchShape& s : pic) {
        EXPECT_GE(s.x, 0) << dpi << " " << describe(s);
        EXPECT_GE(s.y, 0) << dpi << " " << describe(s);
        EXPECT_LE(s.x + s.w, m.w + 1e-9) << dpi << " " << describe(s);
        EXPECT_LE(s.y + s.h, m.h + 1e-9) << dpi << " " << describe(s);
      }
      const switchShape& label = pic.back();
      ASSERT_EQ(label.what, switchShape::kText);
      if (on) {
        EXPECT_DOUBLE_EQ(label.x + label.w, l.kx) << dpi;  // label left, up to the knob
        EXPECT_DOUBLE_EQ(l.kx + l.kd + 5 * m.scale, l.m + l.bw) << dpi;
      } else {
        EXPECT_DOUBLE_EQ(label.x, l.kx + l.kd) << dpi;  // label right of the knob
        EXPECT_DOUBLE_EQ(l.kx, l.m + 5 * m.scale) << dpi;
      }
      // The knob sits inside the body with the same 5 s margin above and below.
      EXPECT_DOUBLE_EQ(l.ky - l.m, l.m + l.bh - (l.ky + l.kd)) << dpi;
    }
  }
}

TEST(SwitchClick, KnobOrBody) {
  const switchLayout on = layoutFor(setScale(96), true);    // knob 93..124 x 8..39
  const switchLayout off = layoutFor(setScale(96), false);  // knob 8..39 x 8..39
  const switchLayout big = layoutFor(setScale(144), true);  // knob 139.5..186 x 12..58.5
  // clang-format off
  struct Case { const switchLayout* l; int x, y; bool knob; } cases[] = {
      {&on, 108, 23, true},
      {&on, 91, 23, true},   // 2 pixels to spare, bounds included
      {&on, 90, 23, false},
      {&on, 126, 41, true},
      {&on, 127, 23, false},
      {&on, 108, 42, false},
      {&on, 108, 5, false},
      {&on, 30, 23, false},  // the "ON" label toggles
      {&off, 20, 20, true},
      {&off, 100, 20, false},  // the "OFF" label toggles
      {&big, 138, 10, true},
      {&big, 188, 60, true},
      {&big, 189, 30, false},
      {&big, 100, 30, false},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(onKnob(*c.l, c.x, c.y), c.knob) << c.x << "," << c.y;
}

TEST(SwitchDrag, SmallMovesAreClicksLongerOnesDrag) {
  struct Case {
    const char* name;
    int dpi;
    std::vector<switchPoint> moves;  // cursor positions after a press at (500, 500)
    switchPoint corner;              // where the window is afterwards; it starts at (1000, 700)
    pressEnd end;
  } cases[] = {
      {"no move", 96, {}, {1000, 700}, pressEnd::kClick},
      {"5 pixels is still a click", 96, {{503, 504}, {500, 505}}, {1000, 700}, pressEnd::kClick},
      {"just over 5 pixels drags", 96, {{504, 504}}, {1004, 704}, pressEnd::kMoved},
      {"once moved, back to the start is still a drag",
       96,
       {{520, 490}, {500, 500}},
       {1000, 700},
       pressEnd::kMoved},
      {"the window follows every move", 96, {{540, 430}, {-300, 900}}, {200, 1100}, pressEnd::kMoved},
      {"at 144 dpi the circle is 8 pixels", 144, {{505, 505}}, {1000, 700}, pressEnd::kClick},
      {"at 144 dpi 9 pixels drags", 144, {{509, 500}}, {1009, 700}, pressEnd::kMoved},
  };
  for (const Case& c : cases) {
    dragState d;
    switchPoint corner{1000, 700};
    dragPress(d, {500, 500}, corner);
    for (switchPoint p : c.moves) {
      if (auto to = dragMove(d, p, setScale(c.dpi).scale)) corner = *to;
    }
    EXPECT_EQ(corner, c.corner) << c.name;
    EXPECT_EQ(dragRelease(d), c.end) << c.name;
    // After the release nothing moves the window and a second release is nothing.
    EXPECT_FALSE(dragMove(d, {900, 900}, 1.0)) << c.name;
    EXPECT_EQ(dragRelease(d), pressEnd::kNone) << c.name;
  }
}

TEST(SwitchDrag, LostCaptureEndsThePressWithoutAClick) {
  dragState d;
  EXPECT_FALSE(dragMove(d, {10, 10}, 1.0));  // no press: a move does nothing
  EXPECT_EQ(dragCancel(d), pressEnd::kNone);

  dragPress(d, {500, 500}, {0, 0});
  dragMove(d, {502, 502}, 1.0);
  EXPECT_EQ(dragCancel(d), pressEnd::kNone);  // not moved: no click, typing is not toggled
  EXPECT_FALSE(dragMove(d, {600, 600}, 1.0));

  dragPress(d, {500, 500}, {0, 0});
  dragMove(d, {600, 500}, 1.0);
  EXPECT_EQ(dragCancel(d), pressEnd::kMoved);  // a drag keeps where it got to
  EXPECT_FALSE(dragMove(d, {700, 500}, 1.0));
  EXPECT_EQ(dragRelease(d), pressEnd::kNone);
}

TEST(SwitchLangMenu, CatalogueOrderWithTheCurrentChecked) {
  const std::vector<langItem> items = langMenu("ta");
  ASSERT_EQ(items.size(), catalog::kLangOrder.size());
  EXPECT_EQ(items.front(), (langItem{100, "Kannada · ಕನ್ನಡ", false}));
  EXPECT_EQ(items[3], (langItem{103, "Tamil · தமிழ்", true}));
  EXPECT_EQ(items.back(), (langItem{119, "Italian · Italiano", false}));
  int checked = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    checked += items[i].checked;
    EXPECT_EQ(items[i].text, catalog::langName(catalog::kLangOrder[i]));
    EXPECT_EQ(langMenuChoice(items[i].id), catalog::kLangOrder[i]);  // every item chooses its language
  }
  EXPECT_EQ(checked, 1);
  for (const langItem& it : langMenu("xx")) EXPECT_FALSE(it.checked) << it.id;
}

TEST(SwitchLangMenu, IdsOutsideTheMenuDoNothing) {
  for (int id : {0, 1, 99, 120, 200, -100}) EXPECT_FALSE(langMenuChoice(id)) << id;
}

}  // namespace
}  // namespace ui
