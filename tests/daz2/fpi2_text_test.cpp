/*
 * Tests for the Text kind: how its layout keys and properties set its members, how its size
 * follows the height and the zoom, how fonts are resolved, and what it draws. TextTest opens a
 * layout holding one [Text] section named T through the shared fixture, then inspects the viewer's
 * rendered canvas with Ink, the bounding box of matching pixels, and Count, the number of matching
 * pixels. Most tests run a table of cases under SCOPED_TRACE and reopen the layout for each one.
 * The free tests call ResolveTextFont and DrawText directly with a CFPI2TextStyle, without a
 * viewer.
 */
#include "daz2/fpi2_text.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRect>
#include <functional>

#include "tests/daz2/fpi2_kind_test_support.h"

namespace {

using DAZ2::CFPI2RectF;
using DAZ2::CFPI2TextStyle;
using Daz2Test::Layout;
using Text = DAZ2::CFPI2Text<DAZ2::CFPI2ViewerBase>;

class TextTest : public Daz2Test::KindsFixture {
 protected:
  // Appends each key after the Name line, opens the layout at the given canvas size and returns
  // the object named T; callers assert it is not null.
  Text* OpenText(const std::vector<const char*>& keys, int width = 40, int height = 40) {
    std::string layout = Layout({"[Text]", "Name=T"});
    for (const char* key : keys) (layout += key) += "\r\n";
    Open(layout, width, height);
    return Find<Text>("T");
  }
  // The bounding box of the pixels matching a test.
  QRect Ink(const std::function<bool(QRgb)>& matches) const {
    // Starts empty and unions in each matching pixel, so a canvas with no match yields an empty
    // rectangle, which the drawing tests assert against.
    QRect box;
    const QImage& canvas = viewer.GetCanvas();
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) {
        if (matches(canvas.pixel(x, y))) box |= QRect(x, y, 1, 1);
      }
    }
    return box;
  }
  QRect Ink() const {
    // Alpha above 100 counts as ink, leaving out faint antialiased edges.
    return Ink([](QRgb p) { return qAlpha(p) > 100; });
  }
  // Scans the whole canvas, not just the object's rectangle.
  int Count(const std::function<bool(QRgb)>& matches) const {
    int count = 0;
    const QImage& canvas = viewer.GetCanvas();
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) count += matches(canvas.pixel(x, y)) ? 1 : 0;
    }
    return count;
  }
};

// With no keys at all: empty text, face equal to the font name, opaque black, 10 points, no
// relative size, left/top alignment, no options and a white outline of size 0; even with an opaque
// colour the object is not opaque.
TEST_F(TextTest, DefaultsBeforeAnyKey) {
  Text* text = OpenText({});
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetText(), "");
  EXPECT_EQ(text->GetFaceName(), text->GetFontName());
  EXPECT_EQ(text->GetColor(), 0xFF000000u);
  EXPECT_EQ(text->GetFontSize(), 10.0);
  EXPECT_EQ(text->GetRelativeSize(), 0.0);
  EXPECT_EQ(text->GetHAlign(), 0);
  EXPECT_EQ(text->GetVAlign(), 0);
  EXPECT_FALSE(text->IsNoWrap());
  EXPECT_FALSE(text->IsBold());
  EXPECT_EQ(text->GetOutlineSize(), 0);
  EXPECT_EQ(text->GetOutlineColor(), 0xFFFFFFFFu);
  EXPECT_FALSE(text->IsOpaque());
}

TEST_F(TextTest, ViewerDefaultFaceIsTheFaceOfNewTexts) {
  Open(Layout({"[Viewer]", "DefaultFontName=DejaVu Sans", "[Text]", "Name=T", "[Text]", "Name=U",
               "Font=12,Other", "[Text]", "Name=V", "Font=12,Other", "Font=14"}),
       10, 10);
  // A Text without a Font key takes the viewer's DefaultFontName.
  EXPECT_EQ(Find<Text>("T")->GetFaceName(), "DejaVu Sans");
  EXPECT_EQ(Find<Text>("U")->GetFaceName(), "Other");
  // The last duplicate key wins: a Font without a face restores the default.
  EXPECT_EQ(Find<Text>("V")->GetFaceName(), "DejaVu Sans");
  EXPECT_EQ(Find<Text>("V")->GetFontSize(), 14.0);
}

