#include "views/label_edit_box.h"

#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolTip>
#include <QValidator>

#include <limits>
#include <map>
#include <string_view>
#include <vector>

#include "document/label_export.h"
#include "platform/gdi.h"
#include "platform/text.h"

namespace {

// The characters of `utf8` a label cannot store, in order: its field breaks,
// then the characters CP932 cannot hold.
std::vector<std::string> FindUnstorable(const std::string& utf8, bool breaks) {
  if (!breaks) return Platform::FindCharactersCp932CannotHold(utf8);
  std::vector<std::string> found;
  for (char c : utf8)
    if (kLabelFieldBreaks.find(c) != std::string_view::npos) found.emplace_back(1, c);
  return found;
}

}  // namespace

// Judges each edit before the line takes it: one that adds what a label
// cannot store is undone and refused.
class CLabelEditBox::CValidator : public QValidator {
 public:
  explicit CValidator(CLabelEditBox& box) : QValidator(&box), m_box(box) {}

  State validate(QString& input, int&) const override {
    if (m_box.m_settingText) return Acceptable;
    m_box.m_refusal = m_box.FindRefusal(input);
    return m_box.m_refusal.empty() ? Acceptable : Invalid;
  }

 private:
  CLabelEditBox& m_box;
};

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
  if (m_size < 1 || m_faceName.empty()) return false;
  m_pixelHeight = Platform::Font::FromPoints(m_size, m_faceName).height;
  m_hasFont = true;
  return true;
}

QFont CPointFont::GetFont() const {
  Platform::RegisterFontSubstitutions();
  QFont font(QString::fromStdString(m_faceName));
  if (m_pixelHeight > 0) font.setPixelSize(m_pixelHeight);
  return font;
}

CLabelEditBox::CLabelEditBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  addItem(QStringLiteral(" "));
  setEditText(QString());
  resize(kWidth, sizeHint().height());
  // A line edit cuts its text at 32767 characters; a label from a file may be longer.
  lineEdit()->setMaxLength(std::numeric_limits<int>::max());
  lineEdit()->installEventFilter(this);
  setValidator(new CValidator(*this));
  connect(lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) { m_acceptedText = text; });
  connect(lineEdit(), &QLineEdit::inputRejected, this, [this] { ShowRefusal(m_refusal); });
  connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    if (onEdited) onEdited(text.toStdString());
  });
  connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    if (index >= 0 && onChosen) onChosen(itemText(index).toStdString());
  });
}

std::string CLabelEditBox::GetText() const { return currentText().toStdString(); }

void CLabelEditBox::SetText(const std::string& text) {
  // A label read from a file shows as it is, whatever it holds.
  m_settingText = true;
  setEditText(QString::fromStdString(text));
  m_settingText = false;
}

std::string CLabelEditBox::DescribeUnstorable(const std::string& character) {
  return "「" + character + "」は Shift_JIS (CP932) にない文字のため、ラベルに入力できません。";
}

bool CLabelEditBox::TakesKey(const QObject* target, const QKeyEvent& key) {
  const auto* widget = qobject_cast<const QWidget*>(target);
  if (widget == nullptr) return false;
  const auto* box = dynamic_cast<const CLabelEditBox*>(widget);
  if (box == nullptr) box = dynamic_cast<const CLabelEditBox*>(widget->parentWidget());
  if (box == nullptr || !box->isVisible()) return false;
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) return false;
  return !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

std::string CLabelEditBox::FindRefusal(const QString& text) const {
  const std::string now = text.toStdString();
  const std::string before = m_acceptedText.toStdString();
  for (const bool breaks : {true, false}) {
    std::map<std::string, int> held;
    for (const std::string& character : FindUnstorable(before, breaks)) ++held[character];
    for (const std::string& character : FindUnstorable(now, breaks)) {
      if (--held[character] >= 0) continue;
      return breaks ? kFieldBreakRefused : DescribeUnstorable(character);
    }
  }
  return {};
}

void CLabelEditBox::ShowRefusal(const std::string& why) {
  if (why.empty()) return;
  QToolTip::showText(mapToGlobal(QPoint(0, height())), QString::fromStdString(why), this, QRect(),
                     kRefusalShownMs);
}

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

bool CLabelEditBox::HandleKey(QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (event->type() == QEvent::ShortcutOverride) {
    // Claimed, so that no shortcut of the window takes the key first.
    if (!TakesKey(this, *key)) return false;
    event->accept();
    return true;
  }
  if (HandleEnter(key)) return true;
  if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) return false;
  // Neither a label's character nor a way out of the box.
  ShowRefusal(kFieldBreakRefused);
  event->accept();
  return true;
}

// The box holds the focus and hands its keys to its line; a key may also
// be sent to the line itself.
bool CLabelEditBox::event(QEvent* event) { return HandleKey(event) || QComboBox::event(event); }

bool CLabelEditBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() && HandleKey(event)) return true;
  return QComboBox::eventFilter(watched, event);
}

void CLabelEditBox::keyPressEvent(QKeyEvent* event) {
  if (HandleEnter(event)) return;
  QComboBox::keyPressEvent(event);
  // A key the box has no use for stops here, short of the view.
  event->accept();
}
