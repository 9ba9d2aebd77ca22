#include "document/label_bar.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/wave_drawing.h"
#include "audio/zero_crossings.h"
#include "document/riff_wave_helpers.h"

namespace {

constexpr Platform::ColorRef kLineColour = Platform::Rgb(0, 0, 255);
constexpr Platform::ColorRef kSpanColour = Platform::Rgb(255, 255, 255);
constexpr Platform::ColorRef kBlack = Platform::Rgb(0, 0, 0);
constexpr unsigned kLabelFormat =
    Platform::TextFormat::kCenter | Platform::TextFormat::kVCenter | Platform::TextFormat::kEndEllipsis;
constexpr int kLabelFontTenths = 100;
const char* const kLabelFace = "ＭＳ ゴシック";

// The span copies kept (see DrawLabelledMark); past this many they start over.
constexpr std::size_t kMaxPatches = 4096;

}  // namespace

int CLabelBar::SaturateToInt(std::int64_t v) {
  return static_cast<int>(
      std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

CLabelBar::CLabelBar(const RiffWave::CRiffWaveModel& model) : m_model(model) {}

// ---- Geometry ----

std::int64_t CLabelBar::Spp() const { return std::max<std::int64_t>(m_samplesPerPixel, 1); }

std::int64_t CLabelBar::GetAlignedOrigin() const { return Wave::AlignDown(m_origin, static_cast<int>(Spp())); }

std::int64_t CLabelBar::SampleToPixel(std::int64_t position) const {
  return Wave::SampleToPixel(position, false, GetAlignedOrigin(), static_cast<int>(Spp()));
}

std::int64_t CLabelBar::PixelToSample(std::int64_t column) const {
  return Wave::PixelToSample(column, GetAlignedOrigin(), static_cast<int>(Spp()));
}

std::int64_t CLabelBar::LastVisibleSample() const { return GetAlignedOrigin() + static_cast<std::int64_t>(GetWidth()) * Spp(); }

bool CLabelBar::IsSampleVisible(std::int64_t position) const {
  return GetAlignedOrigin() <= position && position <= LastVisibleSample();
}

std::pair<int, int> CLabelBar::VisibleStoredRange() const {
  const std::int64_t first = GetAlignedOrigin();
  const std::int64_t last = LastVisibleSample();
  const int low = PartitionPoint(0, GetCount(), [&](int k) { return StoredPosition(k) < first; });
  return {low, PartitionPoint(low, GetCount(), [&](int k) { return StoredPosition(k) <= last; })};
}

std::int64_t CLabelBar::GetMarkPosition(int index) const {
  if (index < 0 || index >= GetCount()) return 0;
  return index == m_selectedIndex ? m_dragPosition : StoredPosition(index);
}

int CLabelBar::ColumnRunEnd(int from, int to, int guess) const {
  const std::int64_t column = SampleToPixel(StoredPosition(from));
  const auto inColumn = [&](int k) { return SampleToPixel(StoredPosition(k)) <= column; };
  int in = from;  // the last index known to lie in the column
  int out = to;   // the first index known not to (or to)
  const int probe = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(from) + std::max(guess, 1), to));
  if (probe < to) {
    std::int64_t step = 1;
    if (inColumn(probe)) {
      in = probe;
      while (in + step < to && inColumn(static_cast<int>(in + step))) {
        in = static_cast<int>(in + step);
        step *= 2;
      }
      out = static_cast<int>(std::min<std::int64_t>(in + step, to));
    } else {
      out = probe;
      while (out - step > in && !inColumn(static_cast<int>(out - step))) {
        out = static_cast<int>(out - step);
        step *= 2;
      }
      in = static_cast<int>(std::max<std::int64_t>(in, out - step));
    }
  }
  return PartitionPoint(in + 1, out, inColumn);
}

void CLabelBar::AppendColumns(std::vector<std::int32_t>& out, int from, int to) const {
  int guess = 1;
  while (from < to) {
    const int end = ColumnRunEnd(from, to, guess);
    out.insert(out.end(), static_cast<std::size_t>(end - from), static_cast<std::int32_t>(SampleToPixel(StoredPosition(from))));
    guess = end - from;
    from = end;
  }
}

