/*
 * Checks that the spectrogram view paints the frequency scale's image in its leftmost 55 pixels
 * and the spectrogram's ring bitmap to the right of it, and that it keeps those pictures sized and
 * scrolled with the window. Open writes a recording into the scratch document's folder, points the
 * spectrogram at a private cache, waits until the cache build ends and then reopens the cache.
 * Only after that does MakeViews create the waveform view and then the spectrogram view. Tests
 * grab the view into an RGB32 image and compare pixels with the document's pictures, or with
 * command state and host postings, through the document's accessors and DocTest::InsidePictures.
 */
#include "views/spectrogram_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/command_ids.h"
#include "views/vuruze_view.h"
#include "tests/views/views_test_support.h"
#include "tests/support/event_pump.h"
#include "tests/support/test_support.h"

namespace {

using namespace CommandId;
using DocTest::Mark;

// 455 pixels are 55 for the scale plus 400 spectrogram columns; the resize test below relies on
// that split.
constexpr int kWidth = 455;  // a spectrogram 400 columns wide
constexpr int kHeight = 120;
const QColor kMarkRed(200, 50, 50);

// Lets pixels read from the document's bitmaps be compared with QImage pixels.
QColor ToQColor(Platform::ColorRef c) { return QColor(Platform::RedOf(c), Platform::GreenOf(c), Platform::BlueOf(c)); }

// `seconds` of a 16 kHz sine at `hz`.
std::string Tone(int hz, double seconds) {
  // 16000 samples per second, so 1.0 second gives 16000 samples; an amplitude of 12000 stays
  // inside the int16 range.
  std::vector<std::int16_t> samples(static_cast<std::size_t>(16000 * seconds));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / 16000));
  return DocTest::MonoRecording(samples);
}

// A spectrogram view over a document, with the waveform view beside it as
// in the main window (it sizes the label bar whose marks both views show).
class SpectrogramViewTest : public ::testing::Test {
 protected:
  // host is declared before doc, so the host outlives the document that points at it.
  SpectrogramViewTest() { doc.SetHost(&host); }
  // Runs in the destructor body, so both views are gone before the document and host they were
  // built on are destroyed.
  ~SpectrogramViewTest() override {
    view.reset();
    waveView.reset();
  }

  // ReopenCache after the build is what lets the spectrogram read the finished cache;
  // PumpEventsUntil fails the test if the build never ends.
  void Open(const std::string& bytes) {
    // A cache of our own: the shared one may hold another test's file of the same name and size.
    ASSERT_TRUE(
        DocTest::InsidePictures(doc).m_spectrogram.GetCache().SetCacheFolder((doc.scratch / "SVCache").string()));
    const std::string path = (doc.scratch / "take.wav").string();
    VadTest::WriteFile(path, bytes);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    doc.SetPathName(path, false);
    // As the main window's cache-progress tick does once the build ends.
    ASSERT_TRUE(
        VadTest::PumpEventsUntil([this] { return !doc.GetPictures().GetSpectrogram().GetCache().IsBuilding(); }));
    ASSERT_TRUE(DocTest::InsidePictures(doc).m_spectrogram.ReopenCache());
  }

  // The waveform view is always kWidth wide, whatever width the spectrogram view gets, because it
  // sizes the label bar that both views' marks come from.
  void MakeViews(int width = kWidth, int height = kHeight) {
    DocTest::InsidePictures(doc).m_fitAllWhenSized = false;  // one frame per column
    waveView = std::make_unique<CVuruzeView>(doc);
    waveView->resize(kWidth, 140);
    waveView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(waveView.get()));
    view = std::make_unique<CSpectrogramView>(doc);
    view->resize(width, height);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // Both views must be shown and exposed before their initial update, so that it sees their real
    // sizes.
    waveView->OnInitialUpdate();
    view->OnInitialUpdate();
  }

  QImage Grab() { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // The view shows the scale's image at the left and the spectrogram's ring
  // right of it, pixel for pixel at the probed places.
  void ExpectPicturesCopied(const QImage& image) {
    // The scale spans columns 0 to 54, so its probes end at x = 54.
    const CBitmapDC& scale = doc.GetPictures().GetFrequencyScale().GetImage();
    for (const QPoint p : {QPoint(0, 0), QPoint(54, 0), QPoint(30, kHeight / 2), QPoint(54, kHeight - 1)})
      EXPECT_EQ(image.pixelColor(p), ToQColor(scale.GetPixel(p.x(), p.y()))) << p.x() << ", " << p.y();
    // GetOffset maps a view column to the ring's position, because the ring's first column moves
    // as it scrolls.
    CScrollBitmapDC& ring = DocTest::InsidePictures(doc).m_spectrogram.GetPicture();
    for (int column : {0, 150, 399})
      for (int row : {0, kHeight / 2, kHeight - 1})
        EXPECT_EQ(image.pixelColor(55 + column, row), ToQColor(ring.GetPixel(ring.GetOffset(column), row)))
            << column << ", " << row;
  }

  ViewTest::RecordingHost host;
  DocTest::ScratchDoc doc;
  std::unique_ptr<CVuruzeView> waveView;
  std::unique_ptr<CSpectrogramView> view;
};

