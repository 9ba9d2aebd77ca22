/*
 * Adds one popup item per call, taking its enabled and checked states from the target's answer to
 * a CCmdUI query.
 */
#include "views/command_menu.h"

#include <QAction>
#include <QMenu>

#include "document/command_target.h"

QAction* AddCommandItem(QMenu& menu, CCmdTarget& target, std::uint32_t id, const char* text) {
  QAction* action = menu.addAction(QString::fromUtf8(text));
  action->setData(static_cast<uint>(id));
  CCmdUI ui(id, true);
  target.OnCmdMsg(id, 0, &ui);
  action->setEnabled(ui.m_enabled);
  action->setCheckable(ui.m_checked);
  action->setChecked(ui.m_checked);
  return action;
}
