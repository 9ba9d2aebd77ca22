#pragma once
// A progress bar with one line of text centred across it; the letters over
// the filled part take the highlight-text colour, the others the window-text
// colour. The picture is drawn off-screen when the text, the position or the
// size changes, and painting only copies it. The main frame shows one over
// the status bar's first pane while caches are built. UI thread only.

#include <QImage>
#include <QWidget>

#include <string>

namespace Ctrl {

class CProgressCtrlWithText : public QWidget {
 public:
  explicit CProgressCtrlWithText(QWidget* parent = nullptr);

  // Sets the text (UTF-8); the same text again changes nothing. False, nothing
  // changed, for a null text.
  bool SetWindowText(const char* text);
  const std::string& GetWindowText() const { return m_text; }
  // Copies the first min(length, size - 1) bytes of the text and a
  // terminating zero into buffer; a size of 0 receives nothing. Answers the
  // bytes copied.
  int GetWindowText(char* buffer, int size) const;
  // The text's length plus one.
  int GetWindowTextLength() const { return static_cast<int>(m_text.size()) + 1; }

  // The bar's position in the units of the range; the same position again
  // changes nothing.
  void SetPos(int position);
  int GetPos() const { return m_position; }
  // The range, 0 to 100 unless set.
  void SetRange(int lower, int upper);
  void GetRange(int& lower, int& upper) const {
    lower = m_lower;
    upper = m_upper;
  }

  // The off-screen picture that painting copies.
  const QImage& GetImage() const { return m_image; }
  // How often the picture has been drawn.
  int GetRedrawCount() const { return m_redraws; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // A new picture of width x height; false, the old one kept, for a zero or
  // too large side, the size the picture has, or a failed allocation.
  bool CreateImage(int width, int height);
  void Redraw();

  QImage m_image;
  std::string m_text;
  int m_position = 0;
  int m_lower = 0;
  int m_upper = 100;
  int m_redraws = 0;
};

}  // namespace Ctrl
