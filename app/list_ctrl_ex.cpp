#include "app/list_ctrl_ex.h"

#include <QHeaderView>
#include <QItemSelectionModel>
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

}  // namespace Bar
