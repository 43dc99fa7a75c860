/*
 * Checks how both prompt settings structs become PromptOptions: the defaults for a null struct,
 * bounded copying and display conversion of the text fields, and the clamping of numeric fields
 * into their ranges.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "PromptOptions.h"

using namespace kx::desk;

TEST(DeskPromptOptions, ShouldStartFromTheDefaults) {
  // The casts pick each overload, and a null pointer must give the same defaults through both.
  for (const PromptOptions& o : {PromptOptionsFrom(static_cast<const PromptSettings*>(nullptr)),
                                 PromptOptionsFrom(static_cast<const PromptSettingsEx*>(nullptr))}) {
    EXPECT_EQ(o.displayTimeMs, 1000);
    EXPECT_EQ(o.title, "提示信息");
    EXPECT_EQ(o.text, "");
    EXPECT_EQ(o.remindText, "不再提醒");
    EXPECT_FALSE(o.showIcon);
    EXPECT_EQ(o.style, 1);
    EXPECT_EQ(o.pointerCorner, 3);
    EXPECT_EQ(o.pointerMode, 1);
    EXPECT_EQ(o.animation, 0);
    EXPECT_TRUE(o.remindLine);
    EXPECT_EQ(o.kind, 0);
    EXPECT_EQ(o.font, nullptr);
  }
}

TEST(DeskPromptOptions, ShouldCopyTextsWithBoundsAndConvertThemForDisplay) {
  PromptSettingsEx s{};
  std::memset(s.title, 'T', sizeof s.title);  // no NUL anywhere
  std::strcpy(s.text, "\xb2\xbb\xd4\xd9 \xff\xfe ok");  // GBK, then bytes that are not GBK
  std::memset(s.remindText, 0, sizeof s.remindText);
  std::memcpy(s.remindText, "abc\xb2", 4);  // ends in half a character
  s.remindLine = 1;
  PromptOptions o = PromptOptionsFrom(&s);
  // With no terminator the copy stops at the end of the field, so all 256 chars arrive and nothing
  // past them.
  EXPECT_EQ(o.title, std::string(256, 'T'));
  EXPECT_EQ(o.text.substr(0, 7), "不再 ");
  // Bytes that cannot be converted do not end the conversion; the text after them still arrives.
  EXPECT_NE(o.text.find(" ok"), std::string::npos);
  // The lone lead byte at the end is dropped instead of being kept as a broken character.
  EXPECT_EQ(o.remindText, "abc");

  PromptSettings p{};
  std::memset(p.text, '\xb2', sizeof p.text);  // 1024 lead bytes: pairs of one odd character
  PromptOptions q = PromptOptionsFrom(&p);
  // A field filled to its end with lead bytes and no terminator still yields text.
  EXPECT_FALSE(q.text.empty());
  EXPECT_EQ(q.title, "");  // an empty title is the caller's choice
}

TEST(DeskPromptOptions, ShouldBringNumbersIntoTheirRanges) {
  // Each case holds raw values and the values the cases expect to come out. Display times of 0,
  // 1000 and kMaxDisplayTimeMs stay, while negative values and INT32_MAX become 0. Corners 3 to 6
  // stay and others become 3. Modes 0 to 2 and kinds 0 to 2 stay, and the tested animations from 0
  // to 4 stay. Any other mode, kind or animation becomes 0.
  struct Case {
    int display, corner, mode, anim, kind;
    int wantDisplay, wantCorner, wantMode, wantAnim, wantKind;
  } cases[] = {
      {1000, 3, 1, 0, 0, 1000, 3, 1, 0, 0},
      {0, 6, 2, 4, 2, 0, 6, 2, 4, 2},
      {-1, 2, 3, 5, 3, 0, 3, 0, 0, 0},  // negative time: stays until closed
      {INT32_MIN, 7, -1, -1, -1, 0, 3, 0, 0, 0},
      {kMaxDisplayTimeMs, 5, 0, 3, 1, kMaxDisplayTimeMs, 5, 0, 3, 1},
      {INT32_MAX, 4, 1, 2, 0, 0, 4, 1, 2, 0},
  };
  for (auto& c : cases) {
    PromptSettings s{};
    s.displayTime = c.display;
    s.pointerCorner = c.corner;
    s.pointerMode = c.mode;
    s.animation = c.anim;
    s.kind = c.kind;
    // An unknown style value must pass through unchanged.
    s.style = 77;
    PromptOptions o = PromptOptionsFrom(&s);
    EXPECT_EQ(o.displayTimeMs, c.wantDisplay) << c.display;
    EXPECT_EQ(o.pointerCorner, c.wantCorner);
    EXPECT_EQ(o.pointerMode, c.wantMode);
    EXPECT_EQ(o.animation, c.wantAnim);
    EXPECT_EQ(o.kind, c.wantKind);
    EXPECT_EQ(o.style, 77);  // any other style draws the plain panel
    // Zeroed settings leave remindLine off, unlike the null-pointer default where it is on.
    EXPECT_FALSE(o.remindLine);
  }
}
