/*
 * Builds the progress dialog's two built-in layout texts, turns the elapsed and estimated
 * remaining seconds into the time text, makes the layouts' object kinds, and sizes and places the
 * dialog window. GetProgressLayout feeds BuildProgressLayout, which joins CommonLayoutLines with
 * an escaped Cancel caption. FormatProgressTime checks a translated format with
 * HasSameConversions, which relies on ListConversions, and then fills it in FillProgressFormat
 * without printf.
 */
#include "daz2/progress_dialog.h"

#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>

#include "daz2/fpi2_brush.h"
#include "daz2/fpi2_button.h"
#include "daz2/fpi2_drawing_kinds.h"
#include "daz2/fpi2_progress_bar.h"
#include "daz2/fpi2_viewer_base.h"
#include "foundation/string_table.h"

namespace Dialog {
namespace {

// The lines both layouts share, up to the text over the bar; barRight is the
// right edge token of the bar and the text.
std::string CommonLayoutLines(const std::string& barRight) {
  // For "R80" this gives "Position=L0,T0,R80,B0": the bar and its text stop where the Cancel
  // button's Position begins. With "R0" they reach the right edge.
  const std::string position = "Position=L0,T0," + barRight + ",B0";
  // Later sections lie on top, so the full-size Brush is the background and the Text is drawn over
  // the bar, sharing its rectangle.
  const std::vector<std::string> lines = {"[Viewer]",
                                          "Dpi=96.0",
                                          "[Brush]",
                                          "Position=L0,T0,R0,B0",
                                          "Color=DefaultFaceColor",
                                          "[ProgressBar]",
                                          position,
                                          "Name=ProgressBar",
                                          "[Text]",
                                          position,
                                          "Name=ProgressText",
                                          "Color=0xffffffff",
                                          "Align=C,C"};
  std::string text;
  // Every line ends in CR LF, so the Button section appended by BuildProgressLayout starts on a
  // new line.
  for (const std::string& line : lines) (text += line) += "\r\n";
  return text;
}

// Text as the value of a "Text" key, which the layout unescapes: one line,
// with backslashes and double quotes kept.
std::string ToLayoutTextValue(const std::string& utf8) {
  std::string value;
  // Escaping works on the CP932 bytes because the layout text is in that encoding.
  const std::string cp932 = Platform::Utf8ToCp932(utf8);
  for (size_t i = 0; i < cp932.size();) {
    const size_t length = WideUse::Cp932CharLength(cp932, i);
    const char c = cp932[i];
    // Only single-byte characters are tested, so a trail byte is never taken for a line break or
    // escape. For example, "a\nb" becomes "ab".
    if (length == 1 && (c == '\r' || c == '\n')) {
      ++i;
      continue;
    }
    // The second byte of a double-byte character may be a backslash: the
    // character is copied whole, as the layout's unescaping reads it.
    if (length == 1 && (c == '\\' || c == '"')) value += '\\';
    value.append(cp932, i, length);
    i += length;
  }
  return value;
}

// The conversion specifications of a printf format, in order; false for a
// "%" that ends the text.
bool ListConversions(const std::string& format, std::vector<std::string>& conversions) {
  // A specification runs from "%" to the first of these letters, so flags, width, precision and
  // length belong to it.
  static constexpr std::string_view kConversionLetters = "diouxXeEfFgGaAcspnm";
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < format.size() && kConversionLetters.find(format[end]) == std::string_view::npos)
      ++end;
    if (end == format.size()) return false;
    // For example, "%02d:%5.1f" yields "%02d" and "%5.1f".
    conversions.push_back(format.substr(i, end - i + 1));
    i = end;
  }
  return true;
}

// Only 0 to 9 get a leading zero: 7 gives "07", while 123 and -3 stay as they are.
void AppendTwoDigits(std::string& text, long long value) {
  if (value >= 0 && value < 10) text += '0';
  text += std::to_string(value);
}

}  // namespace

// The Text key comes last and has no line break after it.
std::string BuildProgressLayout(bool cancelAllowed, const std::string& cancelCaption) {
  if (!cancelAllowed) return CommonLayoutLines("R0");
  return CommonLayoutLines("R80") +
         "[Button]\r\n"
         "Position=R80,T0,R0,B0\r\n"
         "Name=Cancel\r\n"
         "Option=Edge\r\n"
         "Text=" +
         ToLayoutTextValue(cancelCaption);
}

std::string GetProgressLayout(bool cancelAllowed) {
  if (!cancelAllowed) return BuildProgressLayout(false, std::string());
  return BuildProgressLayout(true, WideUse::CStringTable::GetInstance().Translate("Cancel"));
}

bool HasSameConversions(const std::string& format, const std::string& original) {
  std::vector<std::string> a, b;
  // The specifications must match as text, so "%2d" and "%02d" differ, as does a changed order.
  return ListConversions(format, a) && ListConversions(original, b) && a == b;
}

