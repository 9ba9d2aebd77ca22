#pragma once
// The base of the modal dialogs the user waits in while a job runs: only the
// job's end or a cancel may end them, so Enter does nothing. While its modal
// loop runs a dialog is on one process-wide list, newest last, where a dialog
// opened meanwhile finds its parent and tests find the dialog. UI thread only.

#include <QDialog>
#include <vector>

class QKeyEvent;

namespace Dialog {

class CRunningDialog : public QDialog {
 public:
  ~CRunningDialog() override;

  // The dialogs whose modal loop runs, of every kind, newest last.
  static const std::vector<CRunningDialog*>& GetRunningDialogs();
  // The newest running dialog of kind T, or null.
  template <typename T>
  static T* GetNewestOf() {
    const std::vector<CRunningDialog*>& running = GetRunningDialogs();
    for (auto it = running.rbegin(); it != running.rend(); ++it)
      if (auto* dialog = dynamic_cast<T*>(*it)) return dialog;
    return nullptr;
  }
  // The running dialogs of kind T, newest last.
  template <typename T>
  static std::vector<T*> GetRunningOf() {
    std::vector<T*> found;
    for (CRunningDialog* dialog : GetRunningDialogs())
      if (auto* typed = dynamic_cast<T*>(dialog)) found.push_back(typed);
    return found;
  }

 protected:
  explicit CRunningDialog(QWidget* parent, Qt::WindowFlags flags = {});
  // Runs the modal loop with the dialog on the list; the code it ended with.
  int ExecRunning();
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace Dialog
