/*
 * Runs an external program through a polling callback that keeps the UI event loop turning, with a
 * modal dialog whose Cancel button or close ends the run. g_running is a single flag for the whole
 * program. It is set for the length of each Run and cleared on every way out, an exception
 * included.
 */
#include "views/tool_wait_dialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

bool g_running = false;

}  // namespace

CToolWaitDialog::CToolWaitDialog(QWidget* parent, const QString& caption) : QDialog(parent) {
  setWindowTitle(caption);
  setWindowModality(Qt::ApplicationModal);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  m_label = new QLabel(QString::fromUtf8(kWaitText), this);
  m_cancel = new QPushButton(QString::fromUtf8(kCancelText), this);
  m_cancel->setObjectName(QStringLiteral("cancel"));
  connect(m_cancel, &QPushButton::clicked, this, &CToolWaitDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_cancel);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_label);
  layout->addLayout(buttons);
  setMinimumWidth(320);
}

bool CToolWaitDialog::IsRunning() { return g_running; }

void CToolWaitDialog::reject() {
  // Recorded before the dialog closes, so the next poll returns false and the run is stopped.
  m_cancelled = true;
  QDialog::reject();
}

Platform::ProcessResult CToolWaitDialog::Run(const std::string& program, const std::vector<std::string>& arguments,
                                             std::chrono::milliseconds timeout) {
  g_running = true;
  m_cancelled = false;
  QElapsedTimer clock;
  clock.start();
  Platform::ProcessOptions options;
  options.timeout = timeout;
  options.pollInterval = std::chrono::milliseconds(20);
  options.poll = [&] {
    // The dialog appears only after kShowDelay has passed and never after a cancel, so a run that
    // ends within that delay shows nothing.
    if (!isVisible() && !m_cancelled && clock.elapsed() >= kShowDelay.count()) show();
    // Events are handled for up to 10 ms at each poll (every 20 ms), so repaints and input keep
    // flowing while the program runs.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !m_cancelled;
  };
  Platform::ProcessResult result;
  try {
    result = Platform::RunProcessAndCapture(program, arguments, options);
  } catch (...) {
    g_running = false;
    hide();
    throw;
  }
  g_running = false;
  hide();
  return result;
}
