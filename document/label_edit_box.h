#pragma once
// The in-place label editor of the waveform and label view: an editable
// drop-down box over the label bar whose list holds a single space. Every
// edit the user makes, and every item chosen from the list, is handed on at
// once, so the label follows each key stroke; text set by the program is
// not handed on. Enter is handed to its own callback. UI thread only.

#include <QComboBox>

#include <functional>
#include <string>

class QFont;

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

  explicit CLabelEditBox(QWidget* parent = nullptr);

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
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool HandleEnter(QKeyEvent* event);
};
