#pragma once
// Playback of the open recording: the player, the loop driver that repeats
// a range, the scrubber, the play range, the device the user chose and the
// seek left for when playing stops. The document owns one for its working
// model; the views, the frame and the bars play and seek through it.
// UI thread only; the player feeds the device from its own thread.

#include <cstdint>
#include <functional>
#include <string>

#include "audio/play_mode_driver.h"
#include "audio/view_state.h"
#include "audio/wave_player.h"
#include "audio/wave_scruber.h"
#include "document/document_base.h"
#include "wavefile/riff_wave_chunk.h"

class CDocumentPlayback {
 public:
  using Player = Wave::CDefaultWavePlayer;

  // Plays the recording `recording` holds from where `view` puts the
  // selection and the cursor; `document`'s host restarts playback after a
  // seek. `shownEnd`: the frame at the right edge of the waveform pane, where
  // playing without a selection stops. All outlive the playback.
  CDocumentPlayback(const CDocument& document, const RiffWave::CRiffWaveModel& recording,
                    const Wave::CViewState& view, std::function<std::int64_t()> shownEnd);
  CDocumentPlayback(const CDocumentPlayback&) = delete;
  CDocumentPlayback& operator=(const CDocumentPlayback&) = delete;

  // The player reads the recording's working file.
  void OpenFile(const std::string& workPath);
  // No file, no loop, the rate back to 1.
  void Close();
  // The loop stopped and ranging over the whole recording.
  void ResetLoop();

  bool IsPlaying() const { return m_player.IsPlaying(); }
  // The player holds the recording: false with none open, or in a format it
  // cannot play.
  bool IsPlayable();
  // The frame now audible while playing, else the next frame to be read.
  std::int64_t GetPlayerPosition();
  // The frame now audible (the player's play position).
  std::int64_t GetCurrentPosition();
  // Seeks the player; playback restarts there when asked and it was playing.
  void Seek(std::int64_t frame, bool restart);
  // Seeks the player, clamped to the recording; playback restarts there.
  void SetPlayPosition(std::int64_t frame);
  void SetPlayEnd(std::int64_t frame);
  // The anchor of a selection drag; -1 for none, when the play start is the
  // selection's start.
  void SetPlayStart(std::int64_t frame) { m_playStart = frame; }
  std::int64_t GetPlayStart() const;
  // The player seeks to where the cursor was left, once it stops playing.
  void ApplyPendingSeek();
  void DropPendingSeek() { m_pendingSeek = -1; }
  // The play range and, while not playing, the play position follow the
  // selection the view state has just taken from anchor to end.
  void FollowSelection(std::int64_t anchor, std::int64_t end);

  // The commands: play the selection (or on to the pane's edge), loop it
  // (a second loop command stops), stop.
  void Play();
  void LoopPlay();
  void Stop();
  bool IsLooping() const { return m_playModeDriver.IsActive(); }
  bool IsRateChanged() const { return m_player.GetRate() != 1.0f; }
  void ResetRate() { m_player.SetRate(1.0f); }
  // The player plays on the device the user chose, when it exists.
  void LoadPlayDevice();

 private:
  // Tests set up states the operations would take long to reach.
  friend struct DocumentPlaybackTestAccess;
  const CDocument& m_document;
  const RiffWave::CRiffWaveModel& m_recording;
  const Wave::CViewState& m_view;
  std::function<std::int64_t()> m_shownEnd;
  std::int64_t m_playStart = 0;
  std::int64_t m_pendingSeek = -1;
  // The loop driver and the scrubber refer to the player: it comes first.
  Player m_player;
  Wave::CPlayModeDriver m_playModeDriver;
  Wave::CWaveScruber<Player> m_scruber;

  void ShowWaveOutError(int result);
};
