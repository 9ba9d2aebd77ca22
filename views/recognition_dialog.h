#pragma once
// The segmentation dialog: shows the recogniser's proposal (sentence and
// phoneme sequence), lets the user correct the phoneme sequence, and ends
// with the segmentation button (accepted) or Cancel. A sequence without a
// phoneme is refused with a message and the dialog stays open, so what the
// recogniser proposed is not lost. The recognition button asks for a
// recognition run through a callback and leaves the dialog
// open; the run writes its results back with SetResults. UI thread.

#include <QDialog>

#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

class CRecognitionDialog : public QDialog {
 public:
  static constexpr int kRecogniseId = 1030;
  static constexpr int kResultId = 1026;
  static constexpr int kPhonemesId = 1027;
  static constexpr int kSegmentId = 1028;
  static constexpr int kCancelId = 2;
  // A segmentation asked for without a phoneme would replace every mark by
  // silB and silE.
  static constexpr const char* kNoPhonemes =
      "音素列が空です。\nセグメンテーションする音素列を入力して下さい。マークは変更されていません。";

  explicit CRecognitionDialog(QWidget* parent = nullptr);

  // Empties the sentence and the phoneme sequence, puts the focus on the
  // recognition button, then runs modally.
  int RunModal();
  // The recogniser's results, shown at once when the dialog is open.
  void SetResults(const std::string& sentence, const std::string& phonemes);
  // What the recognition button does.
  void SetRecognitionRequest(std::function<void()> request) { m_requestRecognition = std::move(request); }

  QLineEdit* GetResultEdit() const { return m_resultEdit; }
  QLineEdit* GetPhonemeEdit() const { return m_phonemeEdit; }
  QPushButton* GetRecogniseButton() const { return m_recognise; }
  QPushButton* GetSegmentButton() const { return m_segmentButton; }
  QPushButton* GetCancelButton() const { return m_cancel; }

  std::string m_result;    // UTF-8
  std::string m_phonemes;  // UTF-8
  bool m_segment = true;

 private:
  void OnSegment();

  std::function<void()> m_requestRecognition;
  QPushButton* m_recognise = nullptr;
  QLineEdit* m_resultEdit = nullptr;
  QLineEdit* m_phonemeEdit = nullptr;
  QPushButton* m_segmentButton = nullptr;
  QPushButton* m_cancel = nullptr;
};
