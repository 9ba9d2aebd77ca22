#include <gtest/gtest.h>

#include "app/main_frame.h"
#include "app/vuruze_app.h"
#include "document/spectrogram_view.h"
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
  ASSERT_TRUE(VadTest::PumpEventsUntil([&doc] { return doc.m_spectrogram.GetCache().HasData(); }));

  // The views were set up for the recording: the band ends within the
  // cache's bins, and the scale shows that band at the recording's rate.
  const int bins = doc.m_spectrogram.GetCache().GetFftSize() / 2 + 1;
  EXPECT_GT(doc.m_spectrogram.GetBandHighBin(), 0);
  EXPECT_LT(doc.m_spectrogram.GetBandHighBin(), bins);
  EXPECT_EQ(doc.m_frequencyScale.m_binCount, bins);
  EXPECT_EQ(doc.m_frequencyScale.m_lastBin, doc.m_spectrogram.GetBandHighBin());
  EXPECT_EQ(doc.m_frequencyScale.m_sampleRate, 16000);
  EXPECT_EQ(doc.m_frequencyScale.m_channels, 1);
}

}  // namespace