// A 2000 Hz tone with the top at 4000 Hz should land about halfway up the 120 rows.
TEST_F(SpectrogramViewTest, AToneShowsAsARowLevelWithItsFrequencyOnTheScale) {
  Open(Tone(2000, 1.0));
  MakeViews();
  doc.GetPictures().SetSpectrogramTopFrequency(4000);
  const QImage image = Grab();
  ExpectPicturesCopied(image);

  // The scale labels 500 Hz steps up to the top frequency.
  const std::vector<CFrequencyLabel> labels = doc.GetPictures().GetFrequencyScale().GetLabels(55, kHeight);
  const auto label = std::find_if(labels.begin(), labels.end(), [](const auto& l) { return l.frequency == 2000; });
  ASSERT_NE(label, labels.end());
  // The tick is told from the scale's background by a colour change six rows above the label's y.
  EXPECT_NE(image.pixelColor(54, label->y), image.pixelColor(54, label->y - 6)) << "the 2000 Hz tick";

  // In the middle of the recording the tone's row stands out from the quiet
  // rest of the column, level with the 2000 Hz tick.
  for (int column : {200, 300}) {
    // Each column's odd row is the one whose grey differs most from the column's median; for a
    // tone it must differ by more than 64 and lie within 3 rows of the 2000 Hz label.
    std::vector<int> greys;
    for (int row = 0; row < kHeight; ++row) greys.push_back(qGray(image.pixel(55 + column, row)));
    std::vector<int> sorted = greys;
    std::nth_element(sorted.begin(), sorted.begin() + kHeight / 2, sorted.end());
    const int median = sorted[kHeight / 2];
    int loudest = 0;
    for (int row = 1; row < kHeight; ++row)
      if (std::abs(greys[row] - median) > std::abs(greys[loudest] - median)) loudest = row;
    EXPECT_GT(std::abs(greys[loudest] - median), 64) << column;
    EXPECT_NEAR(loudest, label->y, 3) << column;
  }
}

// Marks at frames 0, 100 and 300 fall on columns 0, 100 and 300, that is x = 55, 155 and 355; the
// empty label still draws a line.
TEST_F(SpectrogramViewTest, MarkLinesAreDottedAtTheMarksColumnsDownTheWholeSpectrogram) {
  Open(DocTest::Recording(1, 16000, 16, 16000, {{0, "a"}, {100, "b"}, {300, ""}}));
  MakeViews();
  const QImage image = Grab();
  // Three on, three off from the top; a mark at the origin sits on column 55.
  for (int column : {0, 100, 300}) {
    // Rows 0 and 2 are in the first on-run of three, row 6 starts the second, and row 114 (kHeight
    // - 6) is a multiple of 6, so it is on too; row 4 falls in the first off-run.
    for (int row : {0, 2, 6, kHeight - 6}) EXPECT_EQ(image.pixelColor(55 + column, row), kMarkRed) << column << ", " << row;
    EXPECT_NE(image.pixelColor(55 + column, 4), kMarkRed) << column;
  }
  for (int column : {1, 99, 200, 399})
    for (int row : {0, 6}) EXPECT_NE(image.pixelColor(55 + column, row), kMarkRed) << column;
  for (int row : {0, 6}) EXPECT_NE(image.pixelColor(54, row), kMarkRed) << "the scale has no mark line";

  // Scrolled right, the lines move with their marks; a mark out of view has none.
  doc.GetPictures().ScrollTo(50);
  const QImage scrolled = Grab();
  EXPECT_EQ(scrolled.pixelColor(55 + 50, 0), kMarkRed);
  EXPECT_EQ(scrolled.pixelColor(55 + 250, 0), kMarkRed);
  EXPECT_NE(scrolled.pixelColor(55 + 100, 0), kMarkRed);
  EXPECT_NE(scrolled.pixelColor(55 + 300, 0), kMarkRed);
}

// With no recording, only the two fill colours show: the scale's background over x 0 to 54 and the
// spectrogram's fill from 55 to the last pixel, 454.
TEST_F(SpectrogramViewTest, WithNothingOpenShowsTheBackgroundsAndNoLines) {
  MakeViews();
  const QImage image = Grab();
  ExpectPicturesCopied(image);
  const QColor face = ToQColor(doc.GetPictures().GetFrequencyScale().GetBackgroundColor());
  const QColor fill = ToQColor(doc.GetPictures().GetSpectrogram().GetFillColor());
  for (int row : {0, 40, kHeight - 1}) {
    for (int x : {0, 20, 54}) EXPECT_EQ(image.pixelColor(x, row), face) << x << ", " << row;
    for (int x : {55, 155, 454}) EXPECT_EQ(image.pixelColor(x, row), fill) << x << ", " << row;
  }
}