// Each case opens a fresh layout with one Text line and compares the stored text.
TEST_F(TextTest, TextKeyUnescapesAndTurnsBackslashNIntoLineFeeds) {
  struct Case {
    const char* line;
    std::string text;
  };
  const Case cases[] = {
      {"Text=a\\nb", "a\nb"},            // an escape
      {"Text=a\\\\nb", "a\nb"},          // a backslash-n left after unescaping
      {"Text=\"q\\\"uote\"", "q\"uote"},
      {"Text=\x83\x5Cn", "\x83\x5Cn"},  // a trail byte 0x5C is no backslash
      {"Text=", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Text* text = OpenText({c.line});
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetText(), c.text);
  }
}

TEST_F(TextTest, KeysSetSizeFaceAlignmentOutlineAndOptions) {
  struct Case {
    std::vector<const char*> keys;
    std::function<void(const Text&)> check;
  };
  // A Font value with only a size resets the face to this system face.
  const std::string defaultFace = DAZ2::GetSystemFontFace();
  // Loaded through keys: a percentage sets only the relative size and zeroes the absolute one; a
  // decimal size keeps the 10 default, as do zero and negative sizes, though their face still
  // applies; lowercase alignment letters are not read, and "B,R" gives the same result as "R,B"; a
  // negative outline size becomes 0 while its colour is kept; option words are case-sensitive;
  // Position L1,T2,L30,T12 gives x 1 and height 12 − 2 = 10.
  const Case cases[] = {
      {{"Font=150%"},
       [](const Text& t) {
         EXPECT_EQ(t.GetFontSize(), 0.0);
         EXPECT_DOUBLE_EQ(t.GetRelativeSize(), 1.5);
       }},
      {{"Font=60%,DejaVu Sans"},
       [](const Text& t) {
         EXPECT_DOUBLE_EQ(t.GetRelativeSize(), 0.6);
         EXPECT_EQ(t.GetFaceName(), "DejaVu Sans");
       }},
      {{"Font=12,Arial"},
       [](const Text& t) {
         EXPECT_EQ(t.GetFontSize(), 12.0);
         EXPECT_EQ(t.GetFaceName(), "Arial");
       }},
      {{"Font=10.5"}, [](const Text& t) { EXPECT_EQ(t.GetFontSize(), 10.0); }},
      {{"Font=0"}, [](const Text& t) { EXPECT_EQ(t.GetFontSize(), 10.0); }},
      {{"Font=-4,X"},
       [](const Text& t) {
         EXPECT_EQ(t.GetFontSize(), 10.0);
         EXPECT_EQ(t.GetFaceName(), "X");
       }},
      {{"Font=20"}, [&](const Text& t) { EXPECT_EQ(t.GetFaceName(), defaultFace); }},
      {{"Color=ff00ff00"}, [](const Text& t) { EXPECT_EQ(t.GetColor(), 0xFF00FF00u); }},
      {{"Color=0x12345678"}, [](const Text& t) { EXPECT_EQ(t.GetColor(), 0x12345678u); }},
      // Colour names are not read here: "%x" stops after "defa".
      {{"Color=defaultfacecolor"}, [](const Text& t) { EXPECT_EQ(t.GetColor(), 0xDEFAu); }},
      {{"Color=zz"}, [](const Text& t) { EXPECT_EQ(t.GetColor(), 0u); }},
      {{"Align=C"},
       [](const Text& t) {
         EXPECT_EQ(t.GetHAlign(), 1);
         EXPECT_EQ(t.GetVAlign(), 0);
       }},
      {{"Align=R,B"},
       [](const Text& t) {
         EXPECT_EQ(t.GetHAlign(), 2);
         EXPECT_EQ(t.GetVAlign(), 2);
       }},
      {{"Align=c,C"},
       [](const Text& t) {
         EXPECT_EQ(t.GetHAlign(), 0);
         EXPECT_EQ(t.GetVAlign(), 1);
       }},
      {{"Align=B,R"},
       [](const Text& t) {
         EXPECT_EQ(t.GetHAlign(), 2);
         EXPECT_EQ(t.GetVAlign(), 2);
       }},
      {{"Outline=2"},
       [](const Text& t) {
         EXPECT_EQ(t.GetOutlineSize(), 2);
         EXPECT_EQ(t.GetOutlineColor(), 0xFFFFFFFFu);
       }},
      {{"Outline=2,ff0000ff"},
       [](const Text& t) {
         EXPECT_EQ(t.GetOutlineSize(), 2);
         EXPECT_EQ(t.GetOutlineColor(), 0xFF0000FFu);
       }},
      {{"Outline=-1,ff0000ff"},
       [](const Text& t) {
         EXPECT_EQ(t.GetOutlineSize(), 0);
         EXPECT_EQ(t.GetOutlineColor(), 0xFF0000FFu);
       }},
      {{"Option=Bold,NoWrap,TabStop"},
       [](const Text& t) {
         EXPECT_TRUE(t.IsBold());
         EXPECT_TRUE(t.IsNoWrap());
         EXPECT_TRUE(t.IsTabStop());
       }},
      {{"Option=bold,Invisible"},
       [](const Text& t) {
         EXPECT_FALSE(t.IsBold());
         EXPECT_FALSE(t.IsVisible());
       }},
      {{"Position=L1,T2,L30,T12", "Text=x"},
       [](const Text& t) {
         EXPECT_EQ(t.GetRect().x, 1);
         EXPECT_EQ(t.GetRect().height, 10);
       }},
  };
  // A fresh 10 × 10 layout per case, so no case sees another's keys.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.front());
    std::string layout = Layout({"[Text]", "Name=T"});
    for (const char* key : c.keys) (layout += key) += "\r\n";
    Open(layout, 10, 10);
    const Text* text = Find<Text>("T");
    ASSERT_NE(text, nullptr);
    c.check(*text);
  }
}

