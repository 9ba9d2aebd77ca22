/*
 * Builds the segmentation dialog's widgets and layout, wires its three buttons, and keeps the
 * sentence and phoneme sequence in m_result and m_phonemes as UTF-8. RunModal clears both before
 * each showing, and SetResults fills them and the two edits after a recognition run. OnSegment
 * copies the edited sequence back and accepts the dialog only when that sequence holds a phoneme.
 */
#include "views/recognition_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "document/message_box.h"
#include "document/speech_tools.h"

namespace {

// Each button carries its numeric id as its object name, so it can be looked up by id.
// Auto-default is off, so a focused button does not become the dialog's default for Enter.
QPushButton* MakeButton(QWidget* parent, const char* text, int id) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(QString::number(id));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

CRecognitionDialog::CRecognitionDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("セグメンテーション"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  m_recognise = MakeButton(this, "音声認識", kRecogniseId);
  m_resultEdit = new QLineEdit(this);
  m_resultEdit->setObjectName(QString::number(kResultId));
  // The sentence is for display only; the phoneme sequence is the one field the user can correct.
  m_resultEdit->setReadOnly(true);
  m_phonemeEdit = new QLineEdit(this);
  m_phonemeEdit->setObjectName(QString::number(kPhonemesId));
  m_segmentButton = MakeButton(this, "セグメンテーション", kSegmentId);
  m_cancel = MakeButton(this, "キャンセル", kCancelId);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("認識結果"), this), 0, 0);
  grid->addWidget(m_resultEdit, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("音素列"), this), 1, 0);
  grid->addWidget(m_phonemeEdit, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_recognise);
  buttons->addStretch();
  buttons->addWidget(m_segmentButton);
  buttons->addWidget(m_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  resize(520, sizeHint().height());

  // With no callback set, the button does nothing. Either way the dialog stays open, so the run's
  // results can arrive through SetResults.
  connect(m_recognise, &QPushButton::clicked, this, [this] {
    if (m_requestRecognition) m_requestRecognition();
  });
  connect(m_segmentButton, &QPushButton::clicked, this, &CRecognitionDialog::OnSegment);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int CRecognitionDialog::RunModal() {
  m_result.clear();
  m_phonemes.clear();
  m_resultEdit->clear();
  m_phonemeEdit->clear();
  // Every showing starts where the first did, not on the button that ended
  // the last.
  m_recognise->setFocus();
  return exec();
}

void CRecognitionDialog::SetResults(const std::string& sentence, const std::string& phonemes) {
  m_result = sentence;
  m_phonemes = phonemes;
  m_resultEdit->setText(QString::fromStdString(sentence));
  m_phonemeEdit->setText(QString::fromStdString(phonemes));
}

void CRecognitionDialog::OnSegment() {
  // The edit's text is checked rather than m_phonemes, so the user's corrections are what count.
  const std::string phonemes = m_phonemeEdit->text().toStdString();
  if (!SpeechTools::HasPhonemes(phonemes)) {
    Dialog::ShowMessageBox(kNoPhonemes);
    m_phonemeEdit->setFocus();
    return;
  }
  // Stored only after the check passes; a refused sequence leaves m_phonemes as it was.
  m_phonemes = phonemes;
  m_segment = true;
  accept();
}
