#pragma once
// Command routing: every command id goes to a chain of targets, the main
// frame first, then the active view, the document and the application, and
// the first target that knows the id carries it out or reports its state.
// Each target lists its ids once, in a command table, with the rule for
// their state and what running them does. UI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

// The state of one command, asked for before a menu shows, after commands
// and on idle. Targets fill it; the router applies it to menu items, tool
// buttons and status panes.
class CCmdUI {
 public:
  explicit CCmdUI(std::uint32_t id, bool fromMenu = false) : m_nID(id), m_fromMenu(fromMenu) {}

  void Enable(bool enabled = true) { m_enabled = enabled; }
  void SetCheck(bool checked = true) { m_checked = checked; }
  void SetText(const std::string& text) {
    m_text = text;
    m_hasText = true;
  }

  std::uint32_t m_nID;
  bool m_fromMenu;
  bool m_enabled = true;
  bool m_checked = false;
  bool m_hasText = false;
  std::string m_text;  // UTF-8
};

// What a state rule answers for a command that carries a check mark.
struct CheckedState {
  bool enabled;
  bool checked;
};

// One target's commands. A row may lack a state rule (another target
// reports the state: the row only carries the command out) or an action
// (the target only reports the state and leaves running it to the next
// target).
class CCommandTable {
 public:
  // Fills the state of the command ui stands for.
  using State = std::function<void(CCmdUI& ui)>;
  // Carries the command out; false passes it on to the next target.
  using Action = std::function<bool(std::intptr_t param)>;

  // What becomes of a command that arrives while its rule says disabled:
  // keys, stale menus and other windows send commands without asking.
  enum class WhenDisabled { Run, Drop };

  void SetWhenDisabled(WhenDisabled policy) { m_whenDisabled = policy; }

  // A state rule is one of: bool() (enabled), CheckedState(), or
  // void(CCmdUI&) for anything more. An action is void or bool, with or
  // without the command's parameter. Each id is added once per table.
  template <typename StateRule, typename ActionRule>
  void Add(std::uint32_t id, StateRule state, ActionRule action) {
    Insert(id, MakeState(std::move(state)), MakeAction(std::move(action)));
  }
  template <typename StateRule>
  void AddState(std::uint32_t id, StateRule state) {
    Insert(id, MakeState(std::move(state)), {});
  }
  template <typename ActionRule>
  void AddAction(std::uint32_t id, ActionRule action) {
    Insert(id, {}, MakeAction(std::move(action)));
  }

  // With ui: fills its state and answers true when the table has a state
  // rule for the id. Without: carries the command out (a disabled one is
  // dropped, answering true, when the table drops them) and answers the
  // action's result; false for an id without an action.
  bool Dispatch(std::uint32_t id, std::intptr_t param, CCmdUI* ui) const;

  bool HasState(std::uint32_t id) const;
  bool HasAction(std::uint32_t id) const;
  // Every id of the table, ascending.
  std::vector<std::uint32_t> GetIds() const;

 private:
  struct Row {
    State state;
    Action action;
  };

  void Insert(std::uint32_t id, State state, Action action);

  template <typename Rule>
  static State MakeState(Rule rule) {
    if constexpr (std::is_invocable_v<Rule&, CCmdUI&>) {
      return State(std::move(rule));
    } else if constexpr (std::is_same_v<std::invoke_result_t<Rule&>, CheckedState>) {
      return [rule = std::move(rule)](CCmdUI& ui) mutable {
        const CheckedState state = rule();
        ui.Enable(state.enabled);
        ui.SetCheck(state.checked);
      };
    } else {
      static_assert(std::is_same_v<std::invoke_result_t<Rule&>, bool>, "a state rule answers bool or CheckedState");
      return [rule = std::move(rule)](CCmdUI& ui) mutable { ui.Enable(rule()); };
    }
  }

  template <typename Rule>
  static Action MakeAction(Rule rule) {
    if constexpr (std::is_invocable_v<Rule&, std::intptr_t>) {
      if constexpr (std::is_void_v<std::invoke_result_t<Rule&, std::intptr_t>>)
        return [rule = std::move(rule)](std::intptr_t param) mutable {
          rule(param);
          return true;
        };
      else
        return Action(std::move(rule));
    } else if constexpr (std::is_void_v<std::invoke_result_t<Rule&>>) {
      return [rule = std::move(rule)](std::intptr_t) mutable {
        rule();
        return true;
      };
    } else {
      return [rule = std::move(rule)](std::intptr_t) mutable { return static_cast<bool>(rule()); };
    }
  }

  std::map<std::uint32_t, Row> m_rows;
  WhenDisabled m_whenDisabled = WhenDisabled::Run;
};

class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  // Carries out command id (ui null) or fills its state (ui set). True when
  // this target knows the id; the router then stops. A lookup in the
  // target's table; targets that pass unknown ids on to another object add
  // that here.
  virtual bool OnCmdMsg(std::uint32_t id, std::intptr_t param, CCmdUI* ui) {
    return m_commands.Dispatch(id, param, ui);
  }
  const CCommandTable& GetCommandTable() const { return m_commands; }

 protected:
  // Targets fill their table once, as they are made.
  CCommandTable& Commands() { return m_commands; }

 private:
  CCommandTable m_commands;
};
