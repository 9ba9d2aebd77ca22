#pragma once
// The document tests' recording host, waiting with the real progress dialogs
// and the UI thread's event loop.

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>

#include "tests/document/document_test_support.h"
#include "views/dialog_document_host.h"

namespace ViewTest {

class RecordingHost : public DocTest::RecordingHostOn<CDialogDocumentHost> {};

// What a widget paints: the union of its paint events' regions, and their number.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(QObject& widget) { widget.installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      painted += static_cast<QPaintEvent*>(event)->region();
      ++count;
    }
    return false;
  }
  void Clear() {
    painted = QRegion();
    count = 0;
  }
  QRegion painted;
  int count = 0;
};

}  // namespace ViewTest
