// Playing, looping and seeking the open recording.

#include "document/document_playback.h"

#include <algorithm>
#include <utility>

#include "audio/wave_out_device_list.h"
#include "document/command_ids.h"
#include "document/message_box.h"
#include "document/send_message_on_exit.h"
#include "foundation/string_table.h"
#include "platform/waveout/wave_out.h"

// The loop driver and the scrubber get the player's address, which is valid only because m_player
// is declared, and so built, before them.
CDocumentPlayback::CDocumentPlayback(const CDocument& document, const RiffWave::CRiffWaveModel& recording,
                                     const Wave::CViewState& view, std::function<std::int64_t()> shownEnd)
    : m_document(document),
      m_recording(recording),
      m_view(view),
      m_shownEnd(std::move(shownEnd)),
      m_player(&Wave::CDefaultWavePacketInterrupter::GetDefault()),
      m_playModeDriver(&m_player),
      m_scruber(&m_player) {}

void CDocumentPlayback::OpenFile(const std::string& workPath) { m_player.OpenFile(workPath); }

void CDocumentPlayback::Close() {
  m_playModeDriver.Stop();
  m_player.Close();
  // SetRate is called only when the rate differs from 1, so closing at normal speed leaves the
  // rate alone.
  if (m_player.GetRate() != 1.0f) m_player.SetRate(1.0f);
}

void CDocumentPlayback::ResetLoop() {
  m_playModeDriver.Stop();
  m_playModeDriver.SetRange(0, m_recording.GetFrameCount());
}

bool CDocumentPlayback::IsPlayable() { return m_player.HasFile(); }

std::int64_t CDocumentPlayback::GetPlayerPosition() {
  // While stopped the play position is not used; the reader position is the frame the next read
  // starts at.
  return m_player.IsPlaying() ? m_player.GetPlayPosition() : m_player.GetReaderPosition();
}

std::int64_t CDocumentPlayback::GetCurrentPosition() { return m_player.GetPlayPosition(); }

void CDocumentPlayback::Seek(std::int64_t frame, bool restart) {
  // IsPlaying is read before SetPosition, so the restart depends on whether playback was running
  // before the seek. Send then posts ID_PLAY to the host after the position has moved, so playback
  // resumes at the new frame.
  CSendMessageOnExit restartPlay(restart && m_player.IsPlaying(), CommandId::ID_PLAY, 0, m_document.GetHost());
  m_player.SetPosition(frame);
  restartPlay.Send();
}

void CDocumentPlayback::SetPlayPosition(std::int64_t frame) {
  CSendMessageOnExit restart(m_player.IsPlaying(), CommandId::ID_PLAY, 0, m_document.GetHost());
  // The max with 0 keeps the clamp's upper bound at or above its lower one for a negative frame
  // count. With 1000 frames, -5 becomes 0 and 1200 becomes 1000.
  m_player.SetPosition(std::clamp<std::int64_t>(frame, 0, std::max<std::int64_t>(m_recording.GetFrameCount(), 0)));
  restart.Send();
}

void CDocumentPlayback::SetPlayEnd(std::int64_t frame) { m_player.SetEnd(frame); }

std::int64_t CDocumentPlayback::GetPlayStart() const {
  // m_playStart starts at 0, so only an explicit SetPlayStart(-1) makes this fall back to the
  // selection start.
  return m_playStart >= 0 ? m_playStart : m_view.selectionStart;
}

void CDocumentPlayback::ApplyPendingSeek() {
  // The seek waits while playing and happens only once: it never restarts playback, and the -1
  // afterwards disarms it.
  if (IsPlaying() || m_pendingSeek < 0) return;
  Seek(m_pendingSeek, false);
  m_pendingSeek = -1;
}

void CDocumentPlayback::FollowSelection(std::int64_t anchor, std::int64_t end) {
  const std::int64_t frames = m_recording.GetFrameCount();
  const bool playing = m_player.IsPlaying();
  if (anchor == end) {
    m_player.SetEnd(frames);
    m_playModeDriver.SetRange(0, frames);
  } else {
    // While playing, the current pass keeps the end it started with; only the loop range follows
    // the drag.
    if (!playing) SetPlayEnd(m_view.selectionEnd);
    m_playModeDriver.SetRange(anchor, end);
  }
  // The play position follows the moving end of a drag.
  if (!playing) SetPlayPosition(end);
}

void CDocumentPlayback::LoadPlayDevice() {
  std::uint32_t id = m_player.GetDeviceId();
  // id enters holding the player's current device and may be changed by the search; it is used
  // only if found and below the system's device count.
  if (Wave::FindChosenPlayDevice(Wave::CWaveOutDeviceList(), id) && id < Platform::GetWaveOutSystem().GetDeviceCount())
    m_player.SetDeviceId(id);
}

void CDocumentPlayback::Play() {
  m_playModeDriver.Stop();
  LoadPlayDevice();
  const bool selection = m_view.HasSelection();
  const std::int64_t start = m_view.selectionStart;
  const std::int64_t end = m_view.selectionEnd;
  const std::int64_t position = GetCurrentPosition();
  // With a selection of 100–200, position 150 plays on from 150, while 100 or 200 restarts at 100.
  if (selection) {
    // A position inside the selection plays on from there.
    if (position <= start || position >= end) SetPlayPosition(start);
  } else if (position >= m_recording.GetFrameCount()) {
    SetPlayPosition(0);
  }
  // Once playback stops, ApplyPendingSeek returns the player to the cursor.
  m_pendingSeek = m_view.cursor;
  SetPlayEnd(selection ? end : m_shownEnd());
  // OpenDevice answers 0 on success; any other code is shown as an error.
  if (const int result = m_player.OpenDevice()) ShowWaveOutError(result);
}

void CDocumentPlayback::LoopPlay() {
  // While a loop is active this command toggles it off through the host's ID_STOP; without a host
  // nothing happens.
  if (m_playModeDriver.IsActive()) {
    if (IDocumentHost* host = m_document.GetHost()) host->SendCommandToMainWindow(CommandId::ID_STOP, 0);
    return;
  }
  LoadPlayDevice();
  const std::int64_t start = m_view.selectionStart;
  const std::int64_t end = m_view.selectionEnd;
  const std::int64_t position = GetCurrentPosition();
  // From inside the selection the whole recording loops.
  const bool loopSelection = m_view.HasSelection() && (position <= start || position >= end);
  // With a selection of 100–200, position 50 loops 100–200, while position 150 loops the whole
  // recording.
  m_playModeDriver.SetRange(loopSelection ? start : 0, loopSelection ? end : m_recording.GetFrameCount());
  m_playModeDriver.SetSavedPosition(position);
  m_playModeDriver.Stop();
  m_playModeDriver.SetMode(0);
  m_playModeDriver.PrepareNextPass(0);
  // The start is the saved position clamped into the player's range as it stands after
  // PrepareNextPass.
  m_player.SetPosition(
      std::min(m_player.GetRangeEnd(), std::max(m_player.GetRangeStart(), m_playModeDriver.GetSavedPosition())));
  // The loop starts only once the device has opened.
  if (const int result = m_player.OpenDevice())
    ShowWaveOutError(result);
  else
    m_playModeDriver.StartLoop();
}

void CDocumentPlayback::Stop() {
  m_playModeDriver.Stop();
  m_player.Stop();
}

void CDocumentPlayback::ShowWaveOutError(int result) {
  Dialog::ShowMessageBox(WideUse::CStringTable::GetInstance().Translate(Platform::WaveOutErrorText(result)));
}
