#include "app/mark_list_dlg_bar.h"

#include <QEvent>
#include <QFont>
#include <QItemSelectionModel>
#include <QResizeEvent>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "app/dialog_units.h"
#include "app/list_ctrl_ex.h"
#include "daz2/value_restorer.h"
#include "document/command_ids.h"
#include "foundation/sample_time.h"
#include "platform/gdi.h"
#include "platform/text.h"

namespace Bar {

namespace {

// Reads a label list by index; the block of the last label read is kept, so
// indexes that go in order find each block once.
class CLabelReader {
 public:
  explicit CLabelReader(const RiffWave::CLabelList& labels) : m_at(labels.begin()) {}
  const RiffWave::CLabelRecord& operator()(std::size_t index) {
    m_at += static_cast<std::ptrdiff_t>(index) - static_cast<std::ptrdiff_t>(m_at.GetIndex());
    return *m_at;
  }

 private:
  RiffWave::CLabelList::const_iterator m_at;
};

// What a row shows: its label and its mark's position.
struct RowContent {
  const RiffWave::CLabelRecord* label;
  std::int64_t position;
};

bool SameRow(const RowContent& a, const RowContent& b) {
  // One record in a block both lists share is the same label, text and all.
  return a.position == b.position &&
         (a.label == b.label || (a.label->cueId == b.label->cueId && a.label->text == b.label->text));
}

}  // namespace

void CMarkListModel::Refill(const RiffWave::CAssociatedDataList& adtl, const RiffWave::CCueChunk& cue,
                            std::uint32_t sampleRate) {
  // The labels with a text, in the document's order, and their marks'
  // positions. An edit of one mark changes a few rows of a million: the
  // rows both lists begin and end with keep their positions, and only those
  // between are looked up anew. The old rows are read through the old
  // labels until the new ones replace them, so no row is ever copied.
  const RiffWave::CLabelList& labels = adtl.labels;
  const RiffWave::CCuePointIndex marks(cue);
  const RiffWave::CLabelIndex firstLabels(adtl);
  const auto positionOf = [&marks](const RiffWave::CLabelRecord& label) {
    const RiffWave::CCuePoint* mark = marks.FindCuePoint(label.cueId);
    return mark ? static_cast<std::int64_t>(mark->dwSampleOffset) : std::int64_t{-1};
  };
  const auto rate = static_cast<std::int32_t>(sampleRate);
  const bool rateChanged = rate != m_sampleRate;
  m_sampleRate = rate;

  std::vector<std::uint32_t> shown;  // the labels with a text, by index: the new rows
  shown.reserve(labels.size());
  for (auto it = labels.cbegin(); it != labels.cend(); ++it) {
    if (!it->text.empty()) shown.push_back(static_cast<std::uint32_t>(it.GetIndex()));
  }
  CLabelReader oldLabel(m_labels);
  CLabelReader newLabel(labels);
  const auto oldRow = [&](std::size_t row) {
    return RowContent{&oldLabel(m_rowLabels[row]), m_rowPositions[row]};
  };
  const auto newRow = [&](std::size_t row) {
    const RiffWave::CLabelRecord& label = newLabel(shown[row]);
    return RowContent{&label, positionOf(label)};
  };
  const std::size_t oldCount = m_rowLabels.size();
  const std::size_t newCount = shown.size();
  const std::size_t common = std::min(oldCount, newCount);
  std::size_t head = 0;
  while (head < common && SameRow(oldRow(head), newRow(head))) ++head;
  std::size_t tail = 0;
  while (tail < common - head && SameRow(oldRow(oldCount - 1 - tail), newRow(newCount - 1 - tail))) ++tail;
  // Which of the rows both lists have change, before the old rows go.
  int firstChanged = -1;
  int lastChanged = -1;
  if (rateChanged) {
    if (common > 0) {
      firstChanged = 0;
      lastChanged = static_cast<int>(common - 1);
    }
  } else {
    std::size_t first = head;
    while (first < common && SameRow(oldRow(first), newRow(first))) ++first;
    if (first < common) {
      // With as many rows as before, the tail's rows are themselves.
      std::size_t last = (oldCount == newCount ? newCount - tail : common) - 1;
      while (last > first && SameRow(oldRow(last), newRow(last))) --last;
      firstChanged = static_cast<int>(first);
      lastChanged = static_cast<int>(last);
    }
  }

  if (oldCount > newCount) beginRemoveRows(QModelIndex(), static_cast<int>(newCount), static_cast<int>(oldCount - 1));
  if (newCount > oldCount) beginInsertRows(QModelIndex(), static_cast<int>(oldCount), static_cast<int>(newCount - 1));
  // The positions between head and tail are replaced, the tail's move with it.
  const auto from = m_rowPositions.begin() + static_cast<std::ptrdiff_t>(oldCount - tail);
  if (newCount < oldCount) {
    m_rowPositions.erase(from - static_cast<std::ptrdiff_t>(oldCount - newCount), from);
  } else {
    m_rowPositions.insert(from, newCount - oldCount, std::int64_t{-1});
  }
  for (std::size_t row = head; row < newCount - tail; ++row) m_rowPositions[row] = positionOf(newLabel(shown[row]));
  m_rowLabels = std::move(shown);
  m_labels = labels;
  if (oldCount > newCount) endRemoveRows();
  if (newCount > oldCount) endInsertRows();

  CLabelReader label(m_labels);
  m_firstOfId.assign(newCount, false);
  for (std::size_t row = 0; row < newCount; ++row)
    m_firstOfId[row] = firstLabels.Find(label(m_rowLabels[row]).cueId) == static_cast<int>(m_rowLabels[row]);
  m_rowOfId.Build(m_rowLabels.begin(), m_rowLabels.end(), [&label](std::uint32_t index) { return label(index).cueId; });
  if (firstChanged >= 0) emit dataChanged(index(firstChanged, 0), index(lastChanged, 1));
}

std::uint32_t CMarkListModel::GetCueId(int row) const {
  if (row < 0 || row >= rowCount()) return 0;
  return m_labels[m_rowLabels[static_cast<std::size_t>(row)]].cueId;
}

int CMarkListModel::FindRow(std::uint32_t cueId) const {
  // The first row of an id shows its first label with a text: the id's
  // label only when that is its first label of all.
  const int row = m_rowOfId.Find(cueId);
  return row >= 0 && m_firstOfId[static_cast<std::size_t>(row)] ? row : -1;
}

int CMarkListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rowLabels.size());
}

int CMarkListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant CMarkListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return QVariant();
  const auto row = static_cast<std::size_t>(index.row());
  if (index.column() == 0) {
    // A label whose mark is gone has no time to show.
    const std::int64_t position = m_rowPositions[row];
    if (position < 0) return QString();
    return QString::fromStdString(WideUse::FormatSampleTime(position, m_sampleRate));
  }
  return QString::fromStdString(Platform::Cp932ToUtf8(m_labels[m_rowLabels[row]].text));
}

QVariant CMarkListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  if (section == 0) return QString::fromUtf8("時間");
  if (section == 1) return QString::fromUtf8("ラベル");
  return QVariant();
}

CMarkListDlgBarBase::CMarkListDlgBarBase(QWidget* parent) : QWidget(parent) {
  Platform::RegisterFontSubstitutions();
  QFont font(QStringLiteral("MS UI Gothic"));
  font.setPointSize(9);
  setFont(font);
  const CDialogUnits units(font);
  // Docked bars keep the width of their template; the height follows the frame.
  setFixedWidth(units.X(kWidthDlu));
  // A dock's empty title bar counts -1 high; at least 1 keeps its place valid.
  setMinimumHeight(1);
  resize(units.X(kWidthDlu), units.Y(kHeightDlu));

  m_model = new CMarkListModel(this);
  m_list = new CListCtrlEx(this);
  m_list->setObjectName(QStringLiteral("1000"));
  // The keys stay with the waveform view until the user clicks the list.
  m_list->setFocusPolicy(Qt::ClickFocus);
  m_list->setGeometry(0, 0, width(), height());
  m_list->setModel(m_model);
  // The client width shrinks when the vertical scroll bar appears.
  m_list->viewport()->installEventFilter(this);
  connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { OnNotify(); });
  connect(m_list, &QAbstractItemView::clicked, this, [this] { OnNotify(); });
  FitColumns();
}