// A reload without keys keeps every member, while an Option line replaces the whole set of option
// words: Invisible alone clears NoWrap and Bold.
TEST_F(TextTest, OptionLineClearsWordsItLacksAndAbsentKeysChangeNothing) {
  Text* text = OpenText({"Option=NoWrap,Bold", "Font=12,DejaVu Sans", "Outline=3"});
  ASSERT_NE(text, nullptr);
  // Sections are built here from key/value pairs instead of layout text.
  WideUse::CIniSection::Values none{{"Name", "T"}};
  text->Load(WideUse::CIniSection(&none));
  EXPECT_TRUE(text->IsNoWrap());
  EXPECT_TRUE(text->IsBold());
  EXPECT_EQ(text->GetFontSize(), 12.0);
  EXPECT_EQ(text->GetOutlineSize(), 3);
  WideUse::CIniSection::Values plain{{"Option", "Invisible"}};
  EXPECT_TRUE(text->Load(WideUse::CIniSection(&plain)));
  EXPECT_FALSE(text->IsNoWrap());
  EXPECT_FALSE(text->IsBold());
}

TEST_F(TextTest, PropertiesChangeMembersAndReportChanges) {
  struct Case {
    const char* property;
    const char* value;
    bool changed;
    std::function<void(const Text&)> check;
  };
  // Each expectation depends on the state left by the case before: "x\ny" reports no change
  // because the unescaped text is already equal; FontSize keeps only whole sizes (10.5 gives 10)
  // and rejects 0 and −5; the Font property keeps 10.5 but rejects "0,Arial" entirely; an empty
  // Font restores 10 points and the default face; only an exact "true" sets NoWrap; OutlineColor
  // −16777216 is 0xFF000000 as an unsigned 32-bit value; Bold is not a property and reports no
  // change.
  const std::string defaultFace = DAZ2::GetSystemFontFace();
  // Applied in order to one object.
  const Case cases[] = {
      {"Text", "x\\ny", true, [](const Text& t) { EXPECT_EQ(t.GetText(), "x\ny"); }},
      {"Text", "x\ny", false, nullptr},
      {"FontSize", "12", true, [](const Text& t) { EXPECT_EQ(t.GetFontSize(), 12.0); }},
      {"FontSize", "10.5", true, [](const Text& t) { EXPECT_EQ(t.GetFontSize(), 10.0); }},
      {"FontSize", "0", false, nullptr},
      {"FontSize", "-5", false, [](const Text& t) { EXPECT_EQ(t.GetFontSize(), 10.0); }},
      {"Font", "10.5", true, [](const Text& t) { EXPECT_EQ(t.GetFontSize(), 10.5); }},
      {"Font", "14,Arial", true,
       [](const Text& t) {
         EXPECT_EQ(t.GetFontSize(), 14.0);
         EXPECT_EQ(t.GetFaceName(), "Arial");
       }},
      {"Font", "0,Arial", false, [](const Text& t) { EXPECT_EQ(t.GetFontSize(), 14.0); }},
      {"Font", "50%", true,  // no percentage form here: atof gives 50
       [&](const Text& t) {
         EXPECT_EQ(t.GetFontSize(), 50.0);
         EXPECT_EQ(t.GetFaceName(), defaultFace);
       }},
      {"Font", "9,\"Noto Sans, CJK\"", true,  // the tokenizer keeps a quoted comma
       [](const Text& t) { EXPECT_EQ(t.GetFaceName(), "Noto Sans, CJK"); }},
      {"Font", "", true,
       [&](const Text& t) {
         EXPECT_EQ(t.GetFontSize(), 10.0);
         EXPECT_EQ(t.GetFaceName(), defaultFace);
       }},
      {"FontName", "DejaVu Sans", true,
       [](const Text& t) { EXPECT_EQ(t.GetFaceName(), "DejaVu Sans"); }},
      {"FontName", "DejaVu Sans", false, nullptr},
      {"HAlign", "R", true, [](const Text& t) { EXPECT_EQ(t.GetHAlign(), 2); }},
      {"HAlign", "r", true, [](const Text& t) { EXPECT_EQ(t.GetHAlign(), 0); }},
      {"VAlign", "C", true, [](const Text& t) { EXPECT_EQ(t.GetVAlign(), 1); }},
      {"VAlign", "C", false, nullptr},
      {"Color", "ff0000ff", true, [](const Text& t) { EXPECT_EQ(t.GetColor(), 0xFF0000FFu); }},
      {"Color", "DefaultShadowColor", true,
       [](const Text& t) { EXPECT_EQ(t.GetColor(), 0xDEFAu); }},
      {"NoWrap", "true", true, [](const Text& t) { EXPECT_TRUE(t.IsNoWrap()); }},
      {"NoWrap", "TRUE", true, [](const Text& t) { EXPECT_FALSE(t.IsNoWrap()); }},
      {"OutlineSize", "3", true, [](const Text& t) { EXPECT_EQ(t.GetOutlineSize(), 3); }},
      {"OutlineSize", "-1", false, [](const Text& t) { EXPECT_EQ(t.GetOutlineSize(), 3); }},
      {"OutlineSize", "0", true, nullptr},
      // Decimal, unlike Color.
      {"OutlineColor", "255", true,
       [](const Text& t) { EXPECT_EQ(t.GetOutlineColor(), 0x000000FFu); }},
      {"OutlineColor", "-16777216", true,
       [](const Text& t) { EXPECT_EQ(t.GetOutlineColor(), 0xFF000000u); }},
      {"Visible", "false", true, [](const Text& t) { EXPECT_FALSE(t.IsVisible()); }},
      {"Bold", "true", false, [](const Text& t) { EXPECT_FALSE(t.IsBold()); }},
  };
  // One object receives all the cases in table order.
  Text* text = OpenText({});
  ASSERT_NE(text, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.property) + "=" + c.value);
    EXPECT_EQ(text->SetValue(c.property, c.value), c.changed);
    if (c.check) c.check(*text);
  }
}