// The scale stays 55 wide and the spectrogram takes the rest, floored at zero: 600 gives 545, 56
// gives 1, and both 40 and 55 give 0; every picture takes the window's height.
TEST_F(SpectrogramViewTest, ResizingSizesTheScaleAndTheSpectrogramToTheWindow) {
  Open(Tone(1000, 2.0));
  MakeViews();
  struct Case {
    int width, height, spectrogramWidth;
  };
  for (const Case c : {Case{600, 200, 545}, Case{56, 30, 1}, Case{40, 80, 0}, Case{55, 10, 0}, Case{kWidth, kHeight, 400}}) {
    view->resize(c.width, c.height);
    QCoreApplication::processEvents();
    EXPECT_EQ(doc.GetPictures().GetFrequencyScale().GetImage().GetWidth(), 55) << c.width;
    EXPECT_EQ(doc.GetPictures().GetFrequencyScale().GetImage().GetHeight(), c.height) << c.width;
    EXPECT_EQ(DocTest::InsidePictures(doc).m_spectrogram.GetPicture().GetWidth(), c.spectrogramWidth) << c.width;
    EXPECT_EQ(DocTest::InsidePictures(doc).m_spectrogram.GetPicture().GetHeight(), c.height) << c.width;
    EXPECT_EQ(DocTest::InsidePictures(doc).m_spectrogram.GetBackground().GetWidth(), c.spectrogramWidth) << c.width;
  }
  // The final case restores the 455 by 120 size, so the probes of ExpectPicturesCopied apply
  // again.
  ExpectPicturesCopied(Grab());

  // A resize that restarts the ring brings it back to the common origin.
  doc.GetPictures().ScrollTo(8000);
  ASSERT_EQ(doc.GetPictures().GetLabelBar().GetOrigin(), 8000);
  view->resize(kWidth + 10, kHeight);
  QCoreApplication::processEvents();
  EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetOrigin(), 8000);
  EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetColumnRect(8100), (Platform::Rect{100, 0, 101, kHeight}));
}

TEST_F(SpectrogramViewTest, ContextMenuOffersTopFrequencyAndBandWithTheirStates) {
  struct Item {
    std::uint32_t id;
    const char* text;
  };
  // Id 0 marks the separator at index 2 in the expected list.
  const std::vector<Item> expected = {{ID_TOP_FREQUENCY_4K, "0～4kHz"},
                                      {ID_TOP_FREQUENCY_8K, "0～8kHz"},
                                      {0, ""},
                                      {ID_WIDE_BAND, "広帯域"},
                                      {ID_NARROW_BAND, "狭帯域"}};
  // The loop stops at the shorter list, so a wrong count is reported without reading past either
  // list.
  auto fill = [&](QMenu& menu) {
    view->FillContextMenu(menu);
    const QList<QAction*> actions = menu.actions();
    EXPECT_EQ(actions.size(), static_cast<qsizetype>(expected.size()));
    for (qsizetype i = 0; i < std::min<qsizetype>(actions.size(), expected.size()); ++i) {
      if (expected[i].id == 0) {
        EXPECT_TRUE(actions[i]->isSeparator()) << i;
        continue;
      }
      EXPECT_EQ(actions[i]->data().toUInt(), expected[i].id) << i;
      EXPECT_EQ(actions[i]->text().toStdString(), expected[i].text) << i;
    }
    return actions;
  };

  MakeViews();
  {
    QMenu menu;
    // With nothing open, every item other than the separator is disabled.
    for (QAction* action : fill(menu)) EXPECT_FALSE(action->isEnabled() && !action->isSeparator()) << "nothing open";
  }
  Open(Tone(1000, 1.0));
  {
    QMenu menu;
    const QList<QAction*> actions = fill(menu);
    // Indices skip 2, the separator; index 0 is the 4 kHz top frequency, and indexes 3 and 4 are
    // wide and narrow band.
    for (int i : {0, 1, 3, 4}) EXPECT_TRUE(actions[i]->isEnabled()) << i;
    EXPECT_FALSE(actions[0]->isChecked());
    EXPECT_TRUE(actions[3]->isChecked()) << "wide band at first";
    EXPECT_FALSE(actions[4]->isChecked());
  }
  // Issued on the document directly, so the menu must take its check marks from the document's
  // state.
  doc.OnCmdMsg(ID_NARROW_BAND, 0, nullptr);
  {
    QMenu menu;
    const QList<QAction*> actions = fill(menu);
    EXPECT_FALSE(actions[3]->isChecked());
    EXPECT_TRUE(actions[4]->isChecked());
  }
  // A choice travels the main window's routing.
  view->OnContextMenuChoice(ID_TOP_FREQUENCY_8K);
  ASSERT_FALSE(host.posted.empty());
  EXPECT_EQ(host.posted.back(), (std::pair<std::uint32_t, std::intptr_t>{ID_TOP_FREQUENCY_8K, 0}));
}