std::vector<std::int32_t> CLabelBar::GetMarkPixels() const {
  // The unselected marks are sorted, so the visible ones are one index range
  // whose columns come in runs; the selected mark is placed at its index.
  const auto [low, high] = VisibleStoredRange();
  const bool selected = SelectedInRange();
  const int split = selected ? std::clamp(m_selectedIndex, low, high) : high;
  std::vector<std::int32_t> out;
  out.reserve(static_cast<std::size_t>(high - low) + 1);
  AppendColumns(out, low, split);
  if (selected && IsSampleVisible(m_dragPosition)) out.push_back(static_cast<std::int32_t>(SampleToPixel(m_dragPosition)));
  AppendColumns(out, selected && split == m_selectedIndex ? split + 1 : split, high);
  return out;
}

Platform::Rect CLabelBar::GetLabelRect(int index) const {
  if (index < 0 || index >= GetCount()) return {};
  const std::int64_t position = GetMarkPosition(index);
  return SpanBetween(position, GetNextMarkPosition(position));
}

Platform::Rect CLabelBar::SpanBetween(std::int64_t position, std::int64_t next) const {
  const std::int64_t end = std::min(next, m_model.GetFrameCount());
  const std::int64_t right = std::min<std::int64_t>(SampleToPixel(end), GetWidth());
  return {SaturateToInt(SampleToPixel(position)), 1, SaturateToInt(right), GetHeight()};
}

// ---- Drawing ----

// Which marks Redraw draws. Drawn in index order, the unselected marks of
// one column paint only that column and their shared span up to the next
// mark's column: the ones below the column's highest position have an empty
// span and leave just the line at the column, which the marks at that
// highest position draw again. So only those are drawn, and a redraw costs
// a binary search per column instead of a scan per mark.
std::vector<CLabelBar::MarkToDraw> CLabelBar::MarksToDraw() const {
  const auto [low, high] = VisibleStoredRange();
  std::vector<MarkToDraw> marks;
  int guess = 1;
  for (int i = SkipSelected(low); i < high;) {
    const int end = ColumnRunEnd(i, high, guess);
    guess = end - i;
    int top = end - 1;
    if (top == m_selectedIndex) --top;  // i itself is unselected, so top >= i
    const std::int64_t highest = StoredPosition(top);
    const int from = PartitionPoint(i, top, [&](int k) { return StoredPosition(k) < highest; });
    const bool alone = from == top || (from + 1 == top && from == m_selectedIndex);
    // The next position is the first unselected one after the column's
    // highest (every index from `end` on lies further right), or the
    // selected mark's, as GetNextMarkPosition finds it without a search.
    const int after = SkipSelected(top + 1);
    std::int64_t next = after < GetCount() ? StoredPosition(after) : kNoNextMark;
    if (SelectedInRange() && m_dragPosition > highest) next = std::min(next, m_dragPosition);
    const Platform::Rect span = SpanBetween(highest, next);
    for (int k = from; k <= top; ++k) {
      if (k != m_selectedIndex) marks.push_back({k, alone, span});
    }
    i = SkipSelected(end);
  }
  return marks;
}

void CLabelBar::ShowView(const Wave::CViewState& view) {
  if (view.origin == m_origin && view.samplesPerPixel == m_samplesPerPixel) return;
  m_origin = view.origin;
  m_samplesPerPixel = view.samplesPerPixel;
  Redraw();
}

bool CLabelBar::Resize(const Platform::CDeviceContext* reference, int width, int height) {
  if (!m_image.Create(reference, width, height)) return false;
  m_origin = 0;
  Redraw();
  return true;
}

