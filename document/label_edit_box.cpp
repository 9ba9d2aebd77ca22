/*
 * Pairs a font held by point size and face with an editable drop-down used as a label editor.
 * CPointFont keeps its size in tenths of a point and its face, and works out a pixel height only
 * once both are usable. CLabelEditBox takes that font only after HasFont is true, and keeps its
 * fixed width when it does. Key presses go to HandleEnter both through the line edit's event
 * filter and through the box's own keyPressEvent, so Enter reaches onEnter whichever of the two
 * has focus.
 */
#include "document/label_edit_box.h"

#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/gdi.h"

bool CPointFont::SetSize(int tenths) {
  if (tenths <= 0 || tenths == m_size) return false;
  m_size = tenths;
  return Remake();
}

bool CPointFont::SetFaceName(const std::string& face) {
  if (face == m_faceName) return false;
  m_faceName = face;
  return Remake();
}

bool CPointFont::Remake() {
  // SetFaceName before any size is given ends here, so HasFont stays false.
  if (m_size < 1 || m_faceName.empty()) return false;
  m_pixelHeight = Platform::Font::FromPoints(m_size, m_faceName).height;
  m_hasFont = true;
  return true;
}

QFont CPointFont::GetFont() const {
  Platform::RegisterFontSubstitutions();
  QFont font(QString::fromStdString(m_faceName));
  // A pixel height of 0 leaves the face at its default size.
  if (m_pixelHeight > 0) font.setPixelSize(m_pixelHeight);
  return font;
}

CLabelEditBox::CLabelEditBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // NoInsert keeps Enter from adding typed text to the list, which keeps its single space item.
  setInsertPolicy(QComboBox::NoInsert);
  addItem(QStringLiteral(" "));
  // addItem made " " the current text, so the box is cleared here.
  setEditText(QString());
  resize(kWidth, sizeHint().height());
  lineEdit()->installEventFilter(this);
  // textEdited fires only for the user's edits, so text set through SetText never reaches
  // onEdited.
  connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    if (onEdited) onEdited(text.toStdString());
  });
  connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    if (index >= 0 && onChosen) onChosen(itemText(index).toStdString());
  });
}

std::string CLabelEditBox::GetText() const { return currentText().toStdString(); }

void CLabelEditBox::SetText(const std::string& text) { setEditText(QString::fromStdString(text)); }

void CLabelEditBox::SetPointFont(const CPointFont& font) {
  if (!font.HasFont()) return;
  setFont(font.GetFont());
  resize(kWidth, sizeHint().height());
}

bool CLabelEditBox::HandleEnter(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
  if (onEnter) onEnter();
  event->accept();
  return true;
}

bool CLabelEditBox::eventFilter(QObject* watched, QEvent* event) {
  // Returning true keeps the line edit from also handling Enter.
  if (watched == lineEdit() && event->type() == QEvent::KeyPress && HandleEnter(static_cast<QKeyEvent*>(event)))
    return true;
  return QComboBox::eventFilter(watched, event);
}

void CLabelEditBox::keyPressEvent(QKeyEvent* event) {
  if (HandleEnter(event)) return;
  QComboBox::keyPressEvent(event);
}