std::string FillProgressFormat(const std::string& formatUtf8, int64_t elapsed, int remaining) {
  // For example, elapsed 3725 and remaining 125 give 2, 5, 2 and 5, which fill the default format
  // as "Total: 02:05 / Remain: 02:05". Remaining minutes are not taken modulo 60.
  const long long values[] = {(elapsed / 60) % 60, elapsed % 60, remaining / 60, remaining % 60};
  // Every conversion is "%02d" (checked by the caller), so no printf is given
  // text from outside.
  std::string text;
  size_t next = 0;
  for (size_t i = 0; i < formatUtf8.size(); ++i) {
    if (formatUtf8[i] != '%') {
      text += formatUtf8[i];
    } else if (formatUtf8.compare(i, 2, "%%") == 0) {
      text += '%';
      ++i;
    } else if (formatUtf8.compare(i, 4, "%02d") == 0 && next < std::size(values)) {
      AppendTwoDigits(text, values[next++]);
      i += 3;
    } else {
      text += formatUtf8[i];
    }
  }
  return text;
}

std::string FormatProgressTime(int64_t elapsed, int remaining) {
  std::string format = WideUse::CStringTable::GetInstance().Translate(kProgressFormat);
  if (!HasSameConversions(format, kProgressFormat)) format = kProgressFormat;
  return FillProgressFormat(format, elapsed, remaining);
}

int EstimateRemainingSeconds(int64_t elapsed, double progress) {
  // This also catches 0, negative progress and NaN.
  if (!(progress > 0)) return 0;
  const double t = static_cast<double>(elapsed);
  // For example, elapsed 30 and progress 0.25 give 120 - 30 = 90.
  const double remaining = t / progress - t;
  if (!(remaining > 0)) return 0;  // also NaN
  // The value is clamped before the cast, because converting a double beyond int's range is
  // undefined.
  if (remaining >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(remaining);
}

bool CProgressDlg2DAZ2ObjectCreator::Create(const std::string& sectionName,
                                            DAZ2::CFPI2ViewerBase& viewer,
                                            std::unique_ptr<DAZ2::CFPI2ObjectBase>& object) {
  using namespace DAZ2;
  // The progress layouts use only the Brush and Text drawing kinds.
  if (CreateDrawingObject(sectionName, {kFPI2Brush, kFPI2Text}, &viewer, object)) return true;
  if (sectionName == "Button") {
    object = std::make_unique<CFPI2Button<CFPI2ViewerBase>>(&viewer);
  } else if (sectionName == "ProgressBar") {
    object = std::make_unique<CFPI2ProgressBar<CFPI2ViewerBase>>(&viewer);
  } else {
    return false;
  }
  return true;
}

// A new progress dialog is parented to the newest running one, so nested dialogs stack over each
// other.
CProgressDlg2Base::CProgressDlg2Base(QWidget* owner)
    : CRunningDialog(GetNewest() ? GetNewest() : owner, Qt::Dialog | Qt::WindowTitleHint |
                                                            Qt::WindowSystemMenuHint |
                                                            Qt::WindowCloseButtonHint) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(&host_);
  setModal(true);
}

CProgressDlg2Base::~CProgressDlg2Base() {
  // The host is a member: it leaves the layout before QDialog deletes it.
  if (layout()) layout()->removeWidget(&host_);
}

std::vector<CProgressDlg2Base*> CProgressDlg2Base::GetStack() { return GetRunningOf<CProgressDlg2Base>(); }

CProgressDlg2Base* CProgressDlg2Base::GetNewest() { return GetNewestOf<CProgressDlg2Base>(); }

QSize CProgressDlg2Base::GetClientSize(float screenDpi) {
  // Dialog units of an 8-point dialog font at 96 dpi: 6 × 13 pixels per 4 × 8
  // units.
  constexpr int kWidthUnits = 192, kHeightUnits = 32;
  const double scale = screenDpi > 0 ? screenDpi / 96.0 : 1.0;
  // At 96 dpi the size is 288 × 52 pixels, and at 144 dpi it is 432 × 78. A DPI of 0 or less uses
  // scale 1.
  return QSize(static_cast<int>(std::lround(kWidthUnits * 6 / 4 * scale)),
               static_cast<int>(std::lround(kHeightUnits * 13 / 8 * scale)));
}

int CProgressDlg2Base::RunModalLoop() {
  // The size is fixed, so the layout always gets the client area it was made for.
  setFixedSize(GetClientSize(host_.GetScreenDpi()));
  // Without a parent, placement is left to Qt.
  if (QWidget* parent = parentWidget()) move(parent->mapToGlobal(QPoint(0, 0)));
  return ExecRunning();
}

}  // namespace Dialog