void CLabelBar::Redraw() {
  if (!m_image.HasHandle() || m_redrawHolds > 0) return;
  ++m_redrawCount;
  const int width = GetWidth();
  const int height = GetHeight();
  m_image.RemoveClip();
  m_image.FillRect({0, 0, width, height}, m_backColour);
  {
    CSelectObjectGuard<Platform::Pen> pen(m_image, m_image.SelectObject(Platform::Pen{Platform::PenStyle::Solid, 1, kBlack}));
    m_image.MoveTo(0, 0);
    m_image.LineTo(width, 0);
    m_image.MoveTo(0, height - 1);
    m_image.LineTo(width, height - 1);
  }

  // Labels are looked up only for marks whose span shows any of them.
  const std::vector<MarkToDraw> marks = MarksToDraw();
  std::vector<std::uint32_t> ids;
  std::vector<std::size_t> textOf(marks.size(), SIZE_MAX);
  for (std::size_t k = 0; k < marks.size(); ++k) {
    if (marks[k].span.IsEmpty()) continue;
    textOf[k] = ids.size();
    ids.push_back(Cues().GetCuePointAt(marks[k].index).id);
  }
  const bool selected = SelectedInRange();
  if (selected) ids.push_back(Cues().GetCuePointAt(m_selectedIndex).id);
  const std::vector<std::string> texts = FindLabelTexts(ids);
  if (m_patchHeight != height || m_patchBack != m_backColour || m_patches.size() > kMaxPatches) {
    m_patches.clear();
    m_patchHeight = height;
    m_patchBack = m_backColour;
  }
  static const std::string kNoText;
  for (std::size_t k = 0; k < marks.size(); ++k) {
    const std::string& text = textOf[k] == SIZE_MAX ? kNoText : texts[textOf[k]];
    if (marks[k].alone && !text.empty()) {
      DrawLabelledMark(marks[k].index, marks[k].span, text);
    } else {
      DrawMarkWithText(m_image, marks[k].index, false, marks[k].span, text);
    }
  }
  if (selected) DrawMarkWithText(m_image, m_selectedIndex, true, GetLabelRect(m_selectedIndex), texts.back());

  const std::int64_t end = SampleToPixel(m_endOfData);
  if (end >= 0 && end < width) {
    CSelectObjectGuard<Platform::Pen> pen(m_image, m_image.SelectObject(Platform::Pen{Platform::PenStyle::Solid, 1, kBlack}));
    m_image.MoveTo(static_cast<int>(end), 0);
    m_image.LineTo(static_cast<int>(end), height);
  }
}

std::vector<std::int32_t> CLabelBar::GetMarkColumns(std::int64_t first, std::int64_t last) const {
  first = std::max<std::int64_t>(first, 0);
  last = std::min<std::int64_t>(last, static_cast<std::int64_t>(GetWidth()) + 1);
  std::vector<std::int32_t> columns;
  if (first >= last) return columns;
  const std::int64_t aligned = GetAlignedOrigin();
  const std::int64_t spp = Spp();
  // Positions from `from` up to `to` (excluded) lie in the columns asked for.
  const std::int64_t from = aligned + first * spp;
  const std::int64_t to = std::min(aligned + last * spp, LastVisibleSample() + 1);
  const int count = GetCount();
  if (MarksSorted()) {
    int i = PartitionPoint(0, count, [&](int k) { return StoredPosition(k) < from; });
    const int high = PartitionPoint(i, count, [&](int k) { return StoredPosition(k) < to; });
    int guess = 1;
    while (i < high) {
      if (i == m_selectedIndex) {
        ++i;  // it stands at its live position
        continue;
      }
      columns.push_back(static_cast<std::int32_t>(SampleToPixel(StoredPosition(i))));
      // A jump over the rest of the column's marks, guessed from the last.
      const int end = ColumnRunEnd(i, high, guess);
      guess = end - i;
      i = end;
    }
  } else {
    ForEachUnselected([&](int, std::int64_t at) {
      if (from <= at && at < to) columns.push_back(static_cast<std::int32_t>(SampleToPixel(at)));
    });
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  }
  if (SelectedInRange() && from <= m_dragPosition && m_dragPosition < to) {
    const auto column = static_cast<std::int32_t>(SampleToPixel(m_dragPosition));
    const auto at = std::lower_bound(columns.begin(), columns.end(), column);
    if (at == columns.end() || *at != column) columns.insert(at, column);
  }
  return columns;
}

