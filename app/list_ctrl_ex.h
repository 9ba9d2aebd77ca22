#pragma once
// A report list: one row per item, every column a fixed width that only
// the owner sets. The header's dividers neither drag nor fit a column on a
// double click, the header does not sort, rows are selected whole and one
// at a time, and the selection stays visible while the list has no focus.
// Up, Down, Page Up, Page Down, Home and End move the selection from the
// selected row, Home and End to the first and the last row; the window's
// keys do not take them from the focused list. UI thread only.

#include <QTableView>

#include <vector>

namespace Bar {

class CListCtrlEx : public QTableView {
 public:
  explicit CListCtrlEx(QWidget* parent = nullptr);

  // The selected rows, ascending.
  std::vector<int> GetSelectedRows() const;
  // The only selected row; -1 when none or several are selected.
  int GetSingleSelectedRow() const;

  // Whether `receiver` is such a list and `key` one of the keys it moves by.
  static bool TakesKey(const QObject* receiver, const QKeyEvent& key);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
};

}  // namespace Bar
