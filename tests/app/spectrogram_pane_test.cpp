#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "app/main_frame.h"
#include "app/vuruze_app.h"
#include "document/command_ids.h"
#include "views/spectrogram_view.h"
#include "document/vuruze_doc.h"
#include "tests/app/app_test_support.h"
#include "tests/document/document_test_support.h"
#include "tests/support/event_pump.h"

namespace {

using SpectrogramPaneTest = AppTestSupport::AppWorldTest;

TEST_F(SpectrogramPaneTest, TheUpperPaneShowsTheSpectrogramOfTheRecordingOpenedInItsBand) {
  CMainFrame& frame = *StartApp({}).GetMainFrame();
  ASSERT_NE(dynamic_cast<CSpectrogramView*>(frame.GetView(CMainFrame::ViewRow::Spectrogram)), nullptr);
  ASSERT_TRUE(app_->OpenDocumentFile(Write("take.wav", DocTest::Recording(1, 16000, 16, 16000))));
  CVuruzeDoc& doc = *app_->GetDocument();
  // The frame's cache-progress tick reopens the finished cache.
  ASSERT_TRUE(VadTest::PumpEventsUntil([&doc] { return doc.GetPictures().GetSpectrogram().GetCache().HasData(); }));

  // The views were set up for the recording: the band ends within the
  // cache's bins, and the scale shows that band at the recording's rate.
  const int bins = doc.GetPictures().GetSpectrogram().GetCache().GetFftSize() / 2 + 1;
  EXPECT_GT(doc.GetPictures().GetSpectrogram().GetBandHighBin(), 0);
  EXPECT_LT(doc.GetPictures().GetSpectrogram().GetBandHighBin(), bins);
  EXPECT_EQ(doc.GetPictures().GetFrequencyScale().GetBinCount(), bins);
  EXPECT_EQ(doc.GetPictures().GetFrequencyScale().GetLastBin(), doc.GetPictures().GetSpectrogram().GetBandHighBin());
  EXPECT_EQ(doc.GetPictures().GetFrequencyScale().GetSampleRate(), 16000);
  EXPECT_EQ(doc.GetPictures().GetFrequencyScale().GetChannels(), 1);
}

// The pane's picture (right of the scale) holds the spectrogram: most of its
// pixels differ from the fill colour that stands for "no data".
bool PaneShowsSpectrogram(QWidget& pane, Platform::ColorRef fill) {
  const QImage image = pane.grab().toImage();
  const QRgb empty = qRgb(Platform::RedOf(fill), Platform::GreenOf(fill), Platform::BlueOf(fill));
  int drawn = 0, all = 0;
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = CSpectrogramView::kScaleWidth; x < image.width(); x += 4) {
      ++all;
      drawn += (image.pixel(x, y) & 0xFFFFFF) != (empty & 0xFFFFFF);
    }
  }
  return all > 0 && drawn * 2 > all;
}