void CLabelBar::DrawMarkLines(Platform::CDeviceContext& dc, int left, int top, int bottom,
                              Platform::ColorRef color) const {
  const Platform::Rect clip = dc.GetClipBox();
  if (clip.IsEmpty() || clip.bottom <= top || bottom <= clip.top) return;
  const std::vector<std::int32_t> columns =
      GetMarkColumns(static_cast<std::int64_t>(clip.left) - left, static_cast<std::int64_t>(clip.right) - left);
  if (columns.empty()) return;
  const Platform::Pen old = dc.SelectObject(Platform::Pen{Platform::PenStyle::Dot, 1, color});
  for (const std::int32_t column : columns) {
    dc.MoveTo(column + left, top);
    dc.LineTo(column + left, bottom);
  }
  dc.SelectObject(old);
}

std::vector<std::string> CLabelBar::FindLabelTexts(const std::vector<std::uint32_t>& ids) {
  std::vector<std::string> texts(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const int j = FindLabelIndexed(ids[k]);
    if (j >= 0) texts[k] = Labels().labels[static_cast<std::size_t>(j)].GetTextUtf8();
  }
  return texts;
}

bool CLabelBar::LabelIndexMatchesList() const {
  const RiffWave::CLabelList& records = Labels().labels;
  return m_labelIndexValid && m_indexedList == &records && m_indexedVersion == records.GetVersion();
}

void CLabelBar::BuildLabelIndex() {
  const RiffWave::CLabelList& records = Labels().labels;
  m_labelIndex.Build(records.begin(), records.end(), [](const RiffWave::CLabelRecord& label) { return label.cueId; });
  m_indexedList = &records;
  m_indexedVersion = records.GetVersion();
  m_labelIndexValid = true;
}

int CLabelBar::FindLabelIndexed(std::uint32_t id) {
  if (!LabelIndexMatchesList()) BuildLabelIndex();
  int j = m_labelIndex.Find(id);
  const RiffWave::CLabelList& records = Labels().labels;
  if (j >= 0 && records[static_cast<std::size_t>(j)].cueId != id) {
    // The records changed in place since the index was built.
    BuildLabelIndex();
    j = m_labelIndex.Find(id);
  }
  return j;
}

void CLabelBar::DrawMark(Platform::CDeviceContext& dc, int index, bool selected) {
  if (index < 0 || index >= GetCount()) return;
  const int j = Labels().FindLabel(Cues().GetCuePointAt(index).id);
  DrawMarkWithText(dc, index, selected, GetLabelRect(index),
                   j >= 0 ? Labels().GetLabelAt(j).GetTextUtf8() : std::string());
}

// A span's pixels below the top row follow from its label, width and
// colour alone when the mark is the only one at its position: lines of
// marks below it in its column lie under its own line, every other mark
// paints outside the span, and the selected mark and the end-of-data line
// come later. The label's place in the span is (width - text width) / 2
// rounded down wherever the centring sum stays positive, which the check
// on the text width keeps so.
void CLabelBar::DrawLabelledMark(int index, const Platform::Rect& span, const std::string& utf8) {
  std::string key = utf8;
  key += '\0';
  key += std::to_string(span.Width());
  key += index % 2 == 0 ? 'e' : 'o';
  const auto fits = [&](int textWidth) { return 2 * static_cast<std::int64_t>(span.left) >= textWidth + 2 * static_cast<std::int64_t>(span.Width()); };
  const auto it = m_patches.find(key);
  if (it != m_patches.end() && fits(it->second.textWidth)) {
    CSelectObjectGuard<Platform::Pen> pen(m_image, m_image.SelectObject(Platform::Pen{Platform::PenStyle::Solid, 1, kLineColour}));
    m_image.MoveTo(span.left, 0);
    m_image.LineTo(span.left, 1);
    m_image.BitBlt(span.left, 1, span.Width(), span.Height(), it->second.pixels.get(), 0, 0);
    return;
  }
  DrawMarkWithText(m_image, index, false, span, utf8);
  if (it != m_patches.end() || span.IsEmpty()) return;
  int textWidth = 0;
  {
    CSelectObjectGuard<Platform::Font> font(m_image, m_image.SelectObject(Platform::Font::FromPoints(kLabelFontTenths, kLabelFace)));
    textWidth = m_image.GetTextExtent(utf8).cx;
  }
  if (!fits(textWidth)) return;
  LabelPatch patch{std::make_unique<Platform::CDeviceContext>(), textWidth};
  if (!patch.pixels->CreateMemory(span.Width(), span.Height())) return;
  patch.pixels->BitBlt(0, 0, span.Width(), span.Height(), &m_image, span.left, 1);
  m_patches.emplace(std::move(key), std::move(patch));
}

