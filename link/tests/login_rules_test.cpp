#include <gtest/gtest.h>

#include "LoginRules.h"
#include "link/LinkManager.h"

namespace kx::link {
namespace {

TEST(LoginRulesTest, ShouldWaitLongerOnlyForLoginKinds1And2) {
  const std::pair<const char*, int> cases[] = {
      {"10444=2\x01", 20}, {"10444=1x\x01", 20}, {"10444=0\x01", 10}, {"", 10}, {"110444=2\x01", 10}, {"10444=\x01", 10}};
  for (const auto& [body, secs] : cases) EXPECT_EQ(LoginWaitSeconds(body), secs) << body;
}

TEST(LoginRulesTest, ShouldAlwaysGiveANegativeRefusalCode) {
  const std::pair<const char*, int> cases[] = {
      {"-8001", -8001}, {"-1", -1},           {"-2", kLoginRefused}, {"0", kLoginRefused},
      {"42", kLoginRefused}, {"", kLoginRefused}, {"-", kLoginRefused},  {"abc", kLoginRefused},
      {"-99999999999", kLoginRefused}, {"-12x", -12}};
  for (const auto& [v, code] : cases) EXPECT_EQ(RefusalCode(v, true), code) << v;
  EXPECT_EQ(RefusalCode("", false), kLoginRefused);
}

TEST(LoginRulesTest, ShouldAddLoginFieldsOnlyWhileTheyFit) {
  std::string body = "10001=u\x01";
  ExtendLoginBody(&body, 30, "192.0.2.7", "02-00-00-00-00-01", 4096);
  EXPECT_EQ(body, "10001=u\x01" "108=30\x01" "10315=192.0.2.7\x01" "10359=02-00-00-00-00-01\x01");
  std::string full(4089, 'x');  // 108 just fits (4,096 bytes); the address does not
  ExtendLoginBody(&full, 30, "192.0.2.7", "02-00-00-00-00-01", 4096);
  EXPECT_EQ(full, std::string(4089, 'x') + "108=30\x01");
}

TEST(LoginRulesTest, ShouldMatchWholeTagsOnly) {
  EXPECT_EQ(FieldValue("110001=a\x01" "10001=b\x01", "10001"), "b");
  bool found = true;
  EXPECT_EQ(FieldValue("1=a\x01", "10001", &found), "");
  EXPECT_FALSE(found);
}

}  // namespace
}  // namespace kx::link
