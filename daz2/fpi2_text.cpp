/*
 * Resolves fonts and draws text styles through Qt, plus the layout-text helpers for alignment
 * letters, escaped line feeds and writing a text's keys. CP932 strings are converted to UTF-8
 * before they reach Qt. Plain text goes to QPainter::drawText at a point size. Outlined text is
 * laid out with QTextLayout at a fixed reference pixel size, turned into a path, scaled to the em
 * size, then stroked and filled. DrawText calls ResolveTextFont itself on each draw, so nothing is
 * cached between draws.
 */
#include "daz2/fpi2_text.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

#include "daz2/fpi2_drawing_guards.h"
#include "foundation/ini_text.h"
#include "platform/gdi.h"

namespace DAZ2 {
namespace {

// Measurements are taken at this pixel size, where hinting hardly matters.
constexpr double kReferencePixels = 256;

// An empty name is never found. A family also counts as installed when Qt maps it to an installed
// substitute.
bool FamilyInstalled(const QString& family) {
  if (family.isEmpty()) return false;
  if (QFontDatabase::hasFamily(family)) return true;
  for (const QString& substitute : QFont::substitutes(family)) {
    if (QFontDatabase::hasFamily(substitute)) return true;
  }
  return false;
}

// The face drawn when the named one is not installed; looked up once.
const QString& GenericSansSerif() {
  // The static local is built once, on first call. QFontInfo reports the family the font matcher
  // actually chose for the sans-serif hint.
  static const QString family = [] {
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    return QFontInfo(font).family();
  }();
  return family;
}

QFont MakeFont(const QString& family, bool bold) {
  QFont font(family);
  font.setBold(bold);
  // Outlines and measurements must not depend on the pixel grid.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// Any value other than far or centre falls back to left, as AlignedStart falls back to 0.
int HorizontalFlag(int align) {
  return align == kFPI2AlignFar      ? Qt::AlignRight
         : align == kFPI2AlignCenter ? Qt::AlignHCenter
                                     : Qt::AlignLeft;
}

int VerticalFlag(int align) {
  return align == kFPI2AlignFar      ? Qt::AlignBottom
         : align == kFPI2AlignCenter ? Qt::AlignVCenter
                                     : Qt::AlignTop;
}

// Where a run of length `used` starts in `available` under an alignment.
double AlignedStart(int align, double available, double used) {
  // Example: available 100 and used 40 give 60 when far and 30 when centred.
  if (align == kFPI2AlignFar) return available - used;
  if (align == kFPI2AlignCenter) return (available - used) / 2;
  return 0;
}

QString ToQString(const std::string& cp932) {
  return QString::fromStdString(Platform::Cp932ToUtf8(cp932));
}

}  // namespace

int AlignFromLetter(const std::string& letter) {
  if (letter == "R" || letter == "B") return kFPI2AlignFar;
  if (letter == "C") return kFPI2AlignCenter;
  return kFPI2AlignNear;
}

std::string ReplaceEscapedLineFeeds(const std::string& cp932) {
  std::string result;
  result.reserve(cp932.size());
  for (size_t i = 0; i < cp932.size();) {
    // A backslash at the end, or one followed by anything but n, is copied unchanged. For example,
    // "a\n" written as backslash-n becomes "a" plus a line feed.
    if (cp932[i] == '\\' && i + 1 < cp932.size() && cp932[i + 1] == 'n') {
      result.push_back('\n');
      i += 2;
      continue;
    }
    const size_t length = WideUse::Cp932CharLength(cp932, i);
    result.append(cp932, i, length);
    i += length;
  }
  return result;
}

std::string EscapeTextValue(const std::string& cp932) {
  std::string result;
  result.reserve(cp932.size());
  for (size_t i = 0; i < cp932.size();) {
    // The CR LF pair is tested before the character length, so it becomes the four characters
    // backslash r backslash n. A lone CR or LF passes through unchanged.
    if (cp932.compare(i, 2, "\r\n") == 0) {
      result += "\\r\\n";
      i += 2;
      continue;
    }
    const size_t length = WideUse::Cp932CharLength(cp932, i);
    // Only single-byte characters get a backslash, so a 0x5C trail byte inside a double-byte
    // character is never doubled.
    if (length == 1 && (cp932[i] == '\\' || cp932[i] == '"')) result.push_back('\\');
    result.append(cp932, i, length);
    i += length;
  }
  return result;
}

std::string SerializeTextKeys(const std::string& text, double fontSize, const std::string& fontName,
                              uint32_t color) {
  std::string keys = "[Text]\r\n";
  if (!text.empty()) keys += "Text=" + EscapeTextValue(text) + "\r\n";
  // Without a face the size is not written either. A size of 10 is written as 10.000000.
  if (!fontName.empty())
    keys += "Font=" + Platform::FormatC("%f", fontSize) + "," + fontName + "\r\n";
  // %x gives lowercase hex without padding, for example Color=0xff000000 for opaque black.
  keys += Platform::FormatC("Color=0x%x\r\n", color);
  return keys;
}

CFPI2TextFont ResolveTextFont(const CFPI2TextStyle& style) {
  // Substitutions are registered before the family test so that FamilyInstalled can see substitute
  // names.
  Platform::RegisterFontSubstitutions();
  CFPI2TextFont resolved;
  const QString face = ToQString(style.fontName);
  resolved.familyFound = FamilyInstalled(face);
  resolved.family = resolved.familyFound ? face : GenericSansSerif();
  // Line spacing is measured only for installed faces. The generic face keeps a ratio of 1 and is
  // never shrunk.
  if (resolved.familyFound) {
    QFont probe = MakeFont(resolved.family, style.bold);
    probe.setPixelSize(static_cast<int>(kReferencePixels));
    resolved.lineSpacingRatio = QFontMetricsF(probe).lineSpacing() / kReferencePixels;
  }
  if (style.outlineSize > 0) {
    // Outlined text is built as a path in layout units, so points become pixels at 96 per inch: 12
    // pt gives 16. For plain text, 12 pt on a face with a 1.3 ratio becomes 10.8 pt.
    resolved.size = style.points * 96 / 72;
  } else {
    resolved.size = style.points;
    if (resolved.familyFound && resolved.lineSpacingRatio >= 1.25)
      resolved.size = resolved.size * 9 / 10;
  }
  return resolved;
}

QPainterPath BuildTextPath(const QString& text, const QFont& font, double em, const QRectF& rect,
                           int hAlign, int vAlign, bool noWrap) {
  QPainterPath path;
  // !(em > 0) also rejects NaN. An unusable em returns an empty path, which the caller still
  // strokes and fills without error.
  if (!(em > 0) || !std::isfinite(em) || text.isEmpty()) return path;
  // Laid out at the reference size, then scaled to the em size.
  const double scale = em / kReferencePixels;
  QFont reference = font;
  reference.setPixelSize(static_cast<int>(kReferencePixels));
  QString lines = text;
  // Line feeds become Unicode line separators so that QTextLayout breaks lines within a single
  // paragraph.
  lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(lines, reference);
  QTextOption option;
  option.setWrapMode(noWrap ? QTextOption::NoWrap : QTextOption::WordWrap);
  layout.setTextOption(option);
  const double width = rect.width() / scale;
  double height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(0.0, width));
    // Lines are stacked one under another at the running height, which afterwards is the block's
    // total height for vertical alignment.
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout.endLayout();
  const double top = AlignedStart(vAlign, rect.height() / scale, height);
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    QString part = lines.mid(line.textStart(), line.textLength());
    // Trailing separators and spaces are dropped so the path holds only visible glyphs. Horizontal
    // alignment uses naturalTextWidth.
    while (!part.isEmpty() && (part.back() == QChar::LineSeparator || part.back().isSpace()))
      part.chop(1);
    const double left = AlignedStart(hAlign, width, line.naturalTextWidth());
    // addText places text on its baseline, so each line's ascent is added to its top.
    path.addText(QPointF(left, top + line.y() + line.ascent()), reference, part);
  }
  QTransform toRect;
  toRect.translate(rect.x(), rect.y());
  // With translate then scale, each point is scaled first and then moved, so the reference-size
  // path lands at rect's origin at em size.
  toRect.scale(scale, scale);
  return toRect.map(path);
}

