#pragma once
// A small GDI-style drawing layer: rectangles, colours, pens, brushes, fonts and
// a device context that draws into an image of its own (a memory context) or
// onto any Qt paint device (an image, or a widget inside its paint event).
//
// The semantics are those the views were written against: rectangles exclude
// their right and bottom edges, lines exclude their end point, inverting is an
// exclusive-or with white, and nothing but text is anti-aliased. Qt stays
// behind this header. User-interface thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QImage;
class QPaintDevice;

namespace Platform {

// A colour as 0x00BBGGRR: red is the low byte.
using ColorRef = std::uint32_t;
constexpr ColorRef kInvalidColor = 0xFFFFFFFFu;

constexpr ColorRef Rgb(int r, int g, int b) {
  return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RedOf(ColorRef c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(ColorRef c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(ColorRef c) { return static_cast<int>((c >> 16) & 0xFF); }

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Right and bottom are exclusive: {0, 0, 2, 1} covers the pixels (0, 0) and (1, 0).
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  // True when the rectangle covers no pixel (also when it is inverted).
  bool IsEmpty() const { return right <= left || bottom <= top; }
  Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  // The common part; {0, 0, 0, 0} when the two do not overlap.
  Rect Intersect(const Rect& other) const;
  // True when they share at least one pixel (rectangles that only touch do not).
  bool Intersects(const Rect& other) const { return !Intersect(other).IsEmpty(); }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Dot: 3 pixels on, 3 off, restarting at each line's start; a dotted pen wider
// than 1 pixel draws solid. Null: draws nothing.
enum class PenStyle { Solid, Dot, Null };

struct Pen {
  PenStyle style = PenStyle::Solid;
  int width = 1;
  ColorRef color = 0;
  friend bool operator==(const Pen&, const Pen&) = default;
};

enum class BrushStyle { Solid, Null };

struct Brush {
  BrushStyle style = BrushStyle::Solid;
  ColorRef color = Rgb(255, 255, 255);
  friend bool operator==(const Brush&, const Brush&) = default;
};

// A font by face name and character height in pixels. The Windows faces the
// layouts and views name are mapped to installed fonts (see
// RegisterFontSubstitutions).
struct Font {
  std::string face;  // UTF-8
  int height = 0;    // character (em) height in pixels
  bool bold = false;
  bool fixedPitch = false;
  int width = 0;  // average character width in pixels; 0: the face's own

  // A font of `tenths` tenths of a point at the screen's vertical DPI, height
  // rounded to the nearest pixel (90 tenths = 12 pixels at 96 DPI).
  static Font FromPoints(int tenths, std::string face);
  friend bool operator==(const Font&, const Font&) = default;
};

enum class BkMode { Transparent, Opaque };

// DrawText placement within its rectangle; text is always one line.
namespace TextFormat {
constexpr unsigned kLeft = 0;
constexpr unsigned kCenter = 1u << 0;
constexpr unsigned kRight = 1u << 1;
constexpr unsigned kTop = 0;
constexpr unsigned kVCenter = 1u << 2;
constexpr unsigned kBottom = 1u << 3;
constexpr unsigned kEndEllipsis = 1u << 4;  // cut the text with an ellipsis when too wide
constexpr unsigned kCalcRect = 1u << 5;     // measure only: set the rectangle to the text's size
}  // namespace TextFormat

// "MS UI Gothic" -> Noto Sans CJK JP, "ＭＳ ゴシック" -> Noto Sans Mono CJK JP,
// "Arial" -> DejaVu Sans. Done once per process; every font creation calls it.
void RegisterFontSubstitutions();

// The screen's logical pixels per inch (96 when there is no screen).
int GetScreenDpiX();
int GetScreenDpiY();

// Fixed system colours (the classic light theme).
enum class SysColor { ButtonFace, ButtonHighlight, ButtonShadow, WindowText };
ColorRef GetSysColor(SysColor which);

// A picture read from a file (any format Qt reads), drawn with its alpha over
// what lies below; pixels whose alpha is 0 leave the target as it was.
class CPicture {
 public:
  CPicture();
  ~CPicture();
  CPicture(const CPicture&) = delete;
  CPicture& operator=(const CPicture&) = delete;

  // Replaces the picture; on failure the picture is empty and false is returned.
  bool Load(const std::string& path);
  void Destroy();
  bool IsNull() const;
  int GetWidth() const;
  int GetHeight() const;

 private:
  friend class CDeviceContext;
  std::unique_ptr<QImage> image_;
};

// A device context. Without a device ("no handle") every drawing call does
// nothing. State defaults are those of a fresh memory context: black 1-pixel
// solid pen, white solid brush, black text on an opaque white background, no
// clip.
class CDeviceContext {
 public:
  CDeviceContext();
  // Draws on `device`, which must outlive the context; painting starts with the
  // first drawing call (for a widget: call it from the paint event only).
  explicit CDeviceContext(QPaintDevice* device);
  ~CDeviceContext();
  CDeviceContext(const CDeviceContext&) = delete;
  CDeviceContext& operator=(const CDeviceContext&) = delete;

  bool HasHandle() const { return device_ != nullptr; }

  // Replaces the device by an owned 32-bit image of width x height (a side of
  // 0 becomes 1); its content is undefined. False when the image cannot be
  // allocated, leaving the context without a handle.
  bool CreateMemory(int width, int height);
  // Ends painting and drops the device (and the owned image). Drawing state stays.
  void DeleteDC();

  Size GetDeviceSize() const;
  // The image drawn into, or null when the device is not an image. Drawing
  // goes on into the same pixels: copy() it to keep a snapshot.
  const QImage* GetImage() const;

  // Each selection returns the object it replaces.
  Pen SelectObject(const Pen& pen);
  Brush SelectObject(const Brush& brush);
  Font SelectObject(const Font& font);
  const Pen& GetCurrentPen() const { return pen_; }
  const Brush& GetCurrentBrush() const { return brush_; }
  const Font& GetCurrentFont() const { return font_; }

  ColorRef SetTextColor(ColorRef color);
  ColorRef SetBkColor(ColorRef color);
  BkMode SetBkMode(BkMode mode);
  ColorRef GetTextColor() const { return textColor_; }
  ColorRef GetBkColor() const { return bkColor_; }
  BkMode GetBkMode() const { return bkMode_; }

  // Replaces the clip by the rectangle (device pixels); RemoveClip allows the
  // whole device again. GetClipBox is the clip within the device's bounds.
  void SelectClipRect(const Rect& rect);
  void RemoveClip();
  Rect GetClipBox() const;

  // Lines with the current pen from the current position; the end point is not
  // drawn and becomes the current position. Returns the previous position.
  Point MoveTo(int x, int y);
  void LineTo(int x, int y);

  void FillRect(const Rect& rect, ColorRef color);
  // A 1-pixel border just inside the rectangle.
  void FrameRect(const Rect& rect, ColorRef color);
  // Outline with the current pen along the rectangle's inner edge, inside
  // filled with the current brush; with the null pen the fill covers
  // [left, right - 1) x [top, bottom - 1).
  void Rectangle(const Rect& rect);
  // Exclusive-or of every pixel with white (0x00FFFFFF); inverting twice restores.
  void InvertRect(const Rect& rect);

  void SetPixel(int x, int y, ColorRef color);
  // SetPixel of colors[c * count + k] at (left + c, bottom - k) for c in
  // [0, columns) and k in [0, count): columns drawn upwards, clipped once and
  // written straight into an image device scan line by scan line, so that
  // each line is visited once per call, not once per column.
  void SetColumnsUpward(int left, int columns, int bottom, const ColorRef* colors, int count);
  // kInvalidColor outside the device or when the device is not an image.
  ColorRef GetPixel(int x, int y) const;

  // Copies width x height pixels of `source` at (sx, sy) to (x, y). Parts
  // outside the source image are not copied. False without a handle or when
  // the source is null or not an image.
  bool BitBlt(int x, int y, int width, int height, const CDeviceContext* source, int sx, int sy);

  // Draws the whole picture with its top-left at (x, y), blended by its alpha.
  void DrawPicture(int x, int y, const CPicture& picture);

  // UTF-8 text with its cell's top-left at (x, y); in opaque mode the cell
  // (GetTextExtent) is filled with the background colour first.
  void TextOut(int x, int y, std::string_view text);
  Size GetTextExtent(std::string_view text) const;
  // One line of text placed in `rect` and clipped to it (TextFormat flags);
  // with kCalcRect nothing is drawn and rect's right and bottom become
  // left + text width and top + text height. Returns the text height.
  int DrawText(std::string_view text, Rect* rect, unsigned format);

  // How many drawing calls were made on the context (lines, fills, copies,
  // texts, pixels), whether or not the clip left them anything to draw:
  // what a picture cost to draw.
  std::uint64_t GetDrawCallCount() const { return drawCalls_; }

 private:
  class Painter;
  Painter* BeginPaint();
  void FillPixels(const Rect& rect, ColorRef color);
  void DrawLinePixels(Point from, Point to);

  QPaintDevice* device_ = nullptr;
  std::unique_ptr<QImage> ownedImage_;
  std::unique_ptr<Painter> painter_;

  Pen pen_;
  Brush brush_;
  Font font_;
  ColorRef textColor_ = Rgb(0, 0, 0);
  ColorRef bkColor_ = Rgb(255, 255, 255);
  BkMode bkMode_ = BkMode::Opaque;
  bool clipped_ = false;
  Rect clip_;
  Point position_;
  std::uint64_t drawCalls_ = 0;
};

// Test hook: the next `count` CreateMemory calls fail as if memory ran out.
void SimulateMemoryDCFailures(int count);

}  // namespace Platform