// Width comes from Position, 25 − 0 = 25; Color is not answered by GetValue.
TEST_F(TextTest, GetValueAnswersTextNoWrapAndTheCommonNames) {
  Text* text = OpenText({"Text=a\\nb", "Option=NoWrap", "Position=L0,T0,L25,T5"});
  ASSERT_NE(text, nullptr);
  std::string value;
  EXPECT_TRUE(text->GetValue("Text", value));
  EXPECT_EQ(value, "a\nb");
  EXPECT_TRUE(text->GetValue("NoWrap", value));
  EXPECT_EQ(value, "true");
  EXPECT_TRUE(text->GetValue("Width", value));
  EXPECT_EQ(value, "25");
  // A sentinel shows that a refused lookup leaves the output string untouched.
  value = "kept";
  EXPECT_FALSE(text->GetValue("Color", value));
  EXPECT_EQ(value, "kept");
  std::string viaViewer;
  EXPECT_TRUE(viewer.GetObjectProperty("T", "Text", viaViewer));
  EXPECT_EQ(viaViewer, "a\nb");
}

// Position L0,T10,L50,T50 gives a height of 40 units. A percentage is that share of the height and
// an absolute size is in points, both divided by the zoom of screen DPI over layout DPI: at 120
// over 96 the zoom is 1.25, so 50% gives 20 / 1.25 = 16 and Font=10 gives 8.
TEST_F(TextTest, SizeIsAbsoluteOrAShareOfTheHeightOverTheZoom) {
  struct Case {
    const char* font;
    float screenDpi;
    const char* layoutDpi;
    double points;
  };
  const Case cases[] = {
      {"Font=50%", 96, "Dpi=96", 20},       // half of 40 units
      {"Font=150%", 96, "Dpi=96", 60},
      {"Font=12", 96, "Dpi=96", 12},
      {"Font=50%", 120, "Dpi=96", 16},      // zoom 1.25
      {"Font=10", 120, "Dpi=96", 8},
      {"Font=10", 120, "Dpi=0", 10},        // no Dpi: zoom 1
      {"Font=0%", 96, "Dpi=96", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.font) + " " + c.layoutDpi);
    // Set before Open so the zoom is taken from this DPI.
    host.dpi = c.screenDpi;
    Open(Layout({"[Viewer]", c.layoutDpi, "[Text]", "Name=T", "Position=L0,T10,L50,T50", c.font}),
         60, 60);
    const Text* text = Find<Text>("T");
    ASSERT_NE(text, nullptr);
    EXPECT_NEAR(text->GetStyle().points, c.points, 1e-6);
  }
}

