// A segmentation's result made the recording's marks: one mark per unit at
// its start, labelled with the unit, replacing every mark and label, as one
// edit.

#include <vector>

#include "document/label_file.h"
#include "document/speech_tools.h"
#include "document/vuruze_doc.h"
#include "platform/text.h"

bool CVuruzeDoc::ApplySegmentation(const std::vector<double>& times, const std::vector<std::string>& names) {
  if (times.size() != names.size() || times.size() > kMaxMarks) return false;
  const std::uint32_t rate = m_workWave.format.nSamplesPerSec;
  const std::int64_t frames = m_workWave.GetFrameCount();
  std::vector<CLabelFileEntry> entries;
  entries.reserve(times.size());
  for (std::size_t i = 0; i < times.size(); ++i)
    entries.push_back({SpeechTools::TimeToFrame(times[i], rate, frames), Platform::Utf8ToCp932(names[i])});
  EditMarks([&] {
    ReplaceMarksAndLabels(m_workWave, entries);
    // The marks are all new: a selection would name another mark.
    m_pictures.ClearMarkSelection();
    return true;
  });
  return true;
}