TEST_F(SpectrogramViewTest, MarkNotificationsAreTakenAndOtherCommandsReachTheDocument) {
  Open(Tone(1000, 1.0));
  MakeViews();
  // The view itself takes these mark notifications and returns true; the narrow-band command
  // passes on to the document, whose m_narrowBand goes from 0 to 1.
  for (std::uint32_t id : {ID_MARKS_CHANGED, ID_SELECT_MARK, ID_CLEAR_MARK_SELECTION, ID_SELECT_MARK_SEGMENT})
    EXPECT_TRUE(view->OnCmdMsg(id, 1, nullptr)) << id;
  ASSERT_EQ(DocTest::Inside(doc).m_narrowBand, 0);
  EXPECT_TRUE(view->OnCmdMsg(ID_NARROW_BAND, 0, nullptr));
  EXPECT_EQ(DocTest::Inside(doc).m_narrowBand, 1);
  // With a CCmdUI the same id asks for state instead, and the now-set narrow band comes back
  // checked.
  CCmdUI ui(ID_NARROW_BAND, true);
  EXPECT_TRUE(view->OnCmdMsg(ID_NARROW_BAND, 0, &ui));
  EXPECT_TRUE(ui.m_checked);
}

TEST_F(SpectrogramViewTest, SpectrogramCursorFollowsTheWaveformCursorWithinTheRecording) {
  struct Case {
    const char* name;
    bool open;
    std::int64_t cursor, expected;
  };
  // The 1-second tone has 16000 frames, so 99999 is clamped to the last frame, 15999, and -5 to 0;
  // with nothing open the cursor stays at 0.
  for (const Case c : {Case{"inside", true, 5000, 5000}, Case{"past the end", true, 99999, 15999},
                       Case{"before the start", true, -5, 0}, Case{"nothing open", false, 5000, 0}}) {
    SCOPED_TRACE(c.name);
    // Both views are dropped before the document is renewed, so every case starts from fresh
    // views.
    view.reset();
    waveView.reset();
    doc.OnNewDocument();
    if (c.open) Open(Tone(1000, 1.0));
    MakeViews();
    doc.GetPictures().SetPlayCursor(c.cursor);
    view->OnUpdate();
    EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetCursor(), c.expected);
  }
}

// The waveform view's play-follow tick reaches this view too: while the
// cursor stays put it paints nothing, and a move paints the old and the new
// cursor column.
TEST_F(SpectrogramViewTest, APlayFollowTickPaintsOnlyTheColumnsTheCursorLeftAndReached) {
  Open(Tone(1000, 1.0));
  MakeViews();
  ViewTest::PaintRecorder paints(*view);
  // Pumping 50 ms lets the first paints finish before counting starts.
  VadTest::PumpEventsFor(std::chrono::milliseconds(50));
  paints.Clear();
  for (int tick = 0; tick < 5; ++tick) {
    waveView->OnCommand(ID_PLAY_FOLLOW, 0);
    VadTest::PumpEventsFor(std::chrono::milliseconds(5));
  }
  // Five ticks while playback has not moved must paint nothing at all.
  EXPECT_EQ(paints.count, 0);

  const auto& spectrogram = doc.GetPictures().GetSpectrogram();
  const std::int64_t old = spectrogram.GetCursor();
  doc.GetPlayback().SetPlayPosition(300);
  waveView->OnCommand(ID_PLAY_FOLLOW, 0);
  // The extra 5 ms collects any paint that arrives after the first one, so the region compared is
  // complete.
  ASSERT_TRUE(VadTest::PumpEventsUntil([&] { return paints.count > 0; }));
  VadTest::PumpEventsFor(std::chrono::milliseconds(5));
  ASSERT_EQ(spectrogram.GetCursor(), 300);
  QRegion expected;
  for (const std::int64_t frame : {old, std::int64_t{300}}) {
    // Column rects are in spectrogram coordinates; shifting them by 55 accounts for the scale to
    // their left.
    const Platform::Rect r = spectrogram.GetColumnRect(frame).Offset(55, 0);
    expected += QRect(r.left, r.top, r.Width(), r.Height());
  }
  EXPECT_EQ(paints.painted, expected);
}

}  // namespace
