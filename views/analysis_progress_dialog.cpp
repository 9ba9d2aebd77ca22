/*
 * Builds the fixed window every analysis progress dialog shares, a bar and a Cancel button placed
 * in dialog units, and wires Cancel and the poll timer to the subclass's OnCancel and OnTimer.
 * RunModal starts the poll just before the modal loop and stops it afterwards.
 */
#include "views/analysis_progress_dialog.h"

#include <QPushButton>

#include "daz2/qt_window_node.h"

namespace Dialog {

namespace {

// Dialog units of the 8-point dialog font at 96 dpi: 6 x 13 pixels per 4 x 8.
int UnitsX(int units) { return units * 6 / 4; }
int UnitsY(int units) { return units * 13 / 8; }
// Integer division truncates: UnitsRect(7, 7, 172, 14) gives x 42/4 = 10, y 91/8 = 11, width 258,
// height 182/8 = 22.
QRect UnitsRect(int x, int y, int width, int height) {
  return QRect(UnitsX(x), UnitsY(y), UnitsX(width), UnitsY(height));
}

}  // namespace

CProgressDlgBase::CProgressDlgBase(int dialogId, int progressId, QWidget* owner)
    : CRunningDialog(owner), progress_(new QProgressBar(this)) {
  setObjectName(QString::number(dialogId));
  setWindowTitle(QStringLiteral("Dialog"));
  setFixedSize(UnitsX(186), UnitsY(50));
  progress_->setObjectName(QString::number(progressId));
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  progress_->setGeometry(UnitsRect(7, 7, 172, 14));
  auto* cancel = new QPushButton(QString::fromUtf8("キャンセル"), this);
  cancel->setObjectName(QString::number(kIdCancel));
  // Not auto-default, so Enter never presses Cancel.
  cancel->setAutoDefault(false);
  cancel->setGeometry(UnitsRect(67, 30, 50, 14));
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
}

CProgressDlgBase::~CProgressDlgBase() { timer_.stop(); }

CProgressDlgBase* CProgressDlgBase::GetRunning() { return GetNewestOf<CProgressDlgBase>(); }

int CProgressDlgBase::RunModal(const std::string& caption) {
  DAZ2::TranslateWidget(this);
  setWindowTitle(QString::fromStdString(caption));
  // Started before the loop runs, so the first poll fires inside it.
  timer_.start(kTimerMs);
  const int code = ExecRunning();
  timer_.stop();
  return code;
}

}  // namespace Dialog
