// The candidate strip's portable side: its size, its place beside the caret, and the round trip
// of a request from the key handler through the tray thread to the board the key handler reads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ui/strip.h"

namespace {

using ui::stripPoint;
using ui::stripRect;

TEST(StripScale, TextFollowsDpiAndTextScaleTheFrameOnlyDpi) {
  // clang-format off
  struct Case { int dpi, percent; int fontPx, padX; } cases[] = {
      {96, 100, 18, 6},
      {0, 100, 18, 6},      // an unknown DPI is 96
      {144, 100, 27, 9},    // 150 %
      {192, 100, 36, 12},
      {96, 150, 27, 6},     // the text scale enlarges the text alone
      {144, 200, 54, 9},
      {96, 225, 41, 6},     // the largest text scale Windows offers
      {96, 300, 18, 6},     // out of range: as 100
      {96, 99, 18, 6},
      {96, -5, 18, 6},
  };
  // clang-format on
  for (const Case& c : cases) {
    const ui::stripMetrics m = ui::stripScale(c.dpi, c.percent);
    EXPECT_EQ(m.fontPx, c.fontPx) << c.dpi << " " << c.percent;
    EXPECT_EQ(m.padX, c.padX) << c.dpi << " " << c.percent;
  }
  EXPECT_EQ(ui::textScalePercent(130, true), 130);
  EXPECT_EQ(ui::textScalePercent(130, false), 100) << "no value in the registry";
  EXPECT_EQ(ui::textScalePercent(0, true), 100);
}

TEST(StripLayout, CellsFollowTheMeasuredWidthsSideBySide) {
  const ui::stripMetrics m = ui::stripScale(96, 100);  // padX 6, gap 10, numberGap 3, padY 3
  const ui::stripLayout l = ui::layoutStrip({40, 25, 60}, 9, 24, m);
  ASSERT_EQ(l.cells.size(), 3u);
  EXPECT_EQ(l.cells[0], (ui::stripCell{6, 18, 58}));
  EXPECT_EQ(l.cells[1], (ui::stripCell{68, 80, 105}));
  EXPECT_EQ(l.cells[2], (ui::stripCell{115, 127, 187}));
  EXPECT_EQ(l.w, 193);
  EXPECT_EQ(l.h, 30) << "the font's line height with the padding above and below";
  // A font that reports a line lower than its size still leaves the size; more than 8 are cut.
  const ui::stripLayout many = ui::layoutStrip(std::vector<int>(11, 10), 9, 4, m);
  EXPECT_EQ(many.cells.size(), 8u);
  EXPECT_EQ(many.h, 18 + 6);
  // At 200 % everything but the measured widths doubles.
  const ui::stripLayout big = ui::layoutStrip({40}, 18, 48, ui::stripScale(192, 100));
  EXPECT_EQ(big.cells[0], (ui::stripCell{12, 36, 76}));
  EXPECT_EQ(big.w, 88);
}

TEST(StripAnchor, ThreadCaretThenAutomationCaretThenTheFocusedWindowsBottom) {
  const stripRect caret{100, 200, 101, 218}, uia{300, 400, 302, 420}, window{50, 60, 650, 460};
  const stripRect none{};
  // clang-format off
  struct Case { const char* why; std::optional<stripRect> t, u, w; std::optional<stripRect> want; } cases[] = {
      {"the thread's caret first", caret, uia, window, caret},
      {"a caret with no width still counts", stripRect{100, 200, 100, 218}, uia, window,
       stripRect{100, 200, 100, 218}},
      {"an empty caret rectangle: automation's", none, uia, window, uia},
      {"none from the thread", std::nullopt, uia, window, uia},
      {"only the window: its bottom left edge", none, none, window, stripRect{50, 460, 50, 460}},
      {"nothing at all", std::nullopt, none, stripRect{5, 5, 5, 5}, std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(ui::stripAnchor(c.t, c.u, c.w), c.want) << c.why;
}

TEST(StripPlace, BelowTheCaretFlippedAboveAndKeptInsideTheWorkArea) {
  const stripRect work{0, 0, 1920, 1040};  // a taskbar below 1040
  const int w = 200, h = 30, gap = 4;
  // clang-format off
  struct Case { const char* why; stripRect caret; stripRect area; stripPoint want; } cases[] = {
      {"below, left edges aligned", {100, 200, 101, 220}, work, {100, 224}},
      {"no room below: above", {100, 1000, 101, 1020}, work, {100, 966}},
      {"just fits below", {100, 986, 101, 1006}, work, {100, 1010}},
      {"right edge: pushed left", {1850, 200, 1851, 220}, work, {1720, 224}},
      {"left of the work area: pushed right", {-40, 200, -39, 220}, work, {0, 224}},
      {"a second monitor on the left", {-1500, 500, -1499, 520}, {-1920, 0, 0, 1080}, {-1500, 524}},
      {"a tall caret in a short area: the side with more room, kept inside",
       {10, 5, 11, 70}, {0, 0, 800, 90}, {10, 60}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(ui::placeStrip(c.caret, w, h, c.area, gap), c.want) << c.why;
}

TEST(StripFonts, NirmalaFirstThenFamiliesOfTheScriptThenSegoe) {
  using faces = std::vector<std::string_view>;
  EXPECT_EQ(ui::stripFontFaces("kn"),
            (faces{"Nirmala UI", "Noto Sans Kannada UI", "Noto Sans Kannada", "Lohit Kannada", "Segoe UI"}));
  EXPECT_EQ(ui::stripFontFaces("mr")[2], "Noto Sans Devanagari") << "Marathi is written in Devanagari";
  EXPECT_EQ(ui::stripFontFaces("or")[3], "Lohit Odia");
  EXPECT_EQ(ui::stripFontFaces("ru"), (faces{"Nirmala UI", "Segoe UI"}));
}

TEST(StripTitle, NumbersTheCandidates) {
  EXPECT_EQ(ui::stripTitle({"ಕನ್ನಡ", "ಕನಡ"}), "1 ಕನ್ನಡ  2 ಕನಡ");
  EXPECT_EQ(ui::stripTitle({}), "");
  EXPECT_EQ(ui::stripTitle(std::vector<std::string>(9, "x")), "1 x  2 x  3 x  4 x  5 x  6 x  7 x  8 x");
}

// The tray thread's side with a fake window and a ranking that records what it was asked.
struct fakeStrip {
  ui::stripQueue q;
  typing::stripBoard board;
  bool enabled = true;
  std::vector<std::string> events;
  std::function<void()> whileRanking;  // e.g. a key that comes in while the strip ranks

  ui::stripLinks links() {
    ui::stripLinks l;
    l.enabled = [this] { return enabled; };
    l.candidatesFor = [this](std::u32string_view keys, std::string_view lang) {
      events.push_back("rank " + std::string(keys.begin(), keys.end()) + " " + std::string(lang));
      if (whileRanking) std::exchange(whileRanking, nullptr)();
      if (keys == U"zz") return std::vector<std::string>{};
      std::vector<std::string> c;
      for (int i = 0; i < 10; ++i) c.push_back(std::string(keys.begin(), keys.end()) + std::to_string(i));
      return c;
    };
    l.show = [this](const typing::stripWord& w, const std::vector<std::string>& c) {
      events.push_back("show " + std::to_string(w.word) + " " + std::to_string(c.size()));
    };
    l.hide = [this] { events.push_back("hide"); };
    return l;
  }
  bool show(std::uint64_t n, std::u32string keys) {
    return q.post({true, {n, std::move(keys), "kn", "", 0}});
  }
};

TEST(StripServe, TheNewestRequestIsRankedPublishedThenShown) {
  fakeStrip f;
  EXPECT_TRUE(f.show(1, U"ka")) << "the first request wakes the tray thread";
  EXPECT_FALSE(f.show(1, U"kan")) << "one already waiting: no second message";
  EXPECT_FALSE(f.show(2, U"na"));
  ui::serveStrip(f.q, f.board, f.links());
  EXPECT_EQ(f.events, (std::vector<std::string>{"rank na kn", "show 2 8"}));
  EXPECT_EQ(f.board.showing(2).size(), 8u);
  EXPECT_EQ(f.board.showing(2).front(), "na0");
  EXPECT_TRUE(f.board.showing(1).empty()) << "an older word reads nothing";
  // The message that finds the queue empty does nothing.
  ui::serveStrip(f.q, f.board, f.links());
  EXPECT_EQ(f.events.size(), 2u);

  // A hide clears the board; so does a word without candidates.
  EXPECT_TRUE(f.q.post({false, {}}));
  ui::serveStrip(f.q, f.board, f.links());
  EXPECT_EQ(f.events.back(), "hide");
  EXPECT_TRUE(f.board.showing(2).empty());
  f.show(3, U"ab");
  ui::serveStrip(f.q, f.board, f.links());
  f.show(3, U"zz");
  ui::serveStrip(f.q, f.board, f.links());
  EXPECT_EQ(f.events.back(), "hide");
  EXPECT_TRUE(f.board.showing(3).empty()) << "the candidates of the word's earlier keys are gone";
}

TEST(StripServe, StaleRankingIsDroppedAndTheStripOffNeverRanks) {
  fakeStrip f;
  f.show(1, U"ab");
  f.whileRanking = [&] { EXPECT_TRUE(f.show(1, U"abc")) << "taken already: the newer key wakes again"; };
  ui::serveStrip(f.q, f.board, f.links());
  EXPECT_EQ(f.events, (std::vector<std::string>{"rank ab kn"})) << "not shown: the word has moved on";
  EXPECT_TRUE(f.board.showing(1).empty());
  ui::serveStrip(f.q, f.board, f.links());
  EXPECT_EQ(f.board.showing(1).front(), "abc0");

  f.enabled = false;
  f.events.clear();
  f.show(2, U"ka");
  ui::serveStrip(f.q, f.board, f.links());
  EXPECT_EQ(f.events, (std::vector<std::string>{"hide"}));
  EXPECT_TRUE(f.board.showing(1).empty());
}

// Keys post from one thread while the tray thread serves: every burst ends with the newest word
// on the board, and no message is lost (each post that found the queue empty is served).
TEST(StripServe, PostsFromTheHookThreadAreNeverLost) {
  fakeStrip f;
  std::atomic<int> wakes{0};
  std::atomic<bool> done{false};
  std::thread hook([&] {
    for (std::uint64_t n = 1; n <= 2000; ++n)
      if (f.show(n, U"ka")) wakes.fetch_add(1);
    done = true;
  });
  int served = 0;
  while (!done || served < wakes.load()) {
    if (served < wakes.load()) {
      ui::serveStrip(f.q, f.board, f.links());
      ++served;
    } else {
      std::this_thread::yield();
    }
  }
  hook.join();
  EXPECT_FALSE(f.q.pending());
  EXPECT_EQ(f.board.showing(2000).size(), 8u);
}

// The strip for a program without a Win32 caret: placed at the window's bottom, the worker asked,
// moved when its answer is for the word still on screen; the next key of the word starts at the
// last answer, and late or foreign answers never move it.
TEST(StripCarets, AnswersMoveTheStripOnlyForTheWordOnScreen) {
  using ui::caretAnswer;
  const stripRect window{50, 60, 650, 460}, at1{300, 400, 300, 420}, at2{310, 400, 310, 420};
  const std::uintptr_t edit = 0x10, other = 0x20;
  ui::stripCarets c;

  ui::stripCarets::plan p = c.showing(1, edit, false);
  EXPECT_TRUE(p.ask);
  EXPECT_EQ(p.uia, std::nullopt) << "nothing known yet for this word";
  EXPECT_EQ(ui::stripAnchor(std::nullopt, p.uia, window), (stripRect{50, 460, 50, 460}));
  EXPECT_EQ(c.answered(caretAnswer{{1, edit}, at1}), at1);
  EXPECT_EQ(c.current(), at1) << "the re-placement timer keeps the answer's place";

  // The next key of the same word: the last answer until the new one comes.
  p = c.showing(1, edit, false);
  EXPECT_TRUE(p.ask);
  EXPECT_EQ(ui::stripAnchor(std::nullopt, p.uia, window), at1);
  EXPECT_EQ(c.answered(caretAnswer{{1, edit}, at2}), at2);
  EXPECT_EQ(c.answered(caretAnswer{{1, edit}, std::nullopt}), std::nullopt) << "found nothing: stays";
  EXPECT_EQ(c.answered(caretAnswer{{1, edit}, stripRect{1, 2, 3, 2}}), std::nullopt) << "no height";
  EXPECT_EQ(c.current(), at2);

  // A new word: the old word's place is not used, and the old word's late answer is dropped.
  p = c.showing(2, edit, false);
  EXPECT_EQ(p.uia, std::nullopt);
  EXPECT_EQ(c.current(), std::nullopt);
  EXPECT_EQ(c.answered(caretAnswer{{1, edit}, at1}), std::nullopt) << "an earlier word";
  EXPECT_EQ(c.answered(caretAnswer{{2, other}, at1}), std::nullopt) << "another window";
  EXPECT_EQ(c.answered(caretAnswer{{2, edit}, at2}), at2);
  EXPECT_EQ(c.answered(caretAnswer{{1, edit}, at1}), std::nullopt);
  EXPECT_EQ(c.showing(2, edit, false).uia, at2) << "a late answer for an earlier word kept the newer place";

  // Hidden: an answer still on its way moves nothing.
  c.hidden();
  EXPECT_EQ(c.answered(caretAnswer{{2, edit}, at1}), std::nullopt);
  EXPECT_EQ(c.current(), std::nullopt);

  // The thread's caret wins: no question, and answers from before do not move the strip.
  p = c.showing(2, edit, true);
  EXPECT_FALSE(p.ask);
  EXPECT_EQ(p.uia, std::nullopt);
  EXPECT_EQ(c.answered(caretAnswer{{2, edit}, at2}), std::nullopt);
  EXPECT_EQ(c.current(), std::nullopt);
}

TEST(StripCarets, RemembersOneCaretPerWindowForTheNewestWindows) {
  ui::stripCarets c;
  const auto caretFor = [](int n) { return stripRect{n, 10, n, 30}; };
  const std::size_t n = ui::stripCarets::kWindows + 1;
  for (std::size_t w = 1; w <= n; ++w) {
    c.showing(w, w, false);
    EXPECT_EQ(c.answered({{w, w}, caretFor(int(w))}), caretFor(int(w)));
  }
  EXPECT_EQ(c.showing(1, 1, false).uia, std::nullopt) << "the oldest window is forgotten";
  for (std::size_t w = 2; w <= n; ++w) EXPECT_EQ(c.showing(w, w, false).uia, caretFor(int(w))) << w;
}

TEST(CaretAsks, TheNewestQuestionWinsAndTheWorkerWaitsForOne) {
  ui::caretAsks asks;
  asks.post({1, 7});
  asks.post({2, 7});
  EXPECT_EQ(asks.wait(), (ui::caretAsk{2, 7}));

  // The worker blocks until a question comes, and close() ends the wait with none.
  std::optional<ui::caretAsk> got;
  std::atomic<bool> taken{false}, ended{false};
  std::thread worker([&] {
    got = asks.wait();
    taken = true;
    std::optional<ui::caretAsk> after = asks.wait();
    EXPECT_EQ(after, std::nullopt);
    ended = true;
  });
  asks.post({3, 8});
  while (!taken) std::this_thread::yield();
  EXPECT_EQ(got, (ui::caretAsk{3, 8}));
  asks.close();
  worker.join();
  EXPECT_TRUE(ended);
  asks.post({4, 8});
  EXPECT_EQ(asks.wait(), std::nullopt) << "closed: questions are dropped";
}

}  // namespace
