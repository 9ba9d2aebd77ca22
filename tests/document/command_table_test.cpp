/*
 * Tests the command table that a CCmdTarget fills through Commands(), where each row ties an id to
 * a state rule, an action, or both. OnCmdMsg either reports state into a CCmdUI or, given a null
 * CCmdUI, runs the action. RecordingTarget registers five rows covering each form a rule may take.
 * Ask primes a CCmdUI with values opposite to what the rows set, so any field a row leaves alone
 * shows up. The tests check what each row answers, how the WhenDisabled policy decides whether a
 * disabled command runs, and how a bare table reports and refuses ids.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/command_target.h"

namespace {

// A target whose rows record what ran, with switches for their rules.
class RecordingTarget : public CCmdTarget {
 public:
  // Rows 1 to 3 show the three state forms: a bool, a CheckedState that also sets the check mark,
  // and a function that fills the CCmdUI itself. Row 4 only reports state and row 5 only runs.
  explicit RecordingTarget(CCommandTable::WhenDisabled policy) {
    CCommandTable& commands = Commands();
    commands.SetWhenDisabled(policy);
    commands.Add(1, [this] { return enabled; }, [this] { log.push_back("run 1"); });
    commands.Add(
        2, [this] { return CheckedState{enabled, checked}; },
        [this](std::intptr_t param) { log.push_back("run 2 with " + std::to_string(param)); });
    commands.Add(
        3,
        [this](CCmdUI& ui) {
          ui.Enable(enabled);
          // m_fromMenu lets one rule tell a menu item from a pane; the tests read the answer back
          // through the text.
          ui.SetText(ui.m_fromMenu ? "menu" : "pane");
        },
        [this](std::intptr_t param) {
          log.push_back("run 3");
          return param != 0;  // 0: not carried out, the next target may
        });
    commands.AddState(4, [this] { return enabled; });
    commands.AddAction(5, [this] { log.push_back("run 5"); });
  }

  // Every state rule reads these, so a test changes the answers by setting them before it asks.
  bool enabled = true;
  bool checked = false;
  // Each action appends here, so a test sees which actions ran and in what order.
  std::vector<std::string> log;
};

// What Ask reads back: whether the target knew the id, and the CCmdUI fields after OnCmdMsg.
struct Answer {
  bool known;
  bool enabled;
  bool checked;
  std::string text;
};

// Passing a CCmdUI makes OnCmdMsg report state and never run; fromMenu is the value row 3 reads
// from m_fromMenu.
Answer Ask(CCmdTarget& target, std::uint32_t id, bool fromMenu = false) {
  CCmdUI ui(id, fromMenu);
  // Starting marks opposite to what the rows set show what they set.
  ui.m_enabled = false;
  ui.m_checked = true;
  const bool known = target.OnCmdMsg(id, 0, &ui);
  return {known, ui.m_enabled, ui.m_checked, ui.m_text};
}

TEST(CommandTable, EachFormOfStateRuleFillsTheState) {
  RecordingTarget target(CCommandTable::WhenDisabled::Run);
  target.checked = false;
  Answer answer = Ask(target, 1);
  EXPECT_TRUE(answer.known);
  EXPECT_TRUE(answer.enabled);
  EXPECT_TRUE(answer.checked) << "a rule without a check mark leaves it alone";

  answer = Ask(target, 2);
  EXPECT_TRUE(answer.enabled);
  EXPECT_FALSE(answer.checked);
  target.checked = true;
  target.enabled = false;
  answer = Ask(target, 2);
  EXPECT_FALSE(answer.enabled);
  EXPECT_TRUE(answer.checked);

  EXPECT_EQ(Ask(target, 3, true).text, "menu");
  EXPECT_EQ(Ask(target, 3, false).text, "pane");
  EXPECT_TRUE(target.log.empty()) << "asking runs nothing";
}

TEST(CommandTable, RowsWithoutAStateOrAnActionLeaveThatToTheNextTarget) {
  // Here enabled stays true, so these rows answer the same under either policy.
  for (const auto policy : {CCommandTable::WhenDisabled::Run, CCommandTable::WhenDisabled::Drop}) {
    RecordingTarget target(policy);
    // 4 only reports: asked it answers, run it passes on.
    EXPECT_TRUE(Ask(target, 4).known);
    EXPECT_FALSE(target.OnCmdMsg(4, 0, nullptr));
    // 5 only runs: its state is another target's to tell.
    EXPECT_FALSE(Ask(target, 5).known);
    EXPECT_TRUE(target.OnCmdMsg(5, 0, nullptr));
    // An action may pass a command on too.
    EXPECT_FALSE(target.OnCmdMsg(3, 0, nullptr));
    EXPECT_TRUE(target.OnCmdMsg(3, 1, nullptr));
    // Row 3's action also ran for parameter 0, although it returned false and let the command pass
    // on.
    EXPECT_EQ(target.log, (std::vector<std::string>{"run 5", "run 3", "run 3"}));
  }
}

TEST(CommandTable, UnknownIdsFallThroughUntouched) {
  RecordingTarget target(CCommandTable::WhenDisabled::Drop);
  // None of these ids has a row, so OnCmdMsg returns false whether it is asking or running.
  for (const std::uint32_t id : {0u, 6u, 32776u}) {
    CCmdUI ui(id);
    ui.m_enabled = false;
    EXPECT_FALSE(target.OnCmdMsg(id, 0, &ui)) << id;
    // Still false: an unknown id leaves the CCmdUI exactly as it was primed.
    EXPECT_FALSE(ui.m_enabled) << id;
    EXPECT_FALSE(target.OnCmdMsg(id, 0, nullptr)) << id;
  }
  EXPECT_TRUE(target.log.empty());
  // A target that registered nothing knows nothing.
  CCmdTarget empty;
  CCmdUI ui(1);
  EXPECT_FALSE(empty.OnCmdMsg(1, 0, &ui));
  EXPECT_FALSE(empty.OnCmdMsg(1, 0, nullptr));
}

TEST(CommandTable, ADisabledCommandIsDroppedOnlyWhereTheTableSaysSo) {
  const struct {
    CCommandTable::WhenDisabled policy;
    bool enabled;
    std::vector<std::string> log;
    bool stateOnlyAnswer;  // what the report-only row answers when run
  } cases[] = {
      {CCommandTable::WhenDisabled::Drop, true, {"run 1", "run 2 with 7", "run 5"}, false},
      // Dropped: taken (true), so no later target runs it either.
      {CCommandTable::WhenDisabled::Drop, false, {"run 5"}, true},
      {CCommandTable::WhenDisabled::Run, true, {"run 1", "run 2 with 7", "run 5"}, false},
      {CCommandTable::WhenDisabled::Run, false, {"run 1", "run 2 with 7", "run 5"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.policy == CCommandTable::WhenDisabled::Drop ? "drop" : "run") +
                 (c.enabled ? ", enabled" : ", disabled"));
    RecordingTarget target(c.policy);
    target.enabled = c.enabled;
    // Under Drop with the target disabled, rows 1 and 2 still return true but their actions do not
    // run. Row 5 has no state rule, so it runs under every case.
    EXPECT_TRUE(target.OnCmdMsg(1, 0, nullptr));
    EXPECT_TRUE(target.OnCmdMsg(2, 7, nullptr));
    EXPECT_TRUE(target.OnCmdMsg(5, 0, nullptr));
    // Row 4 has no action: it answers true only where Drop takes it as a disabled command, and
    // false elsewhere so that a later target may run it.
    EXPECT_EQ(target.OnCmdMsg(4, 0, nullptr), c.stateOnlyAnswer);
    EXPECT_EQ(target.log, c.log);
  }
}

TEST(CommandTable, TellsWhatItHoldsAndRefusesAnIdTwice) {
  CCommandTable table;
  table.AddAction(9, [] {});
  table.AddState(3, [] { return true; });
  table.Add(7, [] { return true; }, [] {});
  // GetIds lists the ids in ascending order, whatever order they were added in: adding 9, 3, 7
  // gives 3, 7, 9.
  EXPECT_EQ(table.GetIds(), (std::vector<std::uint32_t>{3, 7, 9}));
  EXPECT_TRUE(table.HasState(3));
  EXPECT_FALSE(table.HasAction(3));
  EXPECT_FALSE(table.HasState(9));
  EXPECT_TRUE(table.HasAction(9));
  EXPECT_TRUE(table.HasState(7) && table.HasAction(7));
  EXPECT_FALSE(table.HasState(8) || table.HasAction(8));
  // A second row for an id already held throws std::logic_error, even when it would supply the
  // half the first row lacks.
  EXPECT_THROW(table.AddAction(7, [] {}), std::logic_error);
  EXPECT_THROW(table.AddState(9, [] { return false; }), std::logic_error);
  // The first row stays.
  EXPECT_TRUE(table.HasState(7) && table.HasAction(7));
  EXPECT_FALSE(table.HasState(9));
}

}  // namespace
