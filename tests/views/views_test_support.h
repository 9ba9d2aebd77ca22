#pragma once
// The document tests' recording host, waiting with the real progress dialogs
// and the UI thread's event loop.

#include "tests/document/document_test_support.h"
#include "views/dialog_document_host.h"

namespace ViewTest {

class RecordingHost : public DocTest::RecordingHostOn<CDialogDocumentHost> {};

}  // namespace ViewTest
