#pragma once
// Waiting for a speech tool without freezing the window: the program runs
// while a small modal dialog with a Cancel button keeps the event loop
// going, so the window repaints and the instance query is answered. The
// dialog shows only when the run takes longer than a moment. UI thread.

#include <QDialog>

#include <chrono>
#include <string>
#include <vector>

#include "platform/process.h"

class QLabel;
class QPushButton;

class CToolWaitDialog : public QDialog {
 public:
  static constexpr const char* kWaitText = "実行中です。しばらくお待ちください。";
  static constexpr const char* kCancelText = "キャンセル";
  static constexpr std::chrono::milliseconds kShowDelay{300};

  CToolWaitDialog(QWidget* parent, const QString& caption);

  // Runs the program (argv, no shell) until it ends, Cancel is pressed, the
  // dialog is closed or `timeout` passes; the last three kill it.
  Platform::ProcessResult Run(const std::string& program, const std::vector<std::string>& arguments,
                              std::chrono::milliseconds timeout);
  // Whether a run is under way anywhere in the program; a second run is
  // refused while one waits.
  static bool IsRunning();

  QPushButton* GetCancelButton() const { return m_cancel; }
  void reject() override;

 private:
  QLabel* m_label = nullptr;
  QPushButton* m_cancel = nullptr;
  bool m_cancelled = false;
};
