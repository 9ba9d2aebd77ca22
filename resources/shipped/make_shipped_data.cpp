// Writes the files that ship beside the executable:
//   vad_make_shipped_data <output folder> <DAZ2.ini source> <String.jpn source>
// The two texts are kept as UTF-8 sources and written in CP932 with CR LF
// line ends, as the program reads them; a character CP932 cannot hold fails
// the build. The player bar's transport buttons are drawn as PNG files under
// resource/player/, one per button and look, at twice the size the layout
// gives them so that they stay sharp at 192 dpi.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text.h"

namespace {

constexpr int kSide = 80;  // pixels; the layout shows a button 40 units square

struct Look {
  const char* name;
  QColor face;
  QColor border;
  QColor glyph;
  double glyphShift;  // pushed glyphs sink by a pixel or two
};

// Flat faces that read on the bar's light background: a pale face with a
// grey rim, a blue rim under the pointer, a deeper blue while pushed (and
// while "Play" shows that playback runs), washed out when disabled.
const Look kLooks[] = {
    {"normal", QColor(0xF6, 0xF8, 0xFA), QColor(0xA9, 0xB4, 0xBF), QColor(0x2B, 0x36, 0x42), 0},
    {"hover", QColor(0xE4, 0xEF, 0xFB), QColor(0x4A, 0x86, 0xC8), QColor(0x17, 0x4F, 0x8F), 0},
    {"pushed", QColor(0xC6, 0xDC, 0xF3), QColor(0x2F, 0x66, 0xA3), QColor(0x0F, 0x3F, 0x75), 2},
    {"disabled", QColor(0xF3, 0xF3, 0xF3), QColor(0xD2, 0xD2, 0xD2), QColor(0xB4, 0xB4, 0xB4), 0},
};

using Glyph = std::function<void(QPainter&, const QColor&)>;

void FillPolygon(QPainter& painter, const QColor& colour, std::initializer_list<QPointF> points) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawPolygon(QPolygonF(points));
}

void FillBar(QPainter& painter, const QColor& colour, double left, double right) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawRoundedRect(QRectF(left, 25, right - left, 30), 1.5, 1.5);
}

void DrawRepeat(QPainter& painter, const QColor& colour) {
  // Two bent arrows chasing each other round a loop.
  painter.setPen(QPen(colour, 5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  QPainterPath upper(QPointF(25, 46));
  upper.lineTo(25, 37);
  upper.quadTo(25, 30, 32, 30);
  upper.lineTo(50, 30);
  QPainterPath lower(QPointF(55, 34));
  lower.lineTo(55, 43);
  lower.quadTo(55, 50, 48, 50);
  lower.lineTo(30, 50);
  painter.drawPath(upper);
  painter.drawPath(lower);
  FillPolygon(painter, colour, {{49, 22.5}, {49, 37.5}, {59, 30}});
  FillPolygon(painter, colour, {{31, 42.5}, {31, 57.5}, {21, 50}});
}

struct Button {
  const char* name;
  Glyph glyph;
};

const std::vector<Button>& Buttons() {
  static const std::vector<Button> buttons = {
      {"top",
       [](QPainter& p, const QColor& c) {
         FillBar(p, c, 24, 30);
         FillPolygon(p, c, {{56, 25}, {56, 55}, {31, 40}});
       }},
      {"play", [](QPainter& p, const QColor& c) { FillPolygon(p, c, {{30, 23}, {30, 57}, {59, 40}}); }},
      {"stop",
       [](QPainter& p, const QColor& c) {
         p.setPen(Qt::NoPen);
         p.setBrush(c);
         p.drawRoundedRect(QRectF(27, 27, 26, 26), 2, 2);
       }},
      {"end",
       [](QPainter& p, const QColor& c) {
         FillPolygon(p, c, {{24, 25}, {24, 55}, {49, 40}});
         FillBar(p, c, 50, 56);
       }},
      {"repeat", DrawRepeat},
  };
  return buttons;
}

QImage DrawButton(const Button& button, const Look& look) {
  QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(look.border, 2));
  painter.setBrush(look.face);
  painter.drawRoundedRect(QRectF(2, 2, kSide - 4, kSide - 4), 12, 12);
  painter.translate(look.glyphShift / 2, look.glyphShift);
  button.glyph(painter, look.glyph);
  painter.end();
  return image;
}

bool ReadText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  text = bytes.str();
  return true;
}

// UTF-8 with any line ends to CP932 with CR LF.
bool WriteCp932(const std::string& source, const std::string& target) {
  std::string utf8;
  if (!ReadText(source, utf8)) {
    std::fprintf(stderr, "cannot read %s\n", source.c_str());
    return false;
  }
  std::string lines;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r') continue;
    if (utf8[i] == '\n') lines += '\r';
    lines += utf8[i];
  }
  bool exact = true;
  const std::string cp932 = Platform::Utf8ToCp932(lines, &exact);
  if (!exact) {
    std::fprintf(stderr, "%s holds a character CP932 cannot write\n", source.c_str());
    return false;
  }
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << cp932;
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", target.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <output folder> <DAZ2.ini source> <String.jpn source>\n", argv[0]);
    return 2;
  }
  const QString output = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(output + QStringLiteral("/resource/player"))) return 1;
  if (!WriteCp932(argv[2], (output + QStringLiteral("/DAZ2.ini")).toStdString())) return 1;
  if (!WriteCp932(argv[3], (output + QStringLiteral("/String.jpn")).toStdString())) return 1;
  for (const Button& button : Buttons()) {
    for (const Look& look : kLooks) {
      const QString file = QStringLiteral("%1/resource/player/%2_%3.png")
                               .arg(output, QString::fromLatin1(button.name), QString::fromLatin1(look.name));
      if (!DrawButton(button, look).save(file, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
      }
    }
  }
  return 0;
}
