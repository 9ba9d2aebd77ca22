#include "document/label_bar.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <memory>
#include <unordered_map>

#include "audio/wave_drawing.h"

namespace {

constexpr Platform::ColorRef kLineColour = Platform::Rgb(0, 0, 255);
constexpr Platform::ColorRef kSpanColour = Platform::Rgb(255, 255, 255);
constexpr Platform::ColorRef kBlack = Platform::Rgb(0, 0, 0);
constexpr unsigned kLabelFormat =
    Platform::TextFormat::kCenter | Platform::TextFormat::kVCenter | Platform::TextFormat::kEndEllipsis;
constexpr int kLabelFontTenths = 100;
const char* const kLabelFace = "ＭＳ ゴシック";

int SaturateToInt(std::int64_t v) {
  return static_cast<int>(
      std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Below this many lookups each label is found by FindLabel; from it on one
// pass over the labels finds them all, so a redraw never costs more than a
// pass however many labels the file holds.
constexpr std::size_t kLabelPassThreshold = 8;

// The UTF-8 texts of the first labels carrying each of `ids` ("" when none).
std::vector<std::string> FindLabelTexts(const RiffWave::CAssociatedDataList& labels,
                                        const std::vector<std::uint32_t>& ids) {
  std::vector<std::string> texts(ids.size());
  if (ids.size() < kLabelPassThreshold) {
    for (std::size_t k = 0; k < ids.size(); ++k) {
      const int j = labels.FindLabel(ids[k]);
      if (j >= 0) texts[k] = labels.GetLabelAt(j).GetTextUtf8();
    }
    return texts;
  }
  // A bit filter in front of the map keeps the pass at one load per label.
  constexpr std::size_t kFilterBits = 1u << 16;
  auto filter = std::make_unique<std::bitset<kFilterBits>>();
  std::unordered_map<std::uint32_t, int> first;
  first.reserve(ids.size());
  for (std::uint32_t id : ids) {
    filter->set(id & (kFilterBits - 1));
    first.emplace(id, -1);
  }
  std::size_t missing = first.size();
  const std::vector<RiffWave::CLabelRecord>& records = labels.labels;
  for (std::size_t j = 0; j < records.size() && missing > 0; ++j) {
    const std::uint32_t id = records[j].cueId;
    if (!filter->test(id & (kFilterBits - 1))) continue;
    auto it = first.find(id);
    if (it == first.end() || it->second >= 0) continue;
    it->second = static_cast<int>(j);
    --missing;
  }
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const int j = first[ids[k]];
    if (j >= 0) texts[k] = records[static_cast<std::size_t>(j)].GetTextUtf8();
  }
  return texts;
}

}  // namespace

CLabelBar::CLabelBar(RiffWave::CRiffWaveModel& model) : m_cues(&model.cue), m_labels(&model.adtl), m_model(&model) {}

// ---- Geometry ----

std::int64_t CLabelBar::Spp() const { return std::max<std::int64_t>(m_samplesPerPixel, 1); }

std::int64_t CLabelBar::GetAlignedOrigin() const { return Wave::AlignDown(m_origin, static_cast<int>(Spp())); }

std::int64_t CLabelBar::SampleToPixel(std::int64_t position) const {
  return Wave::SampleToPixel(position, false, GetAlignedOrigin(), static_cast<int>(Spp()));
}

std::int64_t CLabelBar::PixelToSample(std::int64_t column) const {
  return Wave::PixelToSample(column, GetAlignedOrigin(), static_cast<int>(Spp()));
}

bool CLabelBar::IsSampleVisible(std::int64_t position) const {
  const std::int64_t first = GetAlignedOrigin();
  return first <= position && position <= first + static_cast<std::int64_t>(GetWidth()) * Spp();
}

std::int64_t CLabelBar::GetMarkPosition(int index) const {
  if (index < 0 || index >= GetCount()) return 0;
  return index == m_selectedIndex ? m_dragPosition : StoredPosition(index);
}

int CLabelBar::ColumnRunEnd(int from, int to) const {
  const std::int64_t column = SampleToPixel(StoredPosition(from));
  const auto inColumn = [&](int k) { return SampleToPixel(StoredPosition(k)) <= column; };
  int low = from + 1;  // everything below holds
  int step = 1;
  while (low < to && inColumn(low)) {
    const int next = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(low) + step, to));
    if (next >= to || !inColumn(next)) return PartitionPoint(low + 1, next, inColumn);
    low = next + 1;
    step *= 2;
  }
  return low;
}

