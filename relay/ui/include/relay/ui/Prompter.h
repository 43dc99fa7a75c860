// How the relay's windows tell the operator something and ask for a yes or no. The windows
// hold GBK texts; a Prompter shows them. The default one uses message boxes; tests put in
// one that records the texts and answers by itself.
#pragma once
#include <QString>
#include <string>
#include <string_view>

class QWidget;

namespace kx::relay::ui {

// A GBK text as a widget shows it. Invalid bytes show as '?'.
QString Shown(std::string_view gbk);
// What the operator typed, as the GBK text the model keeps.
std::string Typed(const QString& text);

class Prompter {
 public:
  virtual ~Prompter() = default;
  // Shows a message and waits until it is acknowledged.
  virtual void Inform(QWidget* parent, const std::string& gbk) = 0;
  // Asks a question with the buttons "是" and "否"; true for "是".
  virtual bool Ask(QWidget* parent, const std::string& gbk) = 0;
};

// Message boxes titled with the application title.
class MessageBoxPrompter : public Prompter {
 public:
  void Inform(QWidget* parent, const std::string& gbk) override;
  bool Ask(QWidget* parent, const std::string& gbk) override;
};

}  // namespace kx::relay::ui