void CLabelBar::DrawMarkWithText(Platform::CDeviceContext& dc, int index, bool selected, const Platform::Rect& span,
                                 const std::string& utf8) {
  if (index < 0 || index >= GetCount()) return;
  const std::int64_t position = GetMarkPosition(index);
  if (!IsSampleVisible(position)) return;
  const int x = static_cast<int>(SampleToPixel(position));  // within [0, width] when visible
  if (index % 2 == 0) dc.FillRect({span.left, span.top, span.right, span.bottom - 1}, kSpanColour);
  CSelectObjectGuard<Platform::Pen> pen(dc, dc.SelectObject(Platform::Pen{Platform::PenStyle::Solid, selected ? 2 : 1, kLineColour}));
  dc.MoveTo(x, 0);
  dc.LineTo(x, GetHeight());
  // Text in an empty span shows nothing; skipping it saves the measuring.
  if (utf8.empty() || span.IsEmpty()) return;
  CSelectObjectGuard<Platform::Font> font(dc, dc.SelectObject(Platform::Font::FromPoints(kLabelFontTenths, kLabelFace)));
  dc.SetBkMode(Platform::BkMode::Transparent);
  Platform::Rect box = span;
  dc.DrawText(utf8, &box, kLabelFormat);
}

// ---- Selection ----

bool CLabelBar::SelectByIndex(int index) {
  if (index < 0 || index >= GetCount()) return false;
  const RiffWave::CCuePoint& point = Cues().GetCuePointAt(index);
  m_selectedIndex = index;
  m_dragPosition = point.dwSampleOffset;
  m_selectedId = point.id;
  Redraw();
  return true;
}

bool CLabelBar::ClearSelection() {
  if (!HasSelection()) return false;
  m_selectedIndex = -1;
  m_selectedId = 0;
  m_dragPosition = 0;
  m_dragOffset = 0;
  Redraw();
  return true;
}

bool CLabelBar::MoveSelectedMark(std::int64_t position) {
  if (!HasSelection()) return false;
  m_dragPosition = position;
  Redraw();
  return true;
}

void CLabelBar::ReselectAfterEdit() {
  if (HasSelection() && !SelectById(m_selectedId)) ClearSelection();
}

bool CLabelBar::SelectMarkAt(std::int64_t position) {
  if (HasSelection() && m_dragPosition == position) return true;
  const int count = GetCount();
  int i = count;
  if (MarksSorted()) {
    i = SkipSelected(PartitionPoint(0, count, [&](int k) { return StoredPosition(k) < position; }));
  } else {
    ForEachUnselected([&](int k, std::int64_t at) {
      if (at == position) i = std::min(i, k);
    });
  }
  if (i >= count || StoredPosition(i) != position) return false;
  return SelectByIndex(i);
}

// ---- Mark editor ----
// Which mark the pointer hits, grabbing it and moving its live position
// while it is dragged.

