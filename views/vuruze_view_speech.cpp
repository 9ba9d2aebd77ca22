// The view's speech-tool commands: recognition into the segmentation dialog,
// and segmentation (forced alignment) into the marks. Each run writes its
// file list (and dictionary) into the private temporary folder and removes
// them however it ends, waits for the tool in a dialog that can be
// cancelled, and reports a failure with the command line and the tool's
// output.

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "document/command_ids.h"
#include "document/document_base.h"
#include "views/execution_error_dialog.h"
#include "document/message_box.h"
#include "views/recognition_dialog.h"
#include "document/speech_tools.h"
#include "views/tool_wait_dialog.h"
#include "document/vuruze_doc.h"
#include "views/vuruze_view.h"
#include "foundation/paths.h"
#include "foundation/sector_file.h"
#include "foundation/temp_folder.h"

namespace {

const char* const kRecognitionFailed = "音声認識に失敗しました。";
const char* const kSegmentationFailed = "セグメンテーションに失敗しました。";
const char* const kTimedOut = "(制限時間を過ぎたため中止しました。)";
const char* const kNotStarted = "(起動できませんでした: ";
const char* const kNoAlignment = "(アライメント結果がありません。)";

// A new file in the private temporary folder holding exactly `text`; its
// path, or "" when it cannot be made. A file that cannot be written stays
// empty, and the tool reports it.
std::string WriteTempFile(const std::string& extension, const std::string& text) {
  const std::string path = WideUse::CreateTempFile("", "", extension, "");
  if (path.empty()) return path;
  WideUse::CSectorFile file;
  if (file.Open(path, false, true, 0, false, 0) && !text.empty()) file.WriteText(text);
  return path;
}

std::string FailureText(const char* firstLine, const SpeechTools::CommandLine& command,
                        const Platform::ProcessResult& result, const char* note = nullptr) {
  std::string text = std::string(firstLine) + "\r\n\r\nパラメータ:\r\n" + command.text + "\r\n\r\n出力:\r\n" +
                     result.output;
  if (result.outcome == Platform::ProcessOutcome::TimedOut) text += std::string("\r\n") + kTimedOut;
  if (result.outcome == Platform::ProcessOutcome::NotStarted)
    text += std::string("\r\n") + kNotStarted + result.error + ")";
  if (note) text += std::string("\r\n") + note;
  return text;
}

// Runs one tool under the wait dialog. Its result when it succeeded; nothing
// when it was cancelled, or failed and the error dialog has told so.
std::optional<Platform::ProcessResult> RunTool(QWidget* window, const char* caption, const std::string& program,
                                               const SpeechTools::CommandLine& command,
                                               std::chrono::milliseconds timeout, const char* failedLine) {
  Platform::ProcessResult result;
  {
    CToolWaitDialog wait(window, QString::fromUtf8(caption));
    result = wait.Run(program, command.arguments, timeout);
  }
  if (result.outcome == Platform::ProcessOutcome::Cancelled) return std::nullopt;
  if (!result.Succeeded()) {
    Dialog::ShowExecutionError(window, FailureText(failedLine, command, result));
    return std::nullopt;
  }
  return result;
}

}  // namespace

CRecognitionDialog& CVuruzeView::GetRecognitionDialog() {
  if (!m_recognitionDialog) {
    m_recognitionDialog = new CRecognitionDialog(window());
    m_recognitionDialog->SetRecognitionRequest([this] {
      // As the menu does: through the main window, which hands it back here.
      IDocumentHost* host = m_document.GetHost();
      if (!host || !host->PostCommandToMainWindow(CommandId::ID_RECOGNITION, 0)) OnRecognition();
    });
  }
  return *m_recognitionDialog;
}

void CVuruzeView::OnRecognition() {
  if (CToolWaitDialog::IsRunning()) return;
  if (m_speechToolFolder.empty()) m_speechToolFolder = WideUse::GetParentFolder("");
  WideUse::CRemovedAtEnd files;  // whichever way the run ends
  const std::string fileList = files.Add(WriteTempFile(".txt", m_document.GetWaveFilePath()));
  // An earlier run's results must not pass for this run's.
  const std::string tempFolder = WideUse::GetTempFolder();
  std::remove((tempFolder + SpeechTools::SentenceFileName(1)).c_str());
  std::remove((tempFolder + SpeechTools::PhonemeFileName(1)).c_str());

  const SpeechTools::CommandLine command = SpeechTools::RecogniserCommandLine(m_speechToolFolder, fileList);
  if (!RunTool(window(), "音声認識", m_speechToolFolder + SpeechTools::kRecogniserProgram, command, m_speechToolTimeout,
               kRecognitionFailed))
    return;
  const auto resultText = [&](const std::string& name) {
    return SpeechTools::JoinResultLines(SpeechTools::ReadLinesUntilEndOfSentence(tempFolder + name));
  };
  GetRecognitionDialog().SetResults(resultText(SpeechTools::SentenceFileName(1)),
                                    resultText(SpeechTools::PhonemeFileName(1)));
}

void CVuruzeView::OnSegmentation() {
  if (CToolWaitDialog::IsRunning()) return;
  CRecognitionDialog& dialog = GetRecognitionDialog();
  if (dialog.RunModal() != QDialog::Accepted || !dialog.m_segment) return;
  RunSegmentation(std::string(dialog.m_phonemes));
}

void CVuruzeView::RunSegmentation(const std::string& phonemes) {
  if (CToolWaitDialog::IsRunning()) return;
  if (!SpeechTools::HasPhonemes(phonemes)) {
    Dialog::ShowMessageBox(CRecognitionDialog::kNoPhonemes);
    return;
  }
  if (m_speechToolFolder.empty()) m_speechToolFolder = WideUse::GetParentFolder("");
  WideUse::CRemovedAtEnd files;  // whichever way the run ends
  const std::string dictionary = files.Add(WriteTempFile(".dict", SpeechTools::DictionaryText(phonemes)));
  if (dictionary.empty()) return;
  const std::string workPath = m_document.GetWaveFilePath();
  const std::string fileList = files.Add(WriteTempFile(".txt", workPath));

  const SpeechTools::CommandLine command = SpeechTools::AlignerCommandLine(m_speechToolFolder, dictionary, fileList);
  const std::optional<Platform::ProcessResult> result =
      RunTool(window(), "セグメンテーション", m_speechToolFolder + SpeechTools::kAlignerProgram, command,
              m_speechToolTimeout, kSegmentationFailed);
  if (!result) return;
  // The wait kept events flowing: the recording may have been closed or
  // replaced meanwhile, and the times belong to the one aligned.
  if (!IsOpen() || m_document.GetWaveFilePath() != workPath) return;
  const SpeechTools::Segmentation segmentation = SpeechTools::ParseAlignerOutput(
      result->output, m_document.GetWorkWave().GetFrameCount(), m_document.GetWorkWave().format.nSamplesPerSec);
  if (segmentation.alignedUnits == 0) {
    Dialog::ShowExecutionError(window(), FailureText(kSegmentationFailed, command, *result, kNoAlignment));
    return;
  }
  m_document.ApplySegmentation(segmentation.times, segmentation.units);
}
