// What the window tests share: an offscreen application, a prompter that records what it was
// told and answers questions from a script, a fresh folder, and picture checks.
#pragma once
#include <stdlib.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QWidget>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "relay/ui/Prompter.h"

namespace kx::relay::ui::test {

class OffscreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "relay_ui_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
};

class ScriptedPrompter : public Prompter {
 public:
  void Inform(QWidget*, const std::string& gbk) override { told.push_back(gbk); }
  bool Ask(QWidget*, const std::string& gbk) override {
    asked.push_back(gbk);
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  std::vector<std::string> told;
  std::vector<std::string> asked;
  std::deque<bool> answers;  // "是" for true; "否" once they run out
};

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/kx_relayui_XXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& rel) const { return path_ + "/" + rel; }
  void Put(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(File(rel)).parent_path());
    std::ofstream(File(rel), std::ios::binary) << bytes;
  }
  std::string Get(const std::string& rel) const {
    std::ifstream in(File(rel), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string path_;
};

// Trade-server lists in dir (the terminal's folder) for a relay in dir/bin; returns dir/bin.
// Provinces 东区 (21: companies 甲期货 JQH 8001 and 乙期货 8002) and 西区 (41: 丙期货 BQH 8101,
// without a server file). 甲期货 has the servers 一号主站 127.0.0.1:18601 and 二号备站
// 127.0.0.4:18602, both with broker 0001.
std::string PutServerLists(const TempDir& dir);

// Pixels inside r that differ from the colour at r's top-left corner.
int InkIn(const QImage& img, const QRect& r);
// Grabs the widget (shown offscreen at its size), saves it as screenshots/<name>.png in the
// working folder (the build's bin folder under ctest) for a person to look at, and returns it.
QImage Screenshot(QWidget* w, const std::string& name);
// Checks that the text of two widgets showing different Chinese texts of the same length is
// drawn differently: a font without Chinese glyphs draws both as the same row of boxes.
void ExpectDistinctGlyphs(const QImage& shot, QWidget* top, QWidget* a, QWidget* b);

// Checks that the first two characters of a label's Chinese text are drawn differently: without
// Chinese glyphs every character is the same box, so the two cells would match.
void ExpectDistinctCharacters(const QImage& shot, QWidget* top, QLabel* label);

}  // namespace kx::relay::ui::test
