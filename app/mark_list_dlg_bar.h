#pragma once
// The mark-list bar docked at the left of the main window: one row per
// labelled mark of the working model, in the document's label order, with
// the mark's time and the label's text. The frame tells it when the marks
// changed and which mark is selected; the user's choice of a row goes back
// to the frame as commands. It reads the document only when told that the
// marks changed, so between those commands its rows may be out of date.
// UI thread only.

#include <QAbstractTableModel>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "app/main_frame.h"
#include "wavefile/record_index.h"
#include "wavefile/riff_wave_chunk.h"

namespace Bar {

class CListCtrlEx;

// The rows of the list. A view asks only for the rows it shows, so times
// and texts are decoded for those alone. The model keeps a copy of the
// labels it last read (which shares the document's storage until either
// changes) and per row only the label's index in it and the mark's
// position: a million rows cost a few bytes each, and they show what the
// document held at the last refill whatever it holds now.
class CMarkListModel : public QAbstractTableModel {
 public:
  explicit CMarkListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // Makes the rows those of `adtl`'s labels with a text, each with the
  // time of its mark among `cue`'s points at `sampleRate`, in place: rows
  // past the new count go from the end, missing rows are added at the end,
  // and only the rows whose content differs are reported as changed, so a
  // selection keeps its row index. The labels are kept by sharing their
  // blocks.
  void Refill(const RiffWave::CAssociatedDataList& adtl, const RiffWave::CCueChunk& cue,
              std::uint32_t sampleRate);
  // The cue id of the mark a row shows.
  std::uint32_t GetCueId(int row) const;
  // The row showing the label of `cueId` (its first label record, as every
  // lookup of a mark's label has it); -1 when it has none or one without text.
  int FindRow(std::uint32_t cueId) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  // Column 0 the mark's time (empty for a label whose mark is missing),
  // column 1 the label's text.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  // The labels as of the last refill.
  RiffWave::CLabelList m_labels;
  // Per row, the index in m_labels of its label and its mark's position
  // (-1 when no mark has the label's id).
  std::vector<std::uint32_t> m_rowLabels;
  std::vector<std::int64_t> m_rowPositions;
  // Whether each row shows the first label record of its cue id.
  std::vector<bool> m_firstOfId;
  RiffWave::CIdIndex m_rowOfId;
  std::int32_t m_sampleRate = 0;
};

// Everything of the bar but how it reaches the frame.
class CMarkListDlgBarBase : public QWidget, public IFrameMarkListBar {
 public:
  static constexpr int kWidthDlu = 103;
  static constexpr int kHeightDlu = 291;

  explicit CMarkListDlgBarBase(QWidget* parent = nullptr);
  ~CMarkListDlgBarBase() override;

  // ID_MARKS_CHANGED refills, ID_SELECT_MARK (param: cue id) selects that
  // mark's row, ID_CLEAR_MARK_SELECTION clears; none of them sends anything
  // back to the frame, and none scrolls the list.
  void OnFrameCommand(std::uint32_t id, std::intptr_t param) override;

  // The labels of the document's working model, by reference. Throws
  // std::logic_error when the frame has no document.
  const RiffWave::CAssociatedDataList& GetLabelList() const;

  CListCtrlEx& GetList() const { return *m_list; }
  const CMarkListModel& GetModel() const { return *m_model; }
  // Both columns half the list's client width.
  void FitColumns();

 protected:
  // The working model; null when there is no document.
  virtual const RiffWave::CRiffWaveModel* GetWorkModel() const = 0;
  // Sends a command to the main window and returns when it was handled.
  virtual void SendToMainWindow(std::uint32_t id, std::intptr_t param) = 0;

  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Refill();
  void SelectMark(std::uint32_t cueId);
  void ClearSelection();
  // A selection change or click in the list: tells the frame the row now
  // selected (ID_SELECT_MARK, then ID_SELECT_MARK_SEGMENT) or that none is.
  void OnNotify();

  CMarkListModel* m_model = nullptr;
  CListCtrlEx* m_list = nullptr;
  // Set while the bar itself changes the rows or the selection; the list's
  // notifications are ignored meanwhile, so no command echoes back.
  bool m_updating = false;
};

// TFrame: GetDocument() with the working model GetWorkWave(), and
// OnCommand(id, param) that runs a command before returning.
template <class TFrame>
class CMarkListDlgBar : public CMarkListDlgBarBase {
 public:
  explicit CMarkListDlgBar(TFrame* frame, QWidget* parent = nullptr) : CMarkListDlgBarBase(parent), m_frame(frame) {}

 protected:
  const RiffWave::CRiffWaveModel* GetWorkModel() const override {
    return m_frame != nullptr ? &m_frame->GetDocument().GetWorkWave() : nullptr;
  }
  void SendToMainWindow(std::uint32_t id, std::intptr_t param) override {
    if (m_frame != nullptr) m_frame->OnCommand(id, param);
  }

 private:
  TFrame* m_frame;
};

}  // namespace Bar