CMarkListDlgBarBase::~CMarkListDlgBarBase() {
  // The list goes first, while the bar can still ignore what it says; its
  // viewport reports a resize while it is taken apart.
  m_updating = true;
  CListCtrlEx* list = std::exchange(m_list, nullptr);
  list->viewport()->removeEventFilter(this);
  delete list;
}

void CMarkListDlgBarBase::FitColumns() {
  const int half = m_list->viewport()->width() / 2;
  m_list->setColumnWidth(0, half);
  m_list->setColumnWidth(1, half);
}

void CMarkListDlgBarBase::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QSize size = event->size();
  if (size.width() == 0 || size.height() == 0 || m_list == nullptr) return;
  const QPoint topLeft = m_list->pos();
  m_list->setGeometry(topLeft.x(), topLeft.y(), size.width() - topLeft.x(), size.height() - topLeft.y());
  FitColumns();
}

bool CMarkListDlgBarBase::eventFilter(QObject* watched, QEvent* event) {
  if (m_list != nullptr && watched == m_list->viewport() && event->type() == QEvent::Resize) FitColumns();
  return QWidget::eventFilter(watched, event);
}

void CMarkListDlgBarBase::OnFrameCommand(std::uint32_t id, std::intptr_t param) {
  DAZ2::CValueRestorer<bool> updating(m_updating, true);
  switch (id) {
    case CommandId::ID_MARKS_CHANGED:
      Refill();
      break;
    case CommandId::ID_SELECT_MARK:
      SelectMark(static_cast<std::uint32_t>(param));
      break;
    case CommandId::ID_CLEAR_MARK_SELECTION:
      ClearSelection();
      break;
    default:
      break;
  }
}

const RiffWave::CAssociatedDataList& CMarkListDlgBarBase::GetLabelList() const {
  const RiffWave::CRiffWaveModel* model = GetWorkModel();
  if (model == nullptr) throw std::logic_error("the mark list has no document");
  return model->adtl;
}

void CMarkListDlgBarBase::Refill() {
  const RiffWave::CAssociatedDataList* labels = nullptr;
  try {
    labels = &GetLabelList();
  } catch (const std::logic_error&) {
    // Without a document there is nothing to list.
  }
  if (labels != nullptr) {
    const RiffWave::CRiffWaveModel& model = *GetWorkModel();
    m_model->Refill(*labels, model.cue, model.format.nSamplesPerSec);
  } else {
    m_model->Refill(RiffWave::CAssociatedDataList(), RiffWave::CCueChunk(), 0);
  }
  FitColumns();
}

void CMarkListDlgBarBase::SelectMark(std::uint32_t cueId) {
  const int selected = m_list->GetSingleSelectedRow();
  if (selected >= 0 && m_model->GetCueId(selected) == cueId) return;
  const int target = m_model->FindRow(cueId);
  if (target == selected) return;
  // Only the selection changes: the current row would scroll the list.
  QItemSelectionModel* selection = m_list->selectionModel();
  if (target < 0)
    selection->clearSelection();
  else
    selection->select(m_model->index(target, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CMarkListDlgBarBase::ClearSelection() {
  if (m_list->GetSingleSelectedRow() >= 0) m_list->selectionModel()->clearSelection();
}

void CMarkListDlgBarBase::OnNotify() {
  if (m_updating || m_list == nullptr) return;
  try {
    const int row = m_list->GetSingleSelectedRow();
    if (row >= 0) {
      // A row stands for a label of the document: without a document
      // (GetLabelList throws) there is nothing to choose.
      GetLabelList();
      const auto cueId = static_cast<std::intptr_t>(m_model->GetCueId(row));
      SendToMainWindow(CommandId::ID_SELECT_MARK, cueId);
      SendToMainWindow(CommandId::ID_SELECT_MARK_SEGMENT, cueId);
    } else {
      SendToMainWindow(CommandId::ID_CLEAR_MARK_SELECTION, 0);
    }
  } catch (...) {
    // A frame that cannot take the choice leaves the views as they were.
  }
}

}  // namespace Bar
