// The day logs followed into the journal: only lines written after the start, each whole line
// once and in UTF-8, a line cut by a pass held until its end arrives, the NUL-filled tail of a
// growing mapping skipped, and a new day's file taken up after the old one is read to its end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/Encoding.h"
#include "relay/status/JournalMirror.h"

namespace {

using kx::relay::JournalMirror;
namespace fs = std::filesystem;

class JournalMirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kx-journal-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    for (const char* k : {"System", "Database", "User"}) fs::create_directories(root_ + "/" + k);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Writes text at the written end of a day file whose mapping has a NUL-filled reserve after it.
  void Append(const std::string& kind, const std::string& day, const std::string& text) {
    const std::string path = root_ + "/" + kind + "/" + day + ".Log";
    std::string content;
    if (fs::exists(path)) {
      std::ifstream in(path, std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(in), {});
      content.resize(content.find('\0') == std::string::npos ? content.size() : content.find('\0'));
    }
    content += text;
    content.append(4096, '\0');
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }
  JournalMirror Make(const std::string& today) {
    return JournalMirror(root_, [this](const std::string& k, const std::string& l) { got_.emplace_back(k, l); },
                         today);
  }

  std::string root_;
  std::vector<std::pair<std::string, std::string>> got_;
};

using Lines = std::vector<std::pair<std::string, std::string>>;

TEST_F(JournalMirrorTest, ShouldPassOnlyNewWholeLinesInUtf8) {
  Append("System", "20261213", platform::Utf8ToGbk("09:00:00 000 启动前\r\n"));
  JournalMirror m = Make("20261213");
  m.Pump("20261213");
  EXPECT_TRUE(got_.empty()) << "lines from before the start are not repeated";

  Append("System", "20261213", platform::Utf8ToGbk("09:00:01 000 连接成功\r\n09:00:02 000 half"));
  Append("User", "20261213", "09:00:03 000 user line\r\n");
  m.Pump("20261213");
  EXPECT_EQ(got_, (Lines{{"System", "09:00:01 000 连接成功"}, {"User", "09:00:03 000 user line"}}));

  got_.clear();
  Append("System", "20261213", " done\r\n");
  m.Pump("20261213");
  m.Pump("20261213");
  EXPECT_EQ(got_, (Lines{{"System", "09:00:02 000 half done"}}));
}

TEST_F(JournalMirrorTest, ShouldFinishTheOldDayBeforeTakingUpTheNewOne) {
  JournalMirror m = Make("20261213");
  Append("System", "20261213", "23:59:59 900 last of the day\r\n");
  Append("System", "20261214", "00:00:00 100 first of the next\r\n");
  m.Pump("20261214");
  EXPECT_EQ(got_, (Lines{{"System", "23:59:59 900 last of the day"}, {"System", "00:00:00 100 first of the next"}}));
}

TEST_F(JournalMirrorTest, ShouldWaitForFilesThatDoNotExistYet) {
  JournalMirror m = Make("20261213");
  m.Pump("20261213");
  EXPECT_TRUE(got_.empty());
  Append("Database", "20261213", "10:00:00 000 db\r\n");
  m.Pump("20261213");
  EXPECT_EQ(got_, (Lines{{"Database", "10:00:00 000 db"}}));
}

TEST_F(JournalMirrorTest, ShouldPassOnAnEndlessLineInBoundedPieces) {
  JournalMirror m = Make("20261213");
  const std::string huge(JournalMirror::kMaxPassBytes + 10, 'x');
  Append("System", "20261213", huge + "\r\n");
  m.Pump("20261213");
  ASSERT_EQ(got_.size(), 1u);
  EXPECT_EQ(got_[0].second.size(), JournalMirror::kMaxPassBytes);
  m.Pump("20261213");
  ASSERT_EQ(got_.size(), 2u);
  EXPECT_EQ(got_[1].second, std::string(10, 'x'));
}

}  // namespace
