#pragma once
// The document host's waiting done with the real dialogs and the UI
// thread's event loop. The application and the tests that watch the dialogs
// derive their hosts from it. UI thread only.

#include <functional>

#include "document/document_base.h"

class CDialogDocumentHost : public IDocumentHost {
 public:
  // The analyses' dialog for the Bar look, the layout dialog for the Timed
  // look, owned by the main window.
  bool RunProgress(const CProgressTask& task) override;
  // Dispatches the UI thread's events until done answers true, at least once,
  // so whatever is queued when the wait starts is handled while it runs.
  void WaitUntil(const std::function<bool()>& done) override;
};
