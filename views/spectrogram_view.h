#pragma once
// The spectrogram view, the upper pane of the main window: the frequency
// scale in a strip at the left, the spectrogram of the open recording right
// of it and a dotted line at every mark. The pictures belong to the document
// (its spectrogram viewer, frequency scale and label bar); the view keeps
// them the size of its window, copies them, follows the waveform cursor and
// offers the spectrogram's context menu, whose commands go to the document
// through the main window. UI thread only.

#include <QWidget>

#include <cstdint>

#include "document/command_target.h"
#include "document/document_base.h"
#include "document/frequency_scale.h"
#include "platform/gdi.h"

class CVuruzeDoc;
class QMenu;

class CSpectrogramView : public QWidget, public CDocumentView, public CCmdTarget {
 public:
  static constexpr int kScaleWidth = CFrequencyScale::kWidth;

  explicit CSpectrogramView(CVuruzeDoc& document, QWidget* parent = nullptr);
  ~CSpectrogramView() override;

  CVuruzeDoc& GetDocument() const { return m_document; }

  // The view's table holds the mark notifications the main window hands to
  // every view, taken without action; every other command goes to the
  // document.
  bool OnCmdMsg(std::uint32_t id, std::intptr_t param, CCmdUI* ui) override;

  // Follows the waveform cursor and repaints.
  void OnUpdate() override;
  // The waveform view's play-follow tick (hint ID_PLAY_FOLLOW) only follows
  // the cursor: nothing is repainted while it stays put.
  void OnUpdateWithHint(std::uint32_t hint) override;
  // The spectrogram's cursor takes the waveform cursor, held to the
  // recording; the columns of the old and the new position are repainted.
  void FollowCursor();

  // The spectrogram's popup: top frequency and band, with their states.
  void FillContextMenu(QMenu& menu);
  // A chosen command travels the main window's routing.
  void OnContextMenuChoice(std::uint32_t id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void OnDraw(Platform::CDeviceContext& dc, const Platform::Rect& clip);
  void OnSize(int width, int height);
  void InvalidateSpectrogramColumn(std::int64_t frame);

  CVuruzeDoc& m_document;
  Platform::CDeviceContext m_reference;  // what the off-screen pictures are made like
};
