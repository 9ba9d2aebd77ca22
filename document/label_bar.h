#pragma once
// The label bar: the 20-pixel strip under the time ruler that shows every
// mark (a cue point of the working model) as a blue line and its label
// centred in the span up to the next mark. It also holds the mark selection
// and the drag state the mark editor works on, the snap points, and the
// mapping between frames and columns that the views use to place marks.
// The document owns one. UI thread only.
//
// A mark's position is its cue point's offset, except for the selected mark,
// which stands at its live position until the document commits it.
// The document keeps the cue list sorted by offset, so lookups are binary
// searches over it; an edit refused while a save runs is shown unsorted
// until the save's reload, and the lookups then scan every mark. Columns and
// positions are 64-bit and signed.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "audio/view_state.h"
#include "foundation/bitmap_dc.h"
#include "platform/gdi.h"
#include "wavefile/record_index.h"
#include "wavefile/riff_wave_chunk.h"

class CLabelBar {
 public:
  static constexpr int kHitHalfWidth = 3;  // a mark is hit within this many columns
  static constexpr std::int64_t kNoNextMark = std::numeric_limits<std::int64_t>::max();
  static constexpr std::int64_t kNoPrevMark = -1;

  // The bar reads the marks and labels of `model`, which outlives it.
  explicit CLabelBar(const RiffWave::CRiffWaveModel& model);
  CLabelBar(const CLabelBar&) = delete;
  CLabelBar& operator=(const CLabelBar&) = delete;

  // ---- Geometry ----
  // The first frame of the column that holds the origin.
  std::int64_t GetAlignedOrigin() const;
  // Columns counted from the aligned origin; negative left of the view.
  std::int64_t SampleToPixel(std::int64_t position) const;
  // The first frame of a column; 0 when that would be negative.
  std::int64_t PixelToSample(std::int64_t column) const;
  // aligned origin <= position <= aligned origin + width x spp.
  bool IsSampleVisible(std::int64_t position) const;
  int GetWidth() const { return m_image.GetWidth(); }
  int GetHeight() const { return m_image.GetHeight(); }
  int GetMarkCount() const { return GetCount(); }
  // Mark `index`'s position (the live one for the selected mark); 0 for an
  // index outside the marks.
  std::int64_t GetMarkPosition(int index) const;
  // The columns of the visible marks in index order.
  std::vector<std::int32_t> GetMarkPixels() const;
  // The columns in [first, last) that hold a visible mark, ascending, each
  // once: a binary search finds the first, and each column's first mark is
  // found from the last by a search that gallops over the marks between,
  // so the cost follows the columns, not the marks.
  std::vector<std::int32_t> GetMarkColumns(std::int64_t first, std::int64_t last) const;
  // A dotted line in `color` from row top to row bottom (excluded) at each
  // visible mark's column moved right by `left`, within the context's clip
  // only: a column many marks share is drawn once, and a repaint of a few
  // columns looks at those columns alone.
  void DrawMarkLines(Platform::CDeviceContext& dc, int left, int top, int bottom,
                     Platform::ColorRef color) const;
  // Mark `index`'s label span: from its column to the column of the next
  // mark (or of the end of the recording), at most the width, rows 1 to the
  // height. Empty for an index outside the marks.
  Platform::Rect GetLabelRect(int index) const;

  // ---- Drawing ----
  // Takes the view's origin and zoom and redraws when either changed.
  void ShowView(const Wave::CViewState& view);
  // Redraws the whole strip into its picture (nothing without one, or
  // while a CRedrawHold lives).
  void Redraw();
  // How many times the strip was drawn.
  std::uint64_t GetRedrawCount() const { return m_redrawCount; }
  // Drops the redraws the steps of an edit ask for while it lives; whoever
  // holds it redraws once when the edit is done.
  class CRedrawHold {
   public:
    explicit CRedrawHold(CLabelBar& bar) : m_bar(bar) { ++m_bar.m_redrawHolds; }
    ~CRedrawHold() { --m_bar.m_redrawHolds; }
    CRedrawHold(const CRedrawHold&) = delete;
    CRedrawHold& operator=(const CRedrawHold&) = delete;