// Resolves fonts without a viewer. Plain text in a tall face shrinks from 20 to 18, while outlined
// text takes 20 × 96 / 72 ≈ 26.67 instead; a missing face is reported as not found but still
// yields a non-empty fallback family at size 20.
TEST(TextFont, TallFacesShrinkForPlainTextOnlyAndMissingFacesFallBack) {
  struct Case {
    const char* face;
    int outline;
    bool found;
    double size;  // for 20 points
  };
  const Case cases[] = {
      {"Noto Sans CJK JP", 0, true, 18},  // line spacing above 1.25 em
      {"Noto Sans CJK JP", 2, true, 20.0 * 96 / 72},
      {"MS UI Gothic", 0, true, 18},      // through the substitution
      {"DejaVu Sans", 0, true, 20},
      {"Arial", 0, true, 20},
      {"No Such Face 4711", 0, false, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    CFPI2TextStyle style;
    style.fontName = c.face;
    style.points = 20;
    style.outlineSize = c.outline;
    const DAZ2::CFPI2TextFont font = DAZ2::ResolveTextFont(style);
    EXPECT_EQ(font.familyFound, c.found);
    EXPECT_NEAR(font.size, c.size, 1e-9);
    // The family name is only compared when the face was found.
    if (c.found) {
      EXPECT_EQ(font.family, QString::fromUtf8(c.face));
    }
    EXPECT_FALSE(font.family.isEmpty());
  }
}

// The default style has a usable size, so the first draw succeeds; with zero points plain text
// reports failure.
TEST(TextDraw, PlainTextWithoutUsableSizeReportsFailure) {
  // Transparent start so drawn pixels are the only ones with alpha.
  QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  CFPI2TextStyle style;
  style.text = "x";
  style.fontName = "DejaVu Sans";
  const CFPI2RectF rect{0, 0, 20, 20};
  EXPECT_TRUE(DAZ2::DrawText(painter, style, rect));
  style.points = 0;
  EXPECT_FALSE(DAZ2::DrawText(painter, style, rect));
  style.outlineSize = 1;  // an outline with an empty path still counts as drawn
  EXPECT_TRUE(DAZ2::DrawText(painter, style, rect));
}

TEST_F(TextTest, AlignmentPlacesTheInkInsideTheRectangle) {
  struct Case {
    const char* align;
    int hAlign, vAlign;
  };
  const Case cases[] = {{"Align=L,T", 0, 0}, {"Align=C,C", 1, 1}, {"Align=R,B", 2, 2}};
  // The rectangle is 100 × 60 at (10, 10); the text is much smaller.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    OpenText({"Position=L10,T10,L110,T70", "Text=HH", "Font=12,DejaVu Sans", c.align}, 120, 80);
    const QRect ink = Ink();
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), 10);
    EXPECT_LE(ink.right(), 109);
    EXPECT_GE(ink.top(), 10);
    EXPECT_LE(ink.bottom(), 69);
    // Slack is the free space left around the ink; for example, left-aligned ink starting at x 10
    // gives fx near 0. The vertical tolerance is wider than the horizontal one.
    const int slackX = 100 - ink.width(), slackY = 60 - ink.height();
    // Where the ink sits within the free space: near 0, 0.5 or 1.
    const double fx = static_cast<double>(ink.left() - 10) / slackX;
    const double fy = static_cast<double>(ink.top() - 10) / slackY;
    EXPECT_NEAR(fx, c.hAlign * 0.5, 0.12);
    EXPECT_NEAR(fy, c.vAlign * 0.5, 0.25);
  }
}