// Every cache built while the recording stays open reaches the pane as soon
// as it is ready: after a save onto the recording's own file and after each
// band of the View menu, the picture comes back without reopening the file.
TEST_F(SpectrogramPaneTest, ACacheRebuiltWhileTheRecordingStaysOpenIsShown) {
  CMainFrame& frame = *StartApp({}).GetMainFrame();
  frame.resize(1000, 700);
  frame.show();
  QWidget& pane = *frame.GetView(CMainFrame::ViewRow::Spectrogram);
  const std::string path = Write("take.wav", DocTest::Recording(1, 16000, 16, 48000));
  ASSERT_TRUE(app_->OpenDocumentFile(path));
  CVuruzeDoc& doc = *app_->GetDocument();
  // The spectrogram shows while its cache still builds; Save waits for the
  // waveform's cache, so both are waited for.
  auto shown = [&doc, &pane] {
    return doc.GetPictures().GetSpectrogram().GetCache().HasData() &&
           !doc.GetPictures().GetSpectrogram().GetCache().IsBuilding() &&
           !doc.GetPictures().GetWaveViewer().GetOverviewCache().IsBuilding() &&
           PaneShowsSpectrogram(pane, doc.GetPictures().GetSpectrogram().GetFillColor());
  };
  ASSERT_TRUE(VadTest::PumpEventsUntil(shown));

  const struct {
    const char* name;
    std::uint32_t command;
  } steps[] = {
      {"save", CommandId::ID_FILE_SAVE},
      {"narrow band", CommandId::ID_NARROW_BAND},
      {"wide band", CommandId::ID_WIDE_BAND},
      {"save again", CommandId::ID_FILE_SAVE},
  };
  std::int64_t markAt = 0;
  for (const auto& step : steps) {
    const bool save = step.command == CommandId::ID_FILE_SAVE;
    if (save) {
      // Save is offered only with something to save.
      doc.GetPlayback().SetPlayPosition(markAt += 4000);
      // The view takes the new play position at its next tick, which a busy
      // machine may hold back: until then the old position holds a mark.
      ASSERT_TRUE(VadTest::PumpEventsUntil([&] {
        frame.OnCommand(CommandId::ID_ADD_MARK, 0);
        return doc.IsModified();
      })) << step.name;
    }
    frame.OnCommand(step.command, 0);
    if (save) {
      EXPECT_FALSE(doc.IsModified()) << step.name;
    }
    EXPECT_TRUE(VadTest::PumpEventsUntil(shown)) << step.name;
    EXPECT_EQ(doc.GetPathName(), path) << step.name;
  }
  EXPECT_TRUE(log_.texts.empty());
}

// A save reopens the recording and with it the spectrogram, which starts at
// frame 0 without a selection; the pane must come back showing the part of
// the recording and the selection it showed before.
TEST_F(SpectrogramPaneTest, ASaveLeavesThePaneShowingTheSameRangeAndSelection) {
  CMainFrame& frame = *StartApp({}).GetMainFrame();
  frame.resize(1000, 700);
  frame.show();
  QWidget& pane = *frame.GetView(CMainFrame::ViewRow::Spectrogram);
  ASSERT_TRUE(app_->OpenDocumentFile(Write("take.wav", DocTest::Recording(1, 16000, 16, 48000))));
  CVuruzeDoc& doc = *app_->GetDocument();
  const Wave::CSpectrogramViewer& spectrogram = doc.GetPictures().GetSpectrogram();
  // Built, reopened and drawn; and Save waits for the waveform's cache.
  const auto reopened = [&spectrogram, &doc] {
    return spectrogram.GetCache().IsCacheStreamOpen() && !spectrogram.GetCache().IsBuilding() &&
           !spectrogram.HasPendingColumns() && !doc.GetPictures().GetWaveViewer().GetOverviewCache().IsBuilding();
  };
  ASSERT_TRUE(VadTest::PumpEventsUntil(reopened));
  // An edit, so that there is something to save.
  frame.OnCommand(CommandId::ID_ADD_MARK, 0);
  ASSERT_TRUE(doc.IsModified());
  // Zoomed in and scrolled, so that a view left at frame 0 shows elsewhere.
  doc.GetPictures().SetSamplesPerPixel(8);
  doc.GetPictures().SetViewOrigin(8000);
  // The cursor follows the player at the play-position tick; each picture
  // is taken with the cursor where the player is, whenever the tick came.
  const auto grab = [&doc, &pane] {
    doc.GetPictures().UpdatePlayCursor();
    return pane.grab().toImage();
  };
  const QImage unselected = grab();
  doc.GetPictures().SetSelection(9000, 12000);
  DocTest::InsidePlayback(doc).m_playStart = -1;  // as a range drag in the waveform leaves it when it ends
  const QImage selected = grab();
  ASSERT_TRUE(selected != unselected);

  frame.OnCommand(CommandId::ID_FILE_SAVE, 0);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(spectrogram.GetOrigin(), 8000);
  EXPECT_EQ(spectrogram.GetSelectionStart(), 9000);
  EXPECT_EQ(spectrogram.GetSelectionEnd(), 12000);
  ASSERT_TRUE(VadTest::PumpEventsUntil(reopened));
  EXPECT_TRUE(grab() == selected);
  EXPECT_TRUE(log_.texts.empty());
}

}  // namespace