   private:
    CLabelBar& m_bar;
  };
  // One mark: its span (white for even indexes), its blue line (2 pixels for
  // the selected mark) and its label.
  void DrawMark(Platform::CDeviceContext& dc, int index, bool selected);
  // To be called whenever the marks or the label records change (the
  // document does so wherever it changes or replaces them): drops the index
  // Redraw finds labels by, and what is known of the marks' order.
  void OnLabelsChanged() {
    m_labelIndexValid = false;
    m_orderChecked = false;
  }

  // The marks as they are now are sorted (the document knows it): no walk
  // of them checks it again.
  void NoteMarksSorted() const;

  // ---- Selection ----
  bool HasSelection() const { return m_selectedIndex >= 0; }
  // Selects the mark at `index`: its id, and its offset as the live
  // position; redraws. False for an index outside the marks.
  bool SelectByIndex(int index);
  // No mark selected: index -1, id 0, live position and drag offset 0;
  // redraws. False when none was selected.
  bool ClearSelection();
  // True at once when the selected mark stands at `position`; otherwise
  // selects the first mark there. False when no mark lies there.
  bool SelectMarkAt(std::int64_t position);
  // Selects the mark with cue id `id` with drag offset 0; false when none has it.
  // The mark at `hint`, or the mark selected, when it carries `id` (no search
  // of a million marks), otherwise the first that does.
  bool SelectById(std::uint32_t id, int hint = -1);
  // The index of the selected mark, found again by its id when an edit moved
  // it as SelectById finds it; -1 when none is selected or it is gone.
  int FindSelectedIndex() const;
  // The selected mark's label as UTF-8; empty when it has none.
  std::string GetSelectedLabel() const;

  // ---- Navigation ----
  // The smallest mark position above `position`; kNoNextMark when none.
  std::int64_t GetNextMarkPosition(std::int64_t position) const;
  // The largest mark position below `position`; kNoPrevMark when none.
  std::int64_t GetPrevMarkPosition(std::int64_t position) const;
  bool HasNextMark(std::int64_t position) const { return GetNextMarkPosition(position) != kNoNextMark; }
  bool HasPrevMark(std::int64_t position) const { return GetPrevMarkPosition(position) != kNoPrevMark; }
  // Whether a mark stands in [start, end); never for end < start.
  bool HasMarkInRange(std::int64_t start, std::int64_t end) const;
  // Moves the live position of the selected mark to the nearest snap point
  // below (above) it and redraws. False, changing nothing, without a
  // selected mark or such a snap point. The points are the snap points when
  // the zero-crossing command has listed them; otherwise they are searched
  // for in the samples around the mark, with the same result.
  bool SnapSelectedMarkBackward();
  bool SnapSelectedMarkForward();
  // The lowest and the highest snap point.
  std::pair<std::int64_t, std::int64_t> GetSnapBounds() const;

  // ---- Mark editor ----
  // The first mark (in index order) whose column lies within
  // kHitHalfWidth of `column`; -1 when none.
  int HitTest(std::int64_t column) const;
  // (x - 3, 0, x + 3, height) around mark `index`'s column x (columns held
  // to the int range); empty for an index outside the marks.
  Platform::Rect GetMarkRect(int index) const;
  // Grabs the mark under `column` (the selected one first, which goes back
  // to its stored position) and keeps the pointer's distance to its line.
  // Clears the selection and answers false when no mark is there.
  bool ButtonDown(std::int64_t column);
  // Moves the selected mark's live position under the pointer at `column`:
  // on the grid counted from frame 0 when snapping to it, held to
  // [0, limit]. Nothing without a selected mark.
  void DragTo(std::int64_t column, std::int64_t limit);
  // When the live position is visible, its column in `column` and true;
  // otherwise column 0 and false.
  bool GetDragColumn(std::int64_t& column) const;

