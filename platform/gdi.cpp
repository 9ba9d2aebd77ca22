/*
 * Implements the GDI-style drawing layer on Qt. Helper functions convert the header's colours,
 * rectangles, strings and fonts to Qt types. CDeviceContext keeps all drawing state itself (pen,
 * brush, font, colours, clip and current position) and turns most calls into integer rectangle
 * fills through one Painter, which is created on the first drawing call and kept until DeleteDC.
 * Lines are walked pixel by pixel with Bresenham and merged into rectangles, so Qt never
 * anti-aliases them. Memory contexts own a QImage that SetPixel and SetColumnsUpward write to
 * directly, and an atomic counter lets tests make CreateMemory fail.
 */
#include "platform/gdi.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace Platform {

namespace {

// How many of the next CreateMemory calls must fail. SimulateMemoryDCFailures sets it, and
// CreateMemory takes one from it atomically per call.
std::atomic<int> g_failMemoryDCs{0};

// ColorRef keeps red in the low byte while QRgb is 0xAARRGGBB, so the channels are moved one by
// one instead of reinterpreting the bits.
QColor ToQColor(ColorRef c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

// Alpha is dropped and Rgb masks to 24 bits, so the result always has a zero top byte and never
// equals kInvalidColor.
ColorRef FromQRgb(QRgb rgb) { return Rgb(qRed(rgb), qGreen(rgb), qBlue(rgb)); }

// QRect takes a width and height, so the exclusive edges map exactly: {2, 3, 5, 7} becomes
// QRect(2, 3, 3, 4).
QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

QString ToQString(std::string_view utf8) {
  // The explicit length lets views that are not NUL-terminated convert correctly.
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Used when a font's height is 0 or negative, and for the default font of a new context.
constexpr int kDefaultFontHeight = 12;
// Dotted lines use a period of 6 pixels, and pixel i along a line is on when i % 6 < 3.
constexpr int kDotOn = 3;
constexpr int kDotPeriod = 6;

// Builds a new QFont on each call, registering the substitutions first so that Windows face names
// resolve to installed fonts.
QFont ToQFont(const Font& font) {
  RegisterFontSubstitutions();
  QFont q(QString::fromStdString(font.face));
  q.setPixelSize(font.height > 0 ? font.height : kDefaultFontHeight);
  q.setBold(font.bold);
  if (font.fixedPitch) {
    q.setStyleHint(QFont::Monospace);
    q.setFixedPitch(true);
  }
  if (font.width > 0) {
    // Narrowed or widened so that the average character is `width` pixels.
    const int natural = QFontMetrics(q).averageCharWidth();
    // Stretch is a percentage. For example, a face averaging 8 pixels that is asked for width 6
    // gets 6 * 100 / 8 = 75, clamped to the range Qt accepts.
    if (natural > 0) q.setStretch(std::clamp(font.width * 100 / natural, 1, 4000));
  }
  return q;
}

QScreen* PrimaryScreen() {
  // Without a QGuiApplication there is no screen to ask, so the DPI functions fall back to 96.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  return QGuiApplication::primaryScreen();
}

// Calls visit(x, y) for the pixels of a line from `from` up to but excluding
// `to`, one per step along the major axis (integer Bresenham).
template <typename Visit>
void ForEachLinePixel(Point from, Point to, Visit visit) {
  const int dx = std::abs(to.x - from.x);
  const int dy = std::abs(to.y - from.y);
  const int sx = to.x >= from.x ? 1 : -1;
  const int sy = to.y >= from.y ? 1 : -1;
  const bool steep = dy > dx;
  const int major = steep ? dy : dx;
  const int minor = steep ? dx : dy;
  int x = from.x;
  int y = from.y;
  // The error term starts at 2*minor - major. A minor step is taken when it is positive
  // (subtracting 2*major), and each major step adds 2*minor. For (0,0) to (4,2) this visits (0,0),
  // (1,0), (2,1), (3,1).
  int error = 2 * minor - major;
  // Running major steps excludes `to`, so a zero-length line visits no pixel.
  for (int i = 0; i < major; ++i) {
    visit(x, y);
    if (error > 0) {
      (steep ? x : y) += steep ? sx : sy;
      error -= 2 * major;
    }
    error += 2 * minor;
    (steep ? y : x) += steep ? sy : sx;
  }
}

}  // namespace

Rect Rect::Intersect(const Rect& other) const {
  Rect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
         std::min(bottom, other.bottom)};
  // Any empty overlap collapses to the all-zero rectangle, so callers can compare or reuse it
  // uniformly.
  if (r.IsEmpty()) return {};
  return r;
}

Font Font::FromPoints(int tenths, std::string face) {
  // Rounded half away from zero, like the integer scaling of the original API.
  const std::int64_t scaled = static_cast<std::int64_t>(tenths) * GetScreenDpiY();
  // Division truncates toward zero, so ±360 rounds half away from zero. For example, 90 tenths at
  // 96 DPI gives 8640 + 360 = 9000, and 9000 / 720 = 12; -90 gives -12.
  const std::int64_t height = (scaled >= 0 ? scaled + 360 : scaled - 360) / 720;
  // Neither bold nor fixed pitch, and width is left at 0 (the face's own).
  return Font{std::move(face), static_cast<int>(height), false, false};
}

void RegisterFontSubstitutions() {
  static std::once_flag once;
  // call_once registers the substitutions exactly once, even though ToQFont calls this for every
  // font.
  std::call_once(once, [] {
    QFont::insertSubstitution(QStringLiteral("MS UI Gothic"), QStringLiteral("Noto Sans CJK JP"));
    QFont::insertSubstitution(QString::fromUtf8("ＭＳ ゴシック"), QStringLiteral("Noto Sans Mono CJK JP"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("DejaVu Sans"));
  });
}

int GetScreenDpiX() {
  QScreen* screen = PrimaryScreen();
  // Rounded logical DPI of the primary screen.
  return screen != nullptr ? qRound(screen->logicalDotsPerInchX()) : 96;
}

int GetScreenDpiY() {
  QScreen* screen = PrimaryScreen();
  return screen != nullptr ? qRound(screen->logicalDotsPerInchY()) : 96;
}

ColorRef GetSysColor(SysColor which) {
  switch (which) {
    case SysColor::ButtonFace:
      return Rgb(240, 240, 240);
    case SysColor::ButtonHighlight:
      return Rgb(255, 255, 255);
    case SysColor::ButtonShadow:
      return Rgb(160, 160, 160);
    case SysColor::WindowText:
      return Rgb(0, 0, 0);
  }
  // Reached only for values outside the four enumerators.
  return Rgb(0, 0, 0);
}

// A count of zero or less makes no call fail, because CreateMemory fails only on a positive count.
void SimulateMemoryDCFailures(int count) { g_failMemoryDCs.store(count); }

// ---- CPicture ----

CPicture::CPicture() = default;
CPicture::~CPicture() = default;

bool CPicture::Load(const std::string& path) {
  // Cleared first so that a failed load leaves the picture empty.
  Destroy();
  QImage loaded;
  if (!loaded.load(QString::fromStdString(path)) || loaded.isNull()) return false;
  // Converted once at load to a 32-bit format, keeping alpha (premultiplied) only when the file
  // has it.
  image_ = std::make_unique<QImage>(loaded.convertToFormat(
      loaded.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32));
  return !image_->isNull();
}

void CPicture::Destroy() { image_.reset(); }
// Covers both never loaded and a null QImage.
bool CPicture::IsNull() const { return image_ == nullptr || image_->isNull(); }
int CPicture::GetWidth() const { return IsNull() ? 0 : image_->width(); }
int CPicture::GetHeight() const { return IsNull() ? 0 : image_->height(); }

// ---- CDeviceContext ----

// The QPainter of a context and the state it was last given, so that each call
// changes only what differs.
class CDeviceContext::Painter {
 public:
  // The QPainter begins on the device at construction; IsActive reports whether that succeeded.
  explicit Painter(QPaintDevice* device) : painter_(device) {}
  bool IsActive() const { return painter_.isActive(); }

  // Applies the mode and clip only when they differ from the cached values, then returns the
  // painter. The clip rectangle is compared only while clipping is on.
  QPainter& Use(QPainter::CompositionMode mode, bool clipped, const Rect& clip) {
    if (mode != mode_) {
      painter_.setCompositionMode(mode);
      mode_ = mode;
    }
    if (clipped != clipped_ || (clipped && clip != clip_)) {
      if (clipped) {
        painter_.setClipRect(ToQRect(clip));
      } else {
        painter_.setClipping(false);
      }
      clipped_ = clipped;
      clip_ = clip;
    }
    return painter_;
  }

 private:
  QPainter painter_;
  // The cache starts at QPainter's own defaults (SourceOver, no clip), so the first Use changes
  // only what callers asked for.
  QPainter::CompositionMode mode_ = QPainter::CompositionMode_SourceOver;
  bool clipped_ = false;
  Rect clip_;
};

// No device yet, so there is no handle; the font defaults to the substituted UI face.
CDeviceContext::CDeviceContext() : font_{"MS UI Gothic", kDefaultFontHeight} {}

// The device is borrowed, not owned, and DeleteDC only forgets it.
CDeviceContext::CDeviceContext(QPaintDevice* device) : CDeviceContext() { device_ = device; }

CDeviceContext::~CDeviceContext() { DeleteDC(); }

bool CDeviceContext::CreateMemory(int width, int height) {
  // Called first so that any failure below leaves the context without a handle.
  DeleteDC();
  if (width < 0 || height < 0) return false;
  int failures = g_failMemoryDCs.load();
  // compare_exchange_weak reloads `failures` when it loses a race, so each concurrent caller takes
  // one token. A count of 2 makes two calls fail and the third succeed.
  while (failures > 0 && !g_failMemoryDCs.compare_exchange_weak(failures, failures - 1)) {
  }
  if (failures > 0) return false;
  // Sides of 0 become 1 so that the QImage is not null; negative sides were already rejected.
  auto image = std::make_unique<QImage>(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
  if (image->isNull()) return false;
  ownedImage_ = std::move(image);
  device_ = ownedImage_.get();
  return true;
}

void CDeviceContext::DeleteDC() {
  // The painter is reset before the image is freed, so it ends on a live device.
  painter_.reset();
  device_ = nullptr;
  ownedImage_.reset();
}

Size CDeviceContext::GetDeviceSize() const {
  if (device_ == nullptr) return {};
  return {device_->width(), device_->height()};
}

const QImage* CDeviceContext::GetImage() const {
  // The device type is checked so that only real images are cast.
  if (device_ == nullptr || device_->devType() != QInternal::Image) return nullptr;
  return static_cast<const QImage*>(device_);
}

CDeviceContext::Painter* CDeviceContext::BeginPaint() {
  // Nothing to paint without a device or when the clip leaves no pixel.
  if (device_ == nullptr || (clipped_ && clip_.IsEmpty())) return nullptr;
  // Created once and kept. If QPainter could not begin, every later call returns null until
  // DeleteDC drops the painter.
  if (painter_ == nullptr) painter_ = std::make_unique<Painter>(device_);
  return painter_->IsActive() ? painter_.get() : nullptr;
}

// Each selection swaps in the new object and returns the old one.
Pen CDeviceContext::SelectObject(const Pen& pen) { return std::exchange(pen_, pen); }
Brush CDeviceContext::SelectObject(const Brush& brush) { return std::exchange(brush_, brush); }
Font CDeviceContext::SelectObject(const Font& font) { return std::exchange(font_, font); }

ColorRef CDeviceContext::SetTextColor(ColorRef color) { return std::exchange(textColor_, color); }
ColorRef CDeviceContext::SetBkColor(ColorRef color) { return std::exchange(bkColor_, color); }
BkMode CDeviceContext::SetBkMode(BkMode mode) { return std::exchange(bkMode_, mode); }

void CDeviceContext::SelectClipRect(const Rect& rect) {
  // The clip is not limited to the device here; GetClipBox does that. An empty clip makes
  // BeginPaint refuse to draw.
  clipped_ = true;
  // An inverted rectangle clips everything away.
  clip_ = rect.IsEmpty() ? Rect{} : rect;
}

// Only the flag is cleared; clip_ keeps its old value but is ignored.
void CDeviceContext::RemoveClip() { clipped_ = false; }

Rect CDeviceContext::GetClipBox() const {
  const Size size = GetDeviceSize();
  const Rect bounds{0, 0, size.cx, size.cy};
  // For a 100x50 device and a clip of {-10, 10, 40, 80}, the result is {0, 10, 40, 50}.
  return clipped_ ? clip_.Intersect(bounds) : bounds;
}

// Only moves the position; it is not counted as a draw call.
Point CDeviceContext::MoveTo(int x, int y) { return std::exchange(position_, Point{x, y}); }

void CDeviceContext::LineTo(int x, int y) {
  ++drawCalls_;
  // The position advances even when the null pen draws nothing.
  const Point from = std::exchange(position_, Point{x, y});
  if (pen_.style != PenStyle::Null) DrawLinePixels(from, {x, y});
}

// Not counted, so each public call increments drawCalls_ once however many fills it makes.
void CDeviceContext::FillPixels(const Rect& rect, ColorRef color) {
  if (rect.IsEmpty()) return;
  if (Painter* p = BeginPaint()) {
    p->Use(QPainter::CompositionMode_SourceOver, clipped_, clip_).fillRect(ToQRect(rect), ToQColor(color));
  }
}

void CDeviceContext::DrawLinePixels(Point from, Point to) {
  // Equal end points draw nothing, since the end point is excluded.
  if (from == to) return;
  const int width = std::max(pen_.width, 1);
  // A line wholly outside the clip costs nothing: a repaint of one column
  // passes over the lines of all the others.
  if (clipped_ && !clip_.Intersects({std::min(from.x, to.x) - width, std::min(from.y, to.y) - width,
                                     std::max(from.x, to.x) + width + 1, std::max(from.y, to.y) + width + 1}))
    return;
  // Dots apply only to 1-pixel pens. In opaque mode the off dots are filled with the background
  // colour.
  const bool dotted = pen_.style == PenStyle::Dot && width == 1;
  const bool fillGaps = dotted && bkMode_ == BkMode::Opaque;
  // Decides whether the pen width extends horizontally (steep) or vertically (shallow).
  const bool steep = std::abs(to.y - from.y) > std::abs(to.x - from.x);
  // For width 3, half is 1, so a pixel on row y covers rows y-1 to y+1; for width 2 it covers y-1
  // and y.
  const int half = width / 2;
  // A pixel widened across the line by the pen's width.
  auto widen = [&](Rect r) {
    if (steep) {
      r.left -= half;
      r.right = r.left + width;
    } else {
      r.top -= half;
      r.bottom = r.top + width;
    }
    return r;
  };
  // The last pixel is one step back from `to`. For example, (2,5) to (6,5) fills {2, 5, 6, 6}.
  if (!dotted && (from.x == to.x || from.y == to.y)) {
    // Straight solid lines are one rectangle.
    const Point last{to.x == from.x ? to.x : to.x - (to.x > from.x ? 1 : -1),
                     to.y == from.y ? to.y : to.y - (to.y > from.y ? 1 : -1)};
    FillPixels(widen({std::min(from.x, last.x), std::min(from.y, last.y), std::max(from.x, last.x) + 1,
                      std::max(from.y, last.y) + 1}),
               pen_.color);
    return;
  }
  // Consecutive pixels that share a row (shallow) or column (steep) and a dot
  // state become one rectangle.
  Rect run;
  bool runOn = true;
  bool haveRun = false;
  int index = 0;
  auto flush = [&] {
    // Off runs are drawn only when gaps are filled, and then in the background colour.
    if (haveRun && (runOn || fillGaps)) FillPixels(widen(run), runOn ? pen_.color : bkColor_);
  };
  ForEachLinePixel(from, to, [&](int x, int y) {
    // The index counts from this line's start, so the dot pattern restarts on every line.
    const bool on = !dotted || index % kDotPeriod < kDotOn;
    ++index;
    // For (0,0) to (4,2) this yields two runs: {0, 0, 2, 1} and {2, 1, 4, 2}.
    const bool continues = haveRun && on == runOn && (steep ? x == run.left : y == run.top);
    if (continues) {
      run = {std::min(run.left, x), std::min(run.top, y), std::max(run.right, x + 1), std::max(run.bottom, y + 1)};
      return;
    }
    flush();
    run = {x, y, x + 1, y + 1};
    runOn = on;
    haveRun = true;
  });
  // Draws the run still open after the last pixel.
  flush();
}

void CDeviceContext::FillRect(const Rect& rect, ColorRef color) {
  ++drawCalls_;
  FillPixels(rect, color);
}

void CDeviceContext::FrameRect(const Rect& rect, ColorRef color) {
  ++drawCalls_;
  if (rect.IsEmpty()) return;
  // The top and bottom strips own the corners. For a rectangle 1 or 2 pixels high, the side strips
  // are empty and FillPixels skips them.
  FillPixels({rect.left, rect.top, rect.right, rect.top + 1}, color);
  FillPixels({rect.left, rect.bottom - 1, rect.right, rect.bottom}, color);
  FillPixels({rect.left, rect.top + 1, rect.left + 1, rect.bottom - 1}, color);
  FillPixels({rect.right - 1, rect.top + 1, rect.right, rect.bottom - 1}, color);
}

void CDeviceContext::Rectangle(const Rect& rect) {
  ++drawCalls_;
  if (rect.IsEmpty()) return;
  const bool outlined = pen_.style != PenStyle::Null;
  if (brush_.style != BrushStyle::Null) {
    // With an outline, the fill shrinks by one on every side. For example, {0, 0, 5, 4} is filled
    // as {1, 1, 4, 3}.
    const Rect inside = outlined ? Rect{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1}
                                 : Rect{rect.left, rect.top, rect.right - 1, rect.bottom - 1};
    FillPixels(inside, brush_.color);
  }
  if (!outlined) return;
  const Point saved = position_;
  const int r = rect.right - 1;
  const int b = rect.bottom - 1;
  // A 1-pixel-wide or 1-pixel-high rectangle is filled whole with the pen colour.
  if (r == rect.left || b == rect.top) {
    // One pixel wide or high: the outline is a single line.
    FillPixels(rect, pen_.color);
  } else {
    // Each side excludes its end point, so going round the rectangle draws each corner once.
    DrawLinePixels({rect.left, rect.top}, {r, rect.top});
    DrawLinePixels({r, rect.top}, {r, b});
    DrawLinePixels({r, b}, {rect.left, b});
    DrawLinePixels({rect.left, b}, {rect.left, rect.top});
  }
  position_ = saved;
}

void CDeviceContext::InvertRect(const Rect& rect) {
  ++drawCalls_;
  if (rect.IsEmpty()) return;
  if (Painter* p = BeginPaint()) {
    // The raster operation leaves the alpha byte alone.
    p->Use(QPainter::RasterOp_SourceXorDestination, clipped_, clip_)
        .fillRect(ToQRect(rect), QColor(255, 255, 255));
  }
}

void CDeviceContext::SetPixel(int x, int y, ColorRef color) {
  ++drawCalls_;
  const Rect box = GetClipBox();
  // The clip box lies within the device, so the direct write below never leaves the image.
  if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return;
  // Only an owned image is written directly; other devices go through the painter.
  if (ownedImage_ != nullptr) {
    // Straight into the pixels the painter draws into (it does not buffer).
    // The const access never detaches, so painter and image stay one buffer.
    auto* line = reinterpret_cast<QRgb*>(const_cast<uchar*>(ownedImage_->constScanLine(y)));
    line[x] = qRgb(RedOf(color), GreenOf(color), BlueOf(color));
    return;
  }
  FillPixels({x, y, x + 1, y + 1}, color);
}

void CDeviceContext::SetColumnsUpward(int left, int columns, int bottom, const ColorRef* colors, int count) {
  ++drawCalls_;
  const Rect box = GetClipBox();
  const int firstColumn = std::max(0, box.left - left);
  // Columns outside the clip box are dropped before any pixel is touched.
  const int lastColumn = std::min(columns - 1, box.right - 1 - left);
  // The k that land inside the clip's rows.
  const int first = std::max(0, bottom - (box.bottom - 1));
  const int last = std::min(count - 1, bottom - box.top);
  if (firstColumn > lastColumn || first > last) return;
  if (ownedImage_ == nullptr) {
    for (int c = firstColumn; c <= lastColumn; ++c) {
      for (int k = first; k <= last; ++k) {
        // colors must hold columns * count entries, laid out one column after another.
        FillPixels({left + c, bottom - k, left + c + 1, bottom - k + 1}, colors[c * count + k]);
      }
    }
    return;
  }
  // As SetPixel: the const access never detaches the painter's buffer.
  auto* bits = const_cast<uchar*>(ownedImage_->constBits());
  const qsizetype stride = ownedImage_->bytesPerLine();
  for (int k = first; k <= last; ++k) {
    auto* line = reinterpret_cast<QRgb*>(bits + static_cast<qsizetype>(bottom - k) * stride) + left;
    for (int c = firstColumn; c <= lastColumn; ++c) {
      const ColorRef color = colors[c * count + k];
      line[c] = qRgb(RedOf(color), GreenOf(color), BlueOf(color));
    }
  }
}

ColorRef CDeviceContext::GetPixel(int x, int y) const {
  const QImage* image = GetImage();
  // valid() rejects coordinates outside the image.
  if (image == nullptr || !image->valid(x, y)) return kInvalidColor;
  return FromQRgb(image->pixel(x, y));
}

bool CDeviceContext::BitBlt(int x, int y, int width, int height, const CDeviceContext* source, int sx,
                            int sy) {
  ++drawCalls_;
  if (device_ == nullptr || source == nullptr) return false;
  const QImage* sourceImage = source->GetImage();
  if (sourceImage == nullptr) return false;
  // A non-positive size succeeds without copying anything.
  if (width <= 0 || height <= 0) return true;
  // Only what lies inside the source image is copied.
  const Rect wanted{sx, sy, sx + width, sy + height};
  const Rect available = wanted.Intersect({0, 0, sourceImage->width(), sourceImage->height()});
  if (available.IsEmpty()) return true;
  // For sx = -5, width 20 and x = 10, available starts at source column 0 and target starts at x =
  // 15.
  const Rect target = available.Offset(x - sx, y - sy);
  Painter* p = BeginPaint();
  if (p == nullptr) return false;
  // Source mode copies the pixels as they are, without blending.
  QPainter& painter = p->Use(QPainter::CompositionMode_Source, clipped_, clip_);
  if (source == this) {
    // Overlapping copies within one image read from a copy of the source part.
    painter.drawImage(ToQRect(target), sourceImage->copy(ToQRect(available)));
  } else {
    painter.drawImage(ToQRect(target), *sourceImage, ToQRect(available));
  }
  return true;
}

void CDeviceContext::DrawPicture(int x, int y, const CPicture& picture) {
  ++drawCalls_;
  if (picture.IsNull()) return;
  if (Painter* p = BeginPaint()) {
    // SourceOver blends the picture by its alpha.
    p->Use(QPainter::CompositionMode_SourceOver, clipped_, clip_).drawImage(QPoint(x, y), *picture.image_);
  }
}

Size CDeviceContext::GetTextExtent(std::string_view text) const {
  const QFont font = ToQFont(font_);
  // Measured at the device's resolution when there is a device.
  const QFontMetrics metrics = device_ != nullptr ? QFontMetrics(font, device_) : QFontMetrics(font);
  return {metrics.horizontalAdvance(ToQString(text)), metrics.height()};
}

void CDeviceContext::TextOut(int x, int y, std::string_view text) {
  ++drawCalls_;
  Painter* p = BeginPaint();
  if (p == nullptr) return;
  const Size extent = GetTextExtent(text);
  // Filled before the painter's text state is set. FillPixels applies its own composition mode.
  if (bkMode_ == BkMode::Opaque) FillPixels({x, y, x + extent.cx, y + extent.cy}, bkColor_);
  QPainter& painter = p->Use(QPainter::CompositionMode_SourceOver, clipped_, clip_);
  const QFont font = ToQFont(font_);
  painter.setFont(font);
  painter.setPen(ToQColor(textColor_));
  // drawText takes the baseline, so the ascent moves the cell's top to y.
  painter.drawText(QPoint(x, y + QFontMetrics(font, device_).ascent()), ToQString(text));
}

int CDeviceContext::DrawText(std::string_view text, Rect* rect, unsigned format) {
  ++drawCalls_;
  if (rect == nullptr) return 0;
  const QFont font = ToQFont(font_);
  const QFontMetrics metrics = device_ != nullptr ? QFontMetrics(font, device_) : QFontMetrics(font);
  QString shown = ToQString(text);
  // Measures only and returns without painting, though the call is still counted.
  if (format & TextFormat::kCalcRect) {
    rect->right = rect->left + metrics.horizontalAdvance(shown);
    rect->bottom = rect->top + metrics.height();
    return metrics.height();
  }
  // Elided to the rectangle's width only when asked.
  if (format & TextFormat::kEndEllipsis) shown = metrics.elidedText(shown, Qt::ElideRight, rect->Width());
  const int width = metrics.horizontalAdvance(shown);
  const int height = metrics.height();
  int x = rect->left;
  if (format & TextFormat::kCenter) {
    // For a rectangle from 10 to 110 and a text width of 40, x = (120 - 40) / 2 = 40, which leaves
    // 30 pixels on each side.
    x = (rect->left + rect->right - width) / 2;
  } else if (format & TextFormat::kRight) {
    x = rect->right - width;
  }
  int y = rect->top;
  if (format & TextFormat::kVCenter) {
    y = (rect->top + rect->bottom - height) / 2;
  } else if (format & TextFormat::kBottom) {
    y = rect->bottom - height;
  }
  Painter* p = BeginPaint();
  if (p == nullptr) return height;
  // Everything is clipped to the rectangle as well as to the context's clip.
  const Rect limit = clipped_ ? clip_.Intersect(*rect) : *rect;
  if (limit.IsEmpty()) return height;
  QPainter& painter = p->Use(QPainter::CompositionMode_SourceOver, true, limit);
  if (bkMode_ == BkMode::Opaque) painter.fillRect(QRect(x, y, width, height), ToQColor(bkColor_));
  painter.setFont(font);
  painter.setPen(ToQColor(textColor_));
  painter.drawText(QPoint(x, y + metrics.ascent()), shown);
  return height;
}

}  // namespace Platform
