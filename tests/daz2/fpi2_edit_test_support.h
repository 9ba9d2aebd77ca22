/*
 * Provides a fake child edit, a fake host and a fixture for testing the edit-like kinds without
 * real widgets. Each FakeChildEdit records what the edit object does to it in public fields, and
 * the EditHost keeps the list of alive fakes and the single focused one. A text set on a fake goes
 * to the host's viewer as kEditUpdate. A key press goes to the fake's client, and losing the focus
 * sends kKillFocus to the client. EditCreator lets the viewer build the Edit, EditableText and
 * EditableTextWithMenu kinds. EditFixture links host and viewer both ways, so box events reach the
 * viewer under test.
 */
#pragma once
// A host whose child edits are recording fakes that behave like the Qt ones:
// a set text is reported to the viewer as kEditUpdate, keys go to the edit's
// client first, and moving the focus away reports kKillFocus. With a viewer
// creating Edit, EditableText and EditableTextWithMenu objects.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "daz2/fpi2_edit.h"
#include "daz2/fpi2_editable_text.h"
#include "daz2/fpi2_editable_text_with_menu.h"
#include "daz2/fpi2_viewer.h"
#include "tests/daz2/fpi2_test_kinds.h"

namespace Daz2Test {

class EditHost;

class FakeChildEdit : public DAZ2::IFPI2ChildEdit {
 public:
  FakeChildEdit(EditHost* host, const DAZ2::CFPI2EditStyle& style,
                DAZ2::IFPI2ChildEditClient* client)
      : host_(host), style(style), client_(client) {}
  // The destructor leaves the host's focused pointer and edit list without this fake, so neither
  // points at a destroyed box.
  ~FakeChildEdit() override;

  QRect GetGeometry() const override { return geometry; }
  void SetGeometry(const QRect& rect) override {
    geometry = rect;
    ++moves;
  }
  std::string GetText() const override { return text; }
  void SetText(const std::string& utf8) override;
  // A negative end means the end of the text; with "abcdef", SetSelection(0, -1) gives 0,6.
  void SetSelection(int start, int end) override {
    selStart = start;
    selEnd = end < 0 ? static_cast<int>(text.size()) : end;
  }
  void GetSelection(int& start, int& end) const override { start = selStart, end = selEnd; }
  void ScrollCaret() override {}
  // One more than the number of newlines, so "1\n2\n3\n4" counts 4 lines, and an empty text counts
  // 1.
  int GetLineCount() const override {
    return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  void ScrollLines(int lines) override { scrolled += lines; }
  // Only the face "NoSuchFont" fails; a failed call leaves the recorded font unchanged.
  bool SetFont(int tenths, const std::string& face) override {
    if (face == "NoSuchFont") return false;
    fontTenths = tenths, fontFace = face;
    return true;
  }
  void SetFocus() override;
  bool HasFocus() const override;
  void ClickAt(const QPoint& point) override { clicked = point; }

  // What a user does: types (the whole content), presses a key (true when
  // the layout swallowed it).
  void Type(const std::string& utf8) { SetText(utf8); }
  // Returns whatever the client answers, that is whether the layout swallowed the key.
  bool Press(int key, bool control = false) {
    DAZ2::CFPI2Message m;
    m.type = DAZ2::EFPI2MessageType::kKeyDown;
    m.window = this;
    m.key = key;
    m.control = control;
    return client_->OnChildEditMessage(m);
  }
  void LoseFocus();

  EditHost* host_;
  DAZ2::CFPI2EditStyle style;
  DAZ2::IFPI2ChildEditClient* client_;
  std::string text;
  QRect geometry;
  int moves = 0;
  int selStart = 0, selEnd = 0;
  int scrolled = 0;
  int fontTenths = 0;
  std::string fontFace;
  QPoint clicked{-1, -1};
};

class EditHost : public FakeHost {
 public:
  DAZ2::CFPI2ViewerBase* viewer = nullptr;
  FakeChildEdit* focused = nullptr;
  std::vector<FakeChildEdit*> edits;  // alive ones
  int created = 0;