// The TabStop option only gives the wrapping case an Option line without NoWrap.
TEST_F(TextTest, LongTextWrapsUnlessNoWrapAndLineFeedsAlwaysBreak) {
  struct Case {
    const char* text;
    const char* option;
    int minLines, maxLines;
    bool clippedAtRight;
  };
  const Case cases[] = {
      {"Text=HH HH HH HH HH HH", "Option=TabStop", 3, 6, false},
      {"Text=HH HH HH HH HH HH", "Option=NoWrap", 1, 1, true},
      {"Text=HH\\nHH", "Option=NoWrap", 2, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.option);
    OpenText({"Position=L0,T0,L40,T100", "Font=10,DejaVu Sans", c.text, c.option}, 60, 100);
    const QRect ink = Ink();
    ASSERT_FALSE(ink.isEmpty());
    // One line of 10-point capitals is about 10 pixels high, lines 16 apart.
    const int lines = (ink.height() + 8) / 16;
    EXPECT_GE(lines, c.minLines);
    EXPECT_LE(lines, c.maxLines);
    EXPECT_LE(ink.right(), 39);  // never past the rectangle
    // Only the unwrapped long line reaches within two pixels of the right edge at 39, where it is
    // cut off.
    EXPECT_EQ(ink.right() >= 37, c.clippedAtRight);
  }
}

