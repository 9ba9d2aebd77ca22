#include "app/list_ctrl_ex.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPalette>

#include <algorithm>

namespace Bar {

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setFrameShape(QFrame::Box);
  // The columns always share the width between them.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  QHeaderView* header = horizontalHeader();
  // Fixed sections give the dividers no handle to drag or double-click.
  header->setSectionResizeMode(QHeaderView::Fixed);
  header->setSectionsClickable(false);
  header->setSectionsMovable(false);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  // Rows of one fixed height: the view places any of many thousand rows
  // without measuring them.
  QHeaderView* rows = verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setMinimumSectionSize(1);
  rows->setDefaultSectionSize(fontMetrics().height() + 4);

  // The selection shows in full colour also while another window has the focus.
  QPalette colours = palette();
  for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
  setPalette(colours);
}

std::vector<int> CListCtrlEx::GetSelectedRows() const {
  std::vector<int> rows;
  if (selectionModel() == nullptr) return rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

int CListCtrlEx::GetSingleSelectedRow() const {
  const std::vector<int> rows = GetSelectedRows();
  return rows.size() == 1 ? rows.front() : -1;
}

bool CListCtrlEx::TakesKey(const QObject* receiver, const QKeyEvent& key) {
  if (dynamic_cast<const CListCtrlEx*>(receiver) == nullptr) return false;
  if (key.modifiers() & ~Qt::KeypadModifier) return false;
  switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      return false;
  }
}

bool CListCtrlEx::event(QEvent* event) {
  // Claimed before the window's key table can turn the key into a command.
  if (event->type() == QEvent::ShortcutOverride && TakesKey(this, *static_cast<QKeyEvent*>(event))) {
    event->accept();
    return true;
  }
  return QTableView::event(event);
}

void CListCtrlEx::keyPressEvent(QKeyEvent* event) {
  QTableView::keyPressEvent(event);
  // A key that stays on the current row selects it when nothing is selected.
  if (TakesKey(this, *event) && GetSelectedRows().empty() && currentIndex().isValid())
    selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QModelIndex CListCtrlEx::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  // The owner selects rows without making them current: the keys go on from the selection.
  const int selected = GetSingleSelectedRow();
  if (selected >= 0 && currentIndex().row() != selected)
    selectionModel()->setCurrentIndex(model()->index(selected, 0, rootIndex()), QItemSelectionModel::NoUpdate);
  const int rows = model() != nullptr ? model()->rowCount(rootIndex()) : 0;
  if ((action == MoveHome || action == MoveEnd) && rows > 0)
    return model()->index(action == MoveHome ? 0 : rows - 1, 0, rootIndex());
  return QTableView::moveCursor(action, modifiers);
}

}  // namespace Bar
