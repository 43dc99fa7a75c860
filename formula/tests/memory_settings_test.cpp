// Memory figures from the desktop library or the system, the pool's low-memory warning, and the
// CalAll setting read from config.ini.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "formula/FloatPool.h"
#include "formula/FormulaSettings.h"
#include "formula/FormulaTexts.h"
#include "formula/MemoryLoad.h"
#include "formula/MessageSink.h"
#include "platform/Library.h"

namespace {

using formula::MemoryLoad;

const std::string kStandInFolder = platform::ProgramDir() + "formula_standin/";

// Sets the stand-in library's figures (the same loaded copy MemoryLoad uses).
void SetStandIn(int total, int available, int result) {
  void* h = dlopen((kStandInFolder + "libDeskCommon.so").c_str(), RTLD_NOW);
  // ASSERT_NE inside a void helper returns only from the helper. The calling test continues.
  ASSERT_NE(h, nullptr) << dlerror();
  auto set = reinterpret_cast<void (*)(int, int, int)>(dlsym(h, "StandInSetMemInfo"));
  ASSERT_NE(set, nullptr);
  set(total, available, result);
  // dlclose drops only this handle's reference. The copy MemoryLoad loaded stays in memory with
  // the new figures.
  dlclose(h);
}

TEST(MemoryLoadTest, ShouldFallBackToTheSystemWhenTheDesktopLibraryIsMissing) {
  // No library can be found in a folder that does not exist, so UsedFraction comes from the system
  // and must lie in (0, 1].
  MemoryLoad m("/nonexistent-folder-for-tests/");
  EXPECT_FALSE(m.UsesDeskLibrary());
  double f = m.UsedFraction();
  EXPECT_GT(f, 0.0) << "the system's own figures are read";
  EXPECT_LE(f, 1.0);
}

TEST(MemoryLoadTest, ShouldUseTheDesktopLibraryWhenPresent) {
  struct Case {
    int total, available, result;
    double expect;
  };
  // Used fraction is (total − available) / total, e.g. (1000 − 50) / 1000 = 0.95. A zero total or
  // a result of 0 gives 0. Available 2000 would give −1, and the test expects it clamped to 0.
  const Case cases[] = {
      {1000, 50, 1, 0.95}, {1000, 1000, 1, 0.0}, {0, 0, 1, 0.0},  // a total of 0 counts as below
      {1000, 50, 0, 0.0},                                           // figures unknown
      {1000, 2000, 1, 0.0},                                         // nonsense stays in range
  };
  MemoryLoad m(kStandInFolder);
  ASSERT_TRUE(m.UsesDeskLibrary());
  for (const Case& c : cases) {
    SetStandIn(c.total, c.available, c.result);
    EXPECT_DOUBLE_EQ(m.UsedFraction(), c.expect) << c.total << "/" << c.available << "/" << c.result;
  }
}

// Order matters. At 50 % use, a large take stays silent. At 90 % use, a take of 10 floats stays
// silent. Two large takes then give exactly one message.
TEST(FloatPoolWarningTest, ShouldWarnOnceWhenMemoryIsNearlyExhausted) {
  std::vector<std::string> shown;
  auto old = formula::SetMessageSink([&](const std::string& t, const std::string&, formula::MessageIcon) {
    shown.push_back(t);
  });
  platform::ManualClock clock;
  MemoryLoad memory(kStandInFolder);
  formula::CFloatPool pool(clock, memory);
  SetStandIn(1000, 500, 1);
  pool.Take(100000);
  EXPECT_TRUE(shown.empty()) << "50 % in use";
  SetStandIn(1000, 100, 1);
  pool.Take(10);
  EXPECT_TRUE(shown.empty()) << "small buffers never warn";
  pool.Take(100000);
  pool.Take(200000);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], formula::text::kMemoryLow);
  EXPECT_TRUE(pool.WarningShown());
  SetStandIn(1000, 500, 1);
  formula::SetMessageSink(old);
}

TEST(FormulaSettingsTest, ShouldReadCalAllFromConfigIni) {
  struct Case {
    std::string content;
    bool expect;
  };
  // Section and key match without regard to case. A wrong section, an empty file and a non-numeric
  // value all read as off.
  const Case cases[] = {
      {"[SYSTEM]\nCalAll=1\n", true},   {"[system]\ncalall=1\n", true}, {"[SYSTEM]\nCalAll=0\n", false},
      {"[OTHER]\nCalAll=1\n", false},   {"", false},                    {"[SYSTEM]\nCalAll=junk\n", false},
  };
  const std::string dir = ::testing::TempDir() + "formula_settings/";
  (void)std::system(("mkdir -p " + dir).c_str());
  for (const Case& c : cases) {
    std::ofstream(dir + "config.ini") << c.content;
    // LoadSettings returns the value it read and also stores it in the global that CalAll()
    // reports.
    EXPECT_EQ(formula::LoadSettings(dir), c.expect) << c.content;
    EXPECT_EQ(formula::CalAll(), c.expect);
  }
  std::remove((dir + "config.ini").c_str());
  // The file was removed, so there is nothing to read and the setting falls back to off.
  EXPECT_FALSE(formula::LoadSettings(dir)) << "no file: default 0";
  // The global outlives the test, so it is switched off for the tests that follow.
  formula::SetCalAll(false);
}

}  // namespace