// The predicates read red and blue from canvas pixels; fill colour ff0000ff shows as blue and
// outline colour ffff0000 as red.
TEST_F(TextTest, OutlineStrokesInItsColourAroundTheFill) {
  const auto red = [](QRgb p) { return qRed(p) > 200 && qBlue(p) < 60 && qAlpha(p) > 200; };
  const auto blue = [](QRgb p) { return qBlue(p) > 200 && qRed(p) < 60 && qAlpha(p) > 200; };
  struct Case {
    const char* outline;
    bool outlined;
  };
  for (const Case& c : {Case{"Outline=4,ffff0000", true}, Case{"Outline=0,ffff0000", false}}) {
    SCOPED_TRACE(c.outline);
    OpenText({"Position=L0,T0,L100,T60", "Text=HI", "Font=30,DejaVu Sans", "Option=Bold",
              "Color=ff0000ff", c.outline},
             100, 60);
    EXPECT_GT(Count(blue), 20);
    // A zero outline size draws no outline, so red stays at 20 pixels or fewer.
    EXPECT_EQ(Count(red) > 20, c.outlined);
    if (c.outlined) {
      // The outline surrounds the fill.
      const QRect fill = Ink(blue), stroke = Ink(red);
      EXPECT_TRUE(stroke.contains(fill));
      EXPECT_GT(stroke.width(), fill.width());
    }
  }
}

// The first pass, without Bold, sets the baseline; the bold pass must exceed it by more than a
// quarter in integer terms, e.g. a regular count of 400 requires more than 500.
TEST_F(TextTest, BoldDrawsMoreInkThanRegular) {
  int regular = 0;
  for (const char* option : {"Option=TabStop", "Option=Bold"}) {
    OpenText({"Position=L0,T0,L100,T40", "Text=HHHH", "Font=16,DejaVu Sans", option}, 100, 40);
    const int ink = Count([](QRgb p) { return qAlpha(p) > 128; });
    if (regular == 0) {
      regular = ink;
      EXPECT_GT(regular, 0);
    } else {
      EXPECT_GT(ink, regular * 5 / 4);
    }
  }
}

// Starts with blue text, so any red pixel must come from the redraw after the property change.
TEST_F(TextTest, PropertyChangeRedrawsThroughTheViewer) {
  OpenText({"Position=L0,T0,L60,T30", "Text=HHH", "Font=14,DejaVu Sans", "Color=ff0000ff"}, 60,
           30);
  const auto red = [](QRgb p) { return qRed(p) > 200 && qAlpha(p) > 200; };
  const auto blue = [](QRgb p) { return qBlue(p) > 200 && qAlpha(p) > 200; };
  ASSERT_GT(Count(blue), 0);
  EXPECT_EQ(Count(red), 0);
  const int blueWidth = Ink(blue).width();
  // Cleared so the check below sees only rectangles invalidated by this change.
  host.invalidated.clear();
  EXPECT_TRUE(viewer.SetObjectString("T", "Color", "ffff0000"));
  EXPECT_FALSE(host.invalidated.empty());
  // The viewer draws the object again over what was there.
  EXPECT_GT(Count(red), 0);
  // Setting the same colour again reports no change.
  EXPECT_FALSE(viewer.SetObjectString("T", "Color", "ffff0000"));
  EXPECT_TRUE(viewer.SetObjectString("T", "Text", "HHHHHH"));
  // Six characters must spread clearly wider than the three drawn in blue before.
  EXPECT_GT(Ink(red).width(), blueWidth + 10);
}

}  // namespace