  // ---- State ----
  // The strip's picture: width x 20 once the view has sized it.
  const CBitmapDC& GetImage() const { return m_image; }
  // Makes the picture width x height (CBitmapDC::Create); when a new one was
  // made the origin goes back to 0 and the strip is drawn.
  bool Resize(const Platform::CDeviceContext* reference, int width, int height);
  std::int64_t GetOrigin() const { return m_origin; }
  std::int32_t GetSamplesPerPixel() const { return m_samplesPerPixel; }
  // The selected mark's index and cue id; -1 and 0 without a selection.
  std::int32_t GetSelectedIndex() const { return m_selectedIndex; }
  std::uint32_t GetSelectedId() const { return m_selectedId; }
  // The live position of the selected mark; 0 without a selection.
  std::int64_t GetSelectedPosition() const { return m_dragPosition; }
  // Moves the live position of the selected mark to `position` and redraws;
  // its cue point waits for the document's commit. False, changing nothing,
  // without a selected mark.
  bool MoveSelectedMark(std::int64_t position);
  // The pointer's distance in columns to the line of the grabbed mark.
  std::int32_t GetDragOffset() const { return m_dragOffset; }
  // Where the strip stops showing data (the end of the recording).
  std::int64_t GetEndOfData() const { return m_endOfData; }
  void SetEndOfData(std::int64_t frames) { m_endOfData = frames; }
  // The dragging grid in frames (2.5 ms of the recording); 0 for none.
  std::int32_t GetGridFrames() const { return m_gridFrames; }
  void SetGridFrames(std::int32_t frames) { m_gridFrames = frames; }
  // Whether a dragged mark lands on the grid.
  bool IsSnappingToGrid() const { return m_snapToGrid; }
  void SetSnapToGrid(bool snap) { m_snapToGrid = snap; }
  // The points the snap commands move the selected mark to, ascending (they
  // are sorted here when they come unsorted); empty until listed.
  const std::vector<std::int64_t>& GetSnapPoints() const { return m_snapPoints; }
  void SetSnapPoints(std::vector<std::int64_t> points);
  void ClearSnapPoints() { m_snapPoints.clear(); }
  // After the marks changed: selects the selected mark again by its cue id,
  // at its stored position, or clears the selection when it is gone.
  void ReselectAfterEdit();

 private:
  friend class CLabelBarTestAccess;

