// The pressed-since bit of the asynchronous key state survives a read by another part of the
// program, so a click seen first by the caret watcher still ends the word being typed.
#include <gtest/gtest.h>

#include <cstdint>

#include "typing/async_keys.h"

namespace {

constexpr int lbutton = 0x01, rbutton = 0x02;

TEST(AsyncKeys, ClickReadByTheWatcherStillReachesTheKeyHandler) {
  typing::pressedMemory m;
  // The watcher reads first and gets the bit from the system (held no more: the click ended).
  EXPECT_FALSE(m.held(lbutton, 0x0001));
  // The system has cleared it; the key handler still learns of the click, once.
  EXPECT_EQ(m.take(lbutton, 0x0000), 0x0001);
  EXPECT_EQ(m.take(lbutton, 0x0000), 0x0000);
  // Held now: the watcher's answer, with nothing kept when the bit was not set.
  EXPECT_TRUE(m.held(lbutton, 0x8000));
  EXPECT_EQ(m.take(lbutton, 0x8000), 0x8000);
  // Each key has its own bit, and a bit the system still gives is passed straight on.
  EXPECT_FALSE(m.held(rbutton, 0x0001));
  EXPECT_EQ(m.take(lbutton, 0x0000), 0x0000);
  EXPECT_EQ(m.take(rbutton, 0x8001), 0x8001);
  EXPECT_EQ(m.take(rbutton, 0x0000), 0x0000);
  // Out-of-range codes are passed through untouched.
  EXPECT_FALSE(m.held(300, 0x0001));
  EXPECT_EQ(m.take(300, 0x0000), 0x0000);
}

}  // namespace
