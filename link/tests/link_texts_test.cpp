#include <gtest/gtest.h>

#include "LinkTexts.h"
#include "platform/Encoding.h"

namespace kx::link {
namespace {

// The generated GBK table must hold exactly what the system's converter makes of the texts.
TEST(LinkTextsTest, ShouldMatchTheConverterByteForByte) {
  const std::pair<const char*, const char*> cases[] = {
      {text::kLoggedIn, "成功登录到 [%s:%d]"},
      {text::kLoginFailed, "登录失败：[%d] %s"},
      {text::kHandshakeFailed, "该用户SSL_connect失败了[1]"},
      {text::kBadFrame, "从风控中心收到错误帧"},
  };
  for (const auto& [gbk, utf8] : cases) EXPECT_EQ(std::string(gbk), platform::Utf8ToGbk(utf8)) << utf8;
}

}  // namespace
}  // namespace kx::link
