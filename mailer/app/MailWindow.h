// The mailer's small modal dialog: a prompt and a cancel button. When it first shows it takes
// its working title, moves to the top-left corner, shrinks to nothing (only a title bar may
// show) and calls the starter, handing it a close function that any thread may call once the
// work is done. The dialog finds nothing by title: it is closed through its own object.
#pragma once
#include <QDialog>
#include <functional>

namespace kx::mailer {

class MailWindow : public QDialog {
  Q_OBJECT
 public:
  using CloseFn = std::function<void()>;
  using Starter = std::function<void(CloseFn)>;

  // collapse = false keeps the dialog at its natural size (for looking at it).
  explicit MailWindow(bool collapse = true, QWidget* parent = nullptr);
  // Called once, when the dialog first shows.
  void SetStarter(Starter s) { starter_ = std::move(s); }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  Starter starter_;
  bool collapse_;
  bool started_ = false;
};

}  // namespace kx::mailer