  // The caller owns the returned fake. The raw pointer stays in edits until the fake's destructor
  // removes it, and created counts every box ever made.
  std::unique_ptr<DAZ2::IFPI2ChildEdit> CreateChildEdit(
      const DAZ2::CFPI2EditStyle& style, DAZ2::IFPI2ChildEditClient* client) override {
    auto edit = std::make_unique<FakeChildEdit>(this, style, client);
    edits.push_back(edit.get());
    ++created;
    return edit;
  }
  // Moving the focus to the host takes it from the focused fake, which then reports kKillFocus to
  // its client.
  void FocusWindow() override {
    calls.push_back("focus");
    if (focused) focused->LoseFocus();
  }
  // Records each menu's items and position, and returns the preset answer as the chosen item.
  int TrackPopupMenu(const DAZ2::CFPI2Menu& menu, const QPoint& clientPoint) override {
    menus.push_back(menu.items);
    menuAt = clientPoint;
    return menuAnswer;
  }
  std::vector<std::vector<DAZ2::CFPI2MenuItem>> menus;  // every menu shown
  QPoint menuAt;
  // The most recently created box still alive, or null when there is none.
  FakeChildEdit* Edit() const { return edits.empty() ? nullptr : edits.back(); }
  // The event codes the host received, in order.
  std::vector<int> Codes() const {
    std::vector<int> codes;
    for (const auto& e : events) codes.push_back(e.code);
    return codes;
  }
};

inline FakeChildEdit::~FakeChildEdit() {
  if (host_->focused == this) host_->focused = nullptr;
  std::erase(host_->edits, this);
}
// Typing and sets both pass through here. The change reaches the viewer only once host.viewer is
// set, which EditFixture does in its constructor.
inline void FakeChildEdit::SetText(const std::string& utf8) {
  text = utf8;
  DAZ2::CFPI2Message m;
  m.type = DAZ2::EFPI2MessageType::kEditUpdate;
  m.window = this;
  if (host_->viewer) host_->viewer->OnMessage(m);
}
// Setting the focus again on the focused fake does nothing. Otherwise the old holder loses the
// focus first, so at most one fake is focused and each loss reports kKillFocus.
inline void FakeChildEdit::SetFocus() {
  if (host_->focused == this) return;
  if (host_->focused) host_->focused->LoseFocus();
  host_->focused = this;
}
inline bool FakeChildEdit::HasFocus() const { return host_->focused == this; }
// Only the focused fake reports a loss, so a fake that was never focused sends no kKillFocus.
inline void FakeChildEdit::LoseFocus() {
  if (host_->focused != this) return;
  host_->focused = nullptr;
  DAZ2::CFPI2Message m;
  m.type = DAZ2::EFPI2MessageType::kKillFocus;
  m.window = this;
  client_->OnChildEditMessage(m);
}

// Declared ahead so that the EditViewer alias exists for Create's signature.
struct EditCreator;
using EditViewer = DAZ2::CFPI2Viewer<EditHost, EditCreator>;

struct EditCreator {
  static bool Create(const std::string& name, EditViewer& viewer,
                     std::unique_ptr<DAZ2::CFPI2ObjectBase>& object) {
    using namespace DAZ2;
    // Names must match exactly; any other section name returns false and no object is made.
    if (name == "Edit") {
      object = std::make_unique<CFPI2Edit<CFPI2ViewerBase>>(&viewer);
    } else if (name == "EditableText") {
      object = std::make_unique<CFPI2EditableText<CFPI2ViewerBase>>(&viewer);
    } else if (name == "EditableTextWithMenu") {
      object = std::make_unique<CFPI2EditableTextWithMenu<CFPI2ViewerBase>>(&viewer);
    } else {
      return false;
    }
    return true;
  }
};

// A viewer on the edit host with a 200 × 100 canvas.
class EditFixture : public ::testing::Test {
 protected:
  EditFixture() { host.viewer = &viewer; }
  // The events recorded while opening are cleared, so tests see only what happens afterwards.
  void Open(const std::string& layout) {
    ASSERT_TRUE(viewer.ResizeCanvas(200, 100));
    ASSERT_TRUE(viewer.OpenFromText(layout));
    Refresh();
    host.events.clear();
  }
  // Draws the layout again and lets the window objects follow.
  void Refresh() {
    viewer.DrawVisible();
    viewer.Invalidate(true, false);
  }
  template <typename Kind>
  Kind* Find(const std::string& name) const {
    // A wrong kind or a missing name fails the test and returns null.
    auto* object = dynamic_cast<Kind*>(viewer.FindObject(name));
    EXPECT_NE(object, nullptr) << name;
    return object;
  }
  std::string Get(const std::string& name, const std::string& property) const {
    std::string value;
    EXPECT_TRUE(viewer.GetObjectProperty(name, property, value)) << name << " " << property;
    return value;
  }
  // Click and Release return the viewer's answer, that is whether it handled the message.
  bool Click(int x, int y) {
    DAZ2::CFPI2Message m;
    m.type = DAZ2::EFPI2MessageType::kLButtonDown;
    m.x = x, m.y = y;
    return viewer.OnMessage(m);
  }
  bool Release(int x, int y) {
    DAZ2::CFPI2Message m;
    m.type = DAZ2::EFPI2MessageType::kLButtonUp;
    m.x = x, m.y = y;
    return viewer.OnMessage(m);
  }
  // The (sender, code) pairs the host got, "A7 A1 ...".
  std::string Events() const {
    std::string out;
    for (const auto& e : host.events)
      out += (out.empty() ? "" : " ") + e.sender + std::to_string(e.code);
    return out;
  }

  EditHost host;
  // Declared after host, so the host is built first and the viewer gets its address; the
  // constructor then points the host back at the viewer.
  EditViewer viewer{&host};
};

}  // namespace Daz2Test