void CLabelBar::AppendColumns(std::vector<std::int32_t>& out, int from, int to) const {
  while (from < to) {
    const int end = ColumnRunEnd(from, to);
    out.insert(out.end(), static_cast<std::size_t>(end - from), static_cast<std::int32_t>(SampleToPixel(StoredPosition(from))));
    from = end;
  }
}

std::vector<std::int32_t> CLabelBar::GetMarkPixels() const {
  // The unselected marks are sorted, so the visible ones are one index range
  // whose columns come in runs; the selected mark is placed at its index.
  const int count = GetCount();
  const std::int64_t first = GetAlignedOrigin();
  const std::int64_t last = first + static_cast<std::int64_t>(GetWidth()) * Spp();
  const int low = PartitionPoint(0, count, [&](int k) { return StoredPosition(k) < first; });
  const int high = PartitionPoint(low, count, [&](int k) { return StoredPosition(k) <= last; });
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
  const std::int64_t end = std::min(GetNextMarkPosition(position), m_model->GetFrameCount());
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
std::vector<int> CLabelBar::MarksToDraw() const {
  const int count = GetCount();
  const std::int64_t first = GetAlignedOrigin();
  const std::int64_t last = first + static_cast<std::int64_t>(GetWidth()) * Spp();
  const int low = PartitionPoint(0, count, [&](int k) { return StoredPosition(k) < first; });
  const int high = PartitionPoint(low, count, [&](int k) { return StoredPosition(k) <= last; });
  std::vector<int> marks;
  for (int i = SkipSelected(low); i < high;) {
    const int end = ColumnRunEnd(i, high);
    int top = end - 1;
    if (top == m_selectedIndex) --top;  // i itself is unselected, so top >= i
    const std::int64_t highest = StoredPosition(top);
    const int from = PartitionPoint(i, top, [&](int k) { return StoredPosition(k) < highest; });
    for (int k = from; k <= top; ++k) {
      if (k != m_selectedIndex) marks.push_back(k);
    }
    i = SkipSelected(end);
  }
  return marks;
}

void CLabelBar::Redraw() {
  if (!m_image.HasHandle()) return;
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
  const std::vector<int> marks = MarksToDraw();
  std::vector<std::uint32_t> ids;
  std::vector<std::size_t> textOf(marks.size(), SIZE_MAX);
  for (std::size_t k = 0; k < marks.size(); ++k) {
    if (GetLabelRect(marks[k]).IsEmpty()) continue;
    textOf[k] = ids.size();
    ids.push_back(m_cues->GetCuePointAt(marks[k]).id);
  }
  const std::vector<std::string> texts = FindLabelTexts(*m_labels, ids);
  static const std::string kNoText;
  for (std::size_t k = 0; k < marks.size(); ++k) {
    DrawMarkWithText(m_image, marks[k], false, textOf[k] == SIZE_MAX ? kNoText : texts[textOf[k]]);
  }
  if (SelectedInRange()) DrawMark(m_image, m_selectedIndex, true);

  const std::int64_t end = SampleToPixel(m_endOfData);
  if (end >= 0 && end < width) {
    CSelectObjectGuard<Platform::Pen> pen(m_image, m_image.SelectObject(Platform::Pen{Platform::PenStyle::Solid, 1, kBlack}));
    m_image.MoveTo(static_cast<int>(end), 0);
    m_image.LineTo(static_cast<int>(end), height);
  }
}

void CLabelBar::DrawMark(Platform::CDeviceContext& dc, int index, bool selected) {
  if (index < 0 || index >= GetCount()) return;
  const int j = m_labels->FindLabel(m_cues->GetCuePointAt(index).id);
  DrawMarkWithText(dc, index, selected, j >= 0 ? m_labels->GetLabelAt(j).GetTextUtf8() : std::string());
}

void CLabelBar::DrawMarkWithText(Platform::CDeviceContext& dc, int index, bool selected, const std::string& utf8) {
  if (index < 0 || index >= GetCount()) return;
  const std::int64_t position = GetMarkPosition(index);
  if (!IsSampleVisible(position)) return;
  const int x = static_cast<int>(SampleToPixel(position));  // within [0, width] when visible
  Platform::Rect span = GetLabelRect(index);
  if (index % 2 == 0) dc.FillRect({span.left, span.top, span.right, span.bottom - 1}, kSpanColour);
  CSelectObjectGuard<Platform::Pen> pen(dc, dc.SelectObject(Platform::Pen{Platform::PenStyle::Solid, selected ? 2 : 1, kLineColour}));
  dc.MoveTo(x, 0);
  dc.LineTo(x, GetHeight());
  // Text in an empty span shows nothing; skipping it saves the measuring.
  if (utf8.empty() || span.IsEmpty()) return;
  CSelectObjectGuard<Platform::Font> font(dc, dc.SelectObject(Platform::Font::FromPoints(kLabelFontTenths, kLabelFace)));
  dc.SetBkMode(Platform::BkMode::Transparent);
  dc.DrawText(utf8, &span, kLabelFormat);
}

// ---- Selection ----

bool CLabelBar::SelectByIndex(int index) {
  if (index < 0 || index >= GetCount()) return false;
  const RiffWave::CCuePoint& point = m_cues->GetCuePointAt(index);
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

bool CLabelBar::SelectMarkAt(std::int64_t position) {
  if (HasSelection() && m_dragPosition == position) return true;
  const int count = GetCount();
  const int i = SkipSelected(PartitionPoint(0, count, [&](int k) { return StoredPosition(k) < position; }));
  if (i >= count || StoredPosition(i) != position) return false;
  return SelectByIndex(i);
}

// ---- Navigation ----
// Each answer is the better of the nearest unselected mark (found in the
// sorted stored positions, the selected mark's stored place skipped) and the
// selected mark at its live position.

std::int64_t CLabelBar::GetNextMarkPosition(std::int64_t position) const {
  const int count = GetCount();
  const int i = SkipSelected(PartitionPoint(0, count, [&](int k) { return StoredPosition(k) <= position; }));
  std::int64_t next = i < count ? StoredPosition(i) : kNoNextMark;
  if (SelectedInRange() && m_dragPosition > position) next = std::min(next, m_dragPosition);
  return next;
}

std::int64_t CLabelBar::GetPrevMarkPosition(std::int64_t position) const {
  int i = PartitionPoint(0, GetCount(), [&](int k) { return StoredPosition(k) < position; }) - 1;
  if (i >= 0 && i == m_selectedIndex) --i;
  std::int64_t previous = i >= 0 ? StoredPosition(i) : kNoPrevMark;
  if (SelectedInRange() && m_dragPosition < position) previous = std::max(previous, m_dragPosition);
  return previous;
}

bool CLabelBar::SnapSelectedMarkBackward() {
  if (!HasSelection()) return false;
  const auto it = std::lower_bound(m_snapPoints.begin(), m_snapPoints.end(), m_dragPosition);
  if (it == m_snapPoints.begin()) return false;
  m_dragPosition = *std::prev(it);
  Redraw();
  return true;
}

bool CLabelBar::SnapSelectedMarkForward() {
  if (!HasSelection()) return false;
  const auto it = std::upper_bound(m_snapPoints.begin(), m_snapPoints.end(), m_dragPosition);
  if (it == m_snapPoints.end()) return false;
  m_dragPosition = *it;
  Redraw();
  return true;
}