int CLabelBar::HitTest(std::int64_t column) const {
  // Sorted, the columns grow with the index among the unselected marks, so
  // the first of them in reach is the first whose column is not left of it.
  const int count = GetCount();
  int hit = -1;
  if (MarksSorted()) {
    const int i = SkipSelected(
        PartitionPoint(0, count, [&](int k) { return SampleToPixel(StoredPosition(k)) < column - kHitHalfWidth; }));
    if (i < count && SampleToPixel(StoredPosition(i)) <= column + kHitHalfWidth) hit = i;
  } else {
    ForEachUnselected([&](int k, std::int64_t at) {
      const std::int64_t x = SampleToPixel(at);
      if (hit < 0 && column - kHitHalfWidth <= x && x <= column + kHitHalfWidth) hit = k;
    });
  }
  if (SelectedInRange() && (hit < 0 || m_selectedIndex < hit)) {
    const std::int64_t x = SampleToPixel(m_dragPosition);
    if (x - kHitHalfWidth <= column && column <= x + kHitHalfWidth) hit = m_selectedIndex;
  }
  return hit;
}

Platform::Rect CLabelBar::GetMarkRect(int index) const {
  if (index < 0 || index >= GetCount()) return {};
  const std::int64_t x = SampleToPixel(GetMarkPosition(index));
  return {SaturateToInt(x - kHitHalfWidth), 0, SaturateToInt(x + kHitHalfWidth), GetHeight()};
}

bool CLabelBar::ButtonDown(std::int64_t column) {
  // The offset is the pointer's distance to the mark's line where it was
  // grabbed (the selected mark's live line), so the mark keeps it while dragged.
  if (SelectedInRange()) {
    const std::int64_t x = SampleToPixel(m_dragPosition);
    if (x - kHitHalfWidth <= column && column <= x + kHitHalfWidth) {
      if (!SelectByIndex(m_selectedIndex)) return false;
      m_dragOffset = static_cast<std::int32_t>(column - x);
      return true;
    }
  }
  const int i = HitTest(column);
  if (i >= 0) {
    const std::int64_t x = SampleToPixel(GetMarkPosition(i));
    if (!SelectByIndex(i)) return false;
    m_dragOffset = static_cast<std::int32_t>(column - x);
    return true;
  }
  ClearSelection();
  return false;
}

void CLabelBar::DragTo(std::int64_t column, std::int64_t limit) {
  // 64-bit throughout: column x frames per column passes 2^31 on long
  // recordings at far zoom.
  const std::int64_t markColumn = column - m_dragOffset;
  std::int64_t position = std::max<std::int64_t>(GetAlignedOrigin() + markColumn * Spp(), 0);
  if (m_snapToGrid && m_gridFrames > 0) position -= position % m_gridFrames;
  position = std::min(position, limit);
  if (!HasSelection()) return;
  m_dragPosition = position;
  Redraw();
}

bool CLabelBar::GetDragColumn(std::int64_t& column) const {
  const bool visible = IsSampleVisible(m_dragPosition);
  column = visible ? SampleToPixel(m_dragPosition) : 0;
  return visible;
}

bool CLabelBar::HasMarkInRange(std::int64_t start, std::int64_t end) const {
  if (end < start) return false;
  const int count = GetCount();
  bool found = false;
  if (MarksSorted()) {
    const int i = SkipSelected(PartitionPoint(0, count, [&](int k) { return StoredPosition(k) < start; }));
    found = i < count && StoredPosition(i) < end;
  } else {
    ForEachUnselected([&](int, std::int64_t at) { found = found || (start <= at && at < end); });
  }
  return found || (SelectedInRange() && start <= m_dragPosition && m_dragPosition < end);
}

bool CLabelBar::SelectById(std::uint32_t id, int hint) {
  const auto carries = [this, id](int index) {
    return index >= 0 && index < GetCount() && Cues().GetCuePointAt(index).id == id;
  };
  const int i = carries(hint) ? hint : HasSelection() && m_selectedId == id ? FindSelectedIndex() : Cues().FindCuePoint(id);
  if (i < 0) return false;
  m_dragOffset = 0;
  return SelectByIndex(i);
}

int CLabelBar::FindSelectedIndex() const {
  if (!HasSelection()) return -1;
  if (m_selectedIndex < GetCount() && Cues().GetCuePointAt(m_selectedIndex).id == m_selectedId) return m_selectedIndex;
  return Cues().FindCuePoint(m_selectedId);
}