  const RiffWave::CCueChunk& Cues() const { return m_model.cue; }
  const RiffWave::CAssociatedDataList& Labels() const { return m_model.adtl; }
  int GetCount() const { return Cues().GetCount(); }
  std::int64_t StoredPosition(int index) const { return Cues().points[static_cast<std::size_t>(index)].dwSampleOffset; }
  // Frames per column, at least 1.
  std::int64_t Spp() const;
  std::int64_t LastVisibleSample() const;
  // The indexes [low, high) whose stored positions are visible.
  std::pair<int, int> VisibleStoredRange() const;
  static int SaturateToInt(std::int64_t v);
  // The first index in [from, to) whose stored position (or its column)
  // does not satisfy the predicate; the predicate must hold for a prefix.
  template <typename Predicate>
  int PartitionPoint(int from, int to, Predicate holds) const {
    while (from < to) {
      const int middle = from + (to - from) / 2;
      if (holds(middle)) {
        from = middle + 1;
      } else {
        to = middle;
      }
    }
    return from;
  }
  // The end of the run of marks from `from` (below `to`) whose stored
  // position lies in `from`'s column. Galloping from a guessed run length,
  // so a good guess costs a few probes close together.
  int ColumnRunEnd(int from, int to, int guess) const;
  bool SelectedInRange() const { return m_selectedIndex >= 0 && m_selectedIndex < GetCount(); }
  // Whether the stored positions ascend with the index, so that a binary
  // search finds them; checked once per change of the marks, unless told.
  bool MarksSorted() const;
  // The unselected marks one by one, for when they are not sorted.
  template <typename Visit>
  void ForEachUnselected(Visit visit) const {
    for (int k = 0; k < GetCount(); ++k) {
      if (k != m_selectedIndex) visit(k, StoredPosition(k));
    }
  }
  // The first unselected index at or after `index`.
  int SkipSelected(int index) const { return index == m_selectedIndex ? index + 1 : index; }
  // Appends the columns of the unselected marks [from, to), all visible.
  void AppendColumns(std::vector<std::int32_t>& out, int from, int to) const;
  struct MarkToDraw {
    int index;
    bool alone;           // the only unselected mark at its position
    Platform::Rect span;  // GetLabelRect (index)
  };
  // The label span of a mark at `position` when the next mark stands at `next`.
  Platform::Rect SpanBetween(std::int64_t position, std::int64_t next) const;
  // The marks Redraw has to draw, in drawing order (see label_bar.cpp).
  std::vector<MarkToDraw> MarksToDraw() const;
  // `span` is GetLabelRect (index).
  void DrawMarkWithText(Platform::CDeviceContext& dc, int index, bool selected, const Platform::Rect& span,
                        const std::string& utf8);
  // The UTF-8 texts of the first labels carrying each of `ids` ("" when none).
  std::vector<std::string> FindLabelTexts(const std::vector<std::uint32_t>& ids);
  // The index of the first label record carrying `id`; -1 when none.
  int FindLabelIndexed(std::uint32_t id);
  bool LabelIndexMatchesList() const;
  void BuildLabelIndex();
  // Draws an unselected mark that is alone at its position from a copy of
  // the span it left last time with the same label, width and colour.
  void DrawLabelledMark(int index, const Platform::Rect& span, const std::string& utf8);

  // The finished pixels of labelled spans (rows 1 to the bottom, the mark's
  // line included), by label, span width and colour: at far zoom thousands
  // of spans a few columns wide repeat the same few labels.
  struct LabelPatch {
    std::unique_ptr<Platform::CDeviceContext> pixels;
    int textWidth = 0;
  };
  std::unordered_map<std::string, LabelPatch> m_patches;
  const RiffWave::CRiffWaveModel& m_model;
  CBitmapDC m_image;
  std::vector<std::int64_t> m_snapPoints;
  std::int64_t m_origin = 0;
  std::int64_t m_dragPosition = 0;
  std::uint32_t m_selectedId = 0;
  std::int32_t m_selectedIndex = -1;
  std::int32_t m_samplesPerPixel = 1;
  Platform::ColorRef m_backColour = Platform::Rgb(187, 187, 187);
  std::int64_t m_endOfData = 0;
  std::int32_t m_dragOffset = 0;
  std::int32_t m_gridFrames = 40;  // 2.5 ms at 16000 Hz
  bool m_snapToGrid = true;
  std::uint64_t m_redrawCount = 0;
  int m_redrawHolds = 0;
  int m_patchHeight = 0;
  Platform::ColorRef m_patchBack = 0;

  // The first label record of each cue id, so that a redraw looks up the
  // labels of the few thousand marks that show without passing over up to
  // a million records. Built on demand and kept from redraw to redraw.
  // Each hit is checked against the record it names, and the list's version
  // against the one indexed; a failed check rebuilds. OnLabelsChanged drops
  // the index as well.
  RiffWave::CIdIndex m_labelIndex;
  bool m_labelIndexValid = false;
  const RiffWave::CLabelList* m_indexedList = nullptr;
  std::uint64_t m_indexedVersion = 0;

  // MarksSorted's answer, for the cue list of this version.
  mutable bool m_orderChecked = false;
  mutable bool m_sorted = true;
  mutable std::uint64_t m_checkedVersion = 0;
};
