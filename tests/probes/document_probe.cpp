// Compiled with the document's include path and flags, never linked. With
// VAD_PROBE_QT it reaches for a Qt header as a file of the document might,
// which must not compile: the document builds without Qt.
#include "document/vuruze_doc.h"

#ifdef VAD_PROBE_QT
#include <QString>
#endif

int VadDocumentProbe() { return sizeof(CVuruzeDoc) > 0 ? 0 : 1; }
