/*
 * Checks the message catalogue. Each type must be listed once, and every body tag must have a
 * name, except a fixed set of login constants. Every reply a type lists must itself be in the
 * catalogue. Reply types must come out right whether they come from the table or from a rule.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "protocol/Catalogue.h"

using namespace kx::catalogue;

TEST(Catalogue, ShouldListEachTypeOnceWithKnownTagsAndListedReplies) {
  std::set<std::string_view> seen;
  for (const MessageType& m : Messages()) {
    // insert reports false in .second for a type already seen, so a second entry is named in the
    // failure.
    EXPECT_TRUE(seen.insert(m.type).second) << "duplicate " << m.type;
    std::istringstream tags{std::string(m.bodyTags)};
    std::string t;
    while (tags >> t) {
      if (t == "108" || t == "141" || t == "789" || t == "10003" || t == "10004" || t == "10407" ||
          t == "10461" || t == "10550" || t == "11001" || t == "10291" || t == "11366")
        continue;  // login fields carried as constants
      // stoul throws on a tag that is not a number, so a malformed tag list fails the test
      // outright.
      EXPECT_FALSE(TagName(static_cast<uint32_t>(std::stoul(t))).empty()) << m.type << " tag " << t;
    }
  }
  for (const MessageType& m : Messages())
    if (!m.reply.empty()) {
      EXPECT_NE(Find(m.reply), nullptr) << m.type << " -> " << m.reply;
    }
}

TEST(Catalogue, ShouldGiveReplyTypesByTableAndByRule) {
  char s[6];
  // An empty expected reply covers three cases that get none: a type that is itself a reply, a
  // non-numeric type, and a short numeric one.
  struct Case { const char* type; const char* reply; } cases[] = {
      {"11200", "11250"}, {"11800", "13750"}, {"12000", "12001"}, {"1", "0"}, {"10100", "A"},
      {"25600", "25650"}, {"11250", ""}, {"abcde", ""}, {"123", ""},
  };
  for (auto& c : cases) EXPECT_EQ(ReplyType(c.type, s), c.reply) << c.type;
}
