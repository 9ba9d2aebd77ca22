#pragma once
// The in-place label editor of the waveform and label view: an editable
// drop-down box over the label bar whose list holds a single space. Every
// edit the user makes, and every item chosen from the list, is handed on at
// once, so the label follows each key stroke; text set by the program is
// not handed on. Enter is handed to its own callback. While the box has the
// focus it keeps every other key that has no Ctrl, Alt or Meta (Space and
// the arrows too), so none of them plays, moves or leaves the box. It
// refuses, as they are typed or pasted, what a label cannot store: tabs and
// line breaks, and characters CP932 cannot hold; a tool tip says why. UI
// thread only.

#include <QComboBox>

#include <functional>
#include <string>

class QFont;
class QKeyEvent;

// A font by point size and face: remade only when both are usable, and kept
// when a change leaves it as it was.
class CPointFont {
 public:
  // Stores the size (tenths of a point) when positive and different; true
  // when the font was remade.
  bool SetSize(int tenths);
  // Stores the face when different; true when the font was remade.
  bool SetFaceName(const std::string& face);
  int GetSize() const { return m_size; }
  const std::string& GetFaceName() const { return m_faceName; }
  // A font exists once a size of at least 1 and a face were given.
  bool HasFont() const { return m_hasFont; }
  QFont GetFont() const;

 private:
  bool Remake();

  std::string m_faceName;
  int m_size = 0;
  int m_pixelHeight = 0;
  bool m_hasFont = false;
};

class CLabelEditBox : public QComboBox {
 public:
  static constexpr int kWidth = 75;
  static constexpr const char* kFieldBreakRefused = "タブと改行はラベルに入力できません。";
  // How long a refusal stays shown.
  static constexpr int kRefusalShownMs = 5000;

  explicit CLabelEditBox(QWidget* parent = nullptr);

  // The refusal of a character CP932 cannot hold (UTF-8), naming it.
  static std::string DescribeUnstorable(const std::string& character);
  // True when `key`, on its way to `target`, is one a label box with the
  // focus keeps from the window's own key handling: `target` is a visible
  // box or its line, and the key is neither Enter nor held with Ctrl, Alt or
  // Meta.
  static bool TakesKey(const QObject* target, const QKeyEvent& key);

  // Text in UTF-8.
  std::string GetText() const;
  // Replaces the shown text without handing it on.
  void SetText(const std::string& text);
  void SetPointFont(const CPointFont& font);

  // The user changed the text (each edit), or chose a list item (its text).
  std::function<void(const std::string& text)> onEdited;
  std::function<void(const std::string& text)> onChosen;
  // Enter was pressed in the box; the key goes no further.
  std::function<void()> onEnter;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class CValidator;

  bool HandleEnter(QKeyEvent* event);
  // Enter, Tab, and the claim of the keys the box keeps; true when handled.
  bool HandleKey(QEvent* event);
  // Why `text` cannot replace the text last accepted: the first tab, line
  // break or character CP932 cannot hold that it adds; empty when it can.
  // What a label from a file already holds may stay.
  std::string FindRefusal(const QString& text) const;
  void ShowRefusal(const std::string& why);

  QString m_acceptedText;
  std::string m_refusal;
  bool m_settingText = false;
};