bool DrawText(QPainter& graphics, const CFPI2TextStyle& style, const CFPI2RectF& rect) {
  const CFPI2TextFont resolved = ResolveTextFont(style);
  QFont font = MakeFont(resolved.family, style.bold);
  const QString text = ToQString(style.text);
  // The guards restore the painter's state and hints on every return path.
  const CGraphicsStateGuard state(graphics);
  const CTextRenderingHintGuard hint(graphics, true);
  bool drawn = true;
  if (style.outlineSize <= 0) {
    // A font needs a positive, finite size.
    if (resolved.size > 0 && std::isfinite(resolved.size)) {
      font.setPointSizeF(resolved.size);
      graphics.setFont(font);
      graphics.setPen(QColor::fromRgba(style.color));
      int flags = HorizontalFlag(style.hAlign) | VerticalFlag(style.vAlign);
      if (!style.noWrap) flags |= Qt::TextWordWrap;
      graphics.drawText(rect.ToQRectF(), flags, text);
    } else {
      // Only the plain branch reports failure. The outlined branch always returns true.
      drawn = false;
    }
  } else {
    const CSmoothingModeGuard smoothing(graphics, true);
    QPainterPath path = BuildTextPath(text, font, resolved.size, rect.ToQRectF(), style.hAlign,
                                      style.vAlign, style.noWrap);
    // Odd-even filling keeps the counters inside letters and any overlapping contours hollow.
    path.setFillRule(Qt::OddEvenFill);
    QPen pen(QColor::fromRgba(style.outlineColor), style.outlineSize);
    // Round joins keep sharp glyph corners from growing mitre spikes when the pen is wide.
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::FlatCap);
    // The fill covers the inner half of the outline.
    graphics.strokePath(path, pen);
    graphics.fillPath(path, QColor::fromRgba(style.color));
  }
  return drawn;
}

}  // namespace DAZ2
