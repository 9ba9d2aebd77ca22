#pragma once
// Routes command ids through the chain of command targets (the main frame,
// the active view, the document, the application) and keeps the menu items,
// tool buttons and status panes in step with the targets' states. One
// QAction stands for each command id. UI thread only.

#include <QAction>
#include <QList>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "document/command_target.h"

class QLabel;

class CCommandRouter {
 public:
  // Each link answers the target it stands for now; null skips it.
  using Link = std::function<CCmdTarget*()>;

  void SetChain(std::vector<Link> chain) { m_chain = std::move(chain); }

  // Fills ui from the first target that knows its id; false when none does.
  bool QueryState(CCmdUI& ui) const;
  // Carries out the command at the first target that knows it. A command
  // whose state says disabled is dropped, as are ids no target knows; true
  // when a target carried it out.
  bool Execute(std::uint32_t id, std::intptr_t param);

  // The action of an id (kept, not owned); null when none was added.
  void AddAction(std::uint32_t id, QAction* action) { m_actions[id] = action; }
  QAction* GetAction(std::uint32_t id) const;
  const std::map<std::uint32_t, QAction*>& GetActions() const { return m_actions; }
  // A status pane whose text follows the state of id.
  void AddPane(std::uint32_t id, QLabel* pane) { m_panes[id] = pane; }

  // Brings actions up to date: enabled as their state says, disabled when no
  // target knows them, checked when the state says so. Actions whose
  // "fixedGrayed" property is set keep their state.
  void UpdateActions(const QList<QAction*>& actions, bool fromMenu) const;
  // Every action and every pane. A pane whose state is disabled shows no
  // text; one with a text shows it; one nobody knows keeps its text.
  void UpdateAll() const;

 private:
  void UpdateAction(QAction* action, bool fromMenu) const;

  std::vector<Link> m_chain;
  std::map<std::uint32_t, QAction*> m_actions;
  std::map<std::uint32_t, QLabel*> m_panes;
};