std::string CLabelBar::GetSelectedLabel() const {
  const int j = Labels().FindLabel(m_selectedId);
  return j >= 0 ? Labels().GetLabelAt(j).GetTextUtf8() : std::string();
}

// ---- Navigation ----
// Each answer is the better of the nearest unselected mark (found in the
// sorted stored positions, the selected mark's stored place skipped, or by a
// scan when they are not sorted) and the selected mark at its live position.

std::int64_t CLabelBar::GetNextMarkPosition(std::int64_t position) const {
  const int count = GetCount();
  std::int64_t next = kNoNextMark;
  if (MarksSorted()) {
    const int i = SkipSelected(PartitionPoint(0, count, [&](int k) { return StoredPosition(k) <= position; }));
    if (i < count) next = StoredPosition(i);
  } else {
    ForEachUnselected([&](int, std::int64_t at) {
      if (at > position) next = std::min(next, at);
    });
  }
  if (SelectedInRange() && m_dragPosition > position) next = std::min(next, m_dragPosition);
  return next;
}

std::int64_t CLabelBar::GetPrevMarkPosition(std::int64_t position) const {
  std::int64_t previous = kNoPrevMark;
  if (MarksSorted()) {
    int i = PartitionPoint(0, GetCount(), [&](int k) { return StoredPosition(k) < position; }) - 1;
    if (i >= 0 && i == m_selectedIndex) --i;
    if (i >= 0) previous = StoredPosition(i);
  } else {
    ForEachUnselected([&](int, std::int64_t at) {
      if (at < position) previous = std::max(previous, at);
    });
  }
  if (SelectedInRange() && m_dragPosition < position) previous = std::max(previous, m_dragPosition);
  return previous;
}

void CLabelBar::NoteMarksSorted() const {
  m_sorted = true;
  m_orderChecked = true;
  m_checkedVersion = Cues().points.GetVersion();
}

bool CLabelBar::MarksSorted() const {
  const RiffWave::CCuePointList& points = Cues().points;
  if (!m_orderChecked || m_checkedVersion != points.GetVersion()) {
    m_sorted = std::is_sorted(points.begin(), points.end(), RiffWave::CompareCuePointOffset);
    m_orderChecked = true;
    m_checkedVersion = points.GetVersion();
  }
  return m_sorted;
}

void CLabelBar::SetSnapPoints(std::vector<std::int64_t> points) {
  if (!std::is_sorted(points.begin(), points.end())) std::sort(points.begin(), points.end());
  m_snapPoints = std::move(points);
}

std::pair<std::int64_t, std::int64_t> CLabelBar::GetSnapBounds() const {
  if (!m_snapPoints.empty()) return {m_snapPoints.front(), m_snapPoints.back()};
  return {0, m_model.GetFrameCount()};
}

bool CLabelBar::SnapSelectedMarkBackward() {
  if (!HasSelection()) return false;
  std::optional<std::int64_t> point;
  if (m_snapPoints.empty()) {
    point = Wave::CZeroCrossingSearch(m_model).Previous(m_dragPosition);
  } else if (const auto it = std::lower_bound(m_snapPoints.begin(), m_snapPoints.end(), m_dragPosition);
             it != m_snapPoints.begin()) {
    point = *std::prev(it);
  }
  if (!point) return false;
  m_dragPosition = *point;
  Redraw();
  return true;
}

bool CLabelBar::SnapSelectedMarkForward() {
  if (!HasSelection()) return false;
  std::optional<std::int64_t> point;
  if (m_snapPoints.empty()) {
    point = Wave::CZeroCrossingSearch(m_model).Next(m_dragPosition);
  } else if (const auto it = std::upper_bound(m_snapPoints.begin(), m_snapPoints.end(), m_dragPosition);
             it != m_snapPoints.end()) {
    point = *it;
  }
  if (!point) return false;
  m_dragPosition = *point;
  Redraw();
  return true;
}
