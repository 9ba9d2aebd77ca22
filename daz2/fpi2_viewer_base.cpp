/*
 * Implements the viewer core: it turns layout sections into objects, draws them onto an offscreen
 * canvas, and routes input and events. drawList_ owns every object in bottom-to-top order.
 * notifyList_ and windowList_ hold pointers into it, in their own orders, for input and for child
 * windows; focus_ points into notifyList_. DrawRect paints into canvas_ and grows a dirty layout
 * rectangle, which Invalidate later turns into a device rectangle for the host window. Client and
 * layout coordinates are linked by the offset, the origin and a zoom derived from the layout's dpi
 * and the screen's.
 */
#include "daz2/fpi2_viewer_base.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <system_error>

#include "daz2/capture_holder.h"
#include "daz2/fpi2_drawing_guards.h"
#include "daz2/fpi2_tooltip.h"
#include "daz2/value_restorer.h"
#include "platform/text.h"

namespace DAZ2 {
namespace {

// Moves every entry of object to the end (or the start) of list; false when
// it is not in the list.
bool MoveEntry(std::vector<CFPI2ObjectBase*>& list, CFPI2ObjectBase* object, bool toEnd) {
  // Only the first matching entry is moved.
  auto it = std::find(list.begin(), list.end(), object);
  if (it == list.end()) return false;
  if (toEnd) {
    // For [a,b,c,d], moving b to the end gives [a,c,d,b], and moving it to the start gives
    // [b,a,c,d].
    std::rotate(it, it + 1, list.end());
  } else {
    std::rotate(list.begin(), it, it + 1);
  }
  return true;
}

// The part of rect inside area and outside covered; false when nothing is
// left.
bool ClipRegion(const CFPI2RectF& rect, const CFPI2RectF& area, const QPainterPath& covered,
                QPainterPath& region) {
  const CFPI2RectF part = Intersect(rect, area);
  if (!part.HasArea()) return false;
  const QRectF partF = part.ToQRectF();
  region = QPainterPath();
  region.addRect(partF);
  // When nothing covers the part, the whole clipped rectangle is returned.
  if (covered.isEmpty() || !covered.intersects(partF)) return true;
  // A part that is wholly hidden has nothing to draw.
  if (covered.contains(partF)) return false;
  region = region.subtracted(covered);
  const QRectF bounds = region.boundingRect();
  // Subtraction can leave a sliver with zero width or height; that counts as nothing left.
  return !region.isEmpty() && bounds.width() > 0 && bounds.height() > 0;
}

void DrawClipped(QPainter& painter, CFPI2ObjectBase& object, const QPainterPath& region) {
  // The guard restores the painter afterwards, so this clip does not carry over to the next
  // object.
  const CGraphicsStateGuard state(painter);
  painter.setClipPath(region);
  // The object receives the region's bounding box as the area to draw.
  object.Draw(painter, CFPI2RectF::FromQRectF(region.boundingRect()));
}

bool TakesInput(const CFPI2ObjectBase& object, const std::string& group) {
  return object.IsEnable() && object.IsVisible() && object.IsInGroup(group);
}

bool CarriesPoint(EFPI2MessageType type) {
  using T = EFPI2MessageType;
  // Every other message type takes its position from the host's cursor instead (see OnMessage).
  return type == T::kMouseMove || type == T::kLButtonDown || type == T::kLButtonUp ||
         type == T::kLButtonDblClk || type == T::kRButtonDown;
}

}  // namespace

CFPI2ViewerBase::~CFPI2ViewerBase() {
  // The most derived viewer has cleared the layout; objects left over (a
  // viewer whose derived part never ran Clear) are deleted without callbacks.
  notifyList_.clear();
  windowList_.clear();
  focus_ = nullptr;
  // The tooltip forgets each object before the object is deleted, so it keeps no pointer to a
  // freed object.
  for (auto& object : drawList_) CTrackingToolTip::GetInstance().ForgetObject(object.get());
  drawList_.clear();
}

// ---- stacking order ----

bool CFPI2ViewerBase::BringToFront(CFPI2ObjectBase* object) {
  if (!object) return false;
  // Focus moves only to an object that is in the notify list.
  if (MoveEntry(notifyList_, object, true)) focus_ = object;
  MoveEntry(windowList_, object, true);
  return MoveToDrawListEnd(object);
}

bool CFPI2ViewerBase::SendToBack(CFPI2ObjectBase* object) {
  if (!object) return false;
  MoveEntry(notifyList_, object, false);
  if (focus_ == object) focus_ = nullptr;
  MoveEntry(windowList_, object, false);
  return MoveToDrawListFront(object);
}

bool CFPI2ViewerBase::MoveToDrawListEnd(CFPI2ObjectBase* object) {
  auto it = std::find_if(drawList_.begin(), drawList_.end(),
                         [object](const auto& entry) { return entry.get() == object; });
  // An object that is missing, or already last, leaves the list unchanged and gives false;
  // BringToFront returns this result.
  if (it == drawList_.end() || it + 1 == drawList_.end()) return false;
  std::rotate(it, it + 1, drawList_.end());
  return true;
}

bool CFPI2ViewerBase::MoveToDrawListFront(CFPI2ObjectBase* object) {
  auto it = std::find_if(drawList_.begin(), drawList_.end(),
                         [object](const auto& entry) { return entry.get() == object; });
  if (it == drawList_.end() || it == drawList_.begin()) return false;
  std::rotate(drawList_.begin(), it, it + 1);
  return true;
}

CFPI2ObjectBase* CFPI2ViewerBase::GetTopObject() const {
  // With no objects the shared empty object is returned, so callers never receive null.
  return drawList_.empty() ? &GetEmptyFPI2Object() : drawList_.back().get();
}

bool CFPI2ViewerBase::AddNotifyObject(CFPI2ObjectBase* object) {
  if (!object) return false;
  notifyList_.push_back(object);
  return true;
}

bool CFPI2ViewerBase::RemoveNotifyObject(CFPI2ObjectBase* object) {
  if (focus_ == object) focus_ = nullptr;
  std::erase(notifyList_, object);
  // This also hides a tooltip that was shown for the object.
  CTrackingToolTip::GetInstance().ForgetObject(object);
  return true;
}

bool CFPI2ViewerBase::AddWindowObject(CFPI2ObjectBase* object) {
  if (!object) return false;
  windowList_.push_back(object);
  return true;
}

bool CFPI2ViewerBase::RemoveWindowObject(CFPI2ObjectBase* object) {
  std::erase(windowList_, object);
  return true;
}

// ---- loading ----

std::filesystem::path CFPI2ViewerBase::ChooseLayoutFile(
    const std::string& path, const std::filesystem::path& currentFolder) {
  std::filesystem::path chosen(path);
  // A relative path keeps only its file name, placed in the current folder: "sub/a.ini" with
  // current folder "/w" becomes "/w/a.ini".
  if (!chosen.is_absolute()) chosen = currentFolder / chosen.filename();
  std::error_code ec;
  const auto status = std::filesystem::status(chosen, ec);
  // If that file is not found, the same name is tried two folders up: "/w/x/a.ini" becomes
  // "/w/a.ini". The result is not checked again; Load reports any failure.
  if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
    chosen = chosen.parent_path().parent_path() / chosen.filename();
  return chosen;
}

bool CFPI2ViewerBase::OpenFromFile(const std::string& path, bool append) {
  // In append mode the existing objects stay, and the new sections are added above them.
  if (!append) Clear();
  std::error_code ec;
  std::filesystem::path current = std::filesystem::current_path(ec);
  if (ec) current.clear();
  const std::filesystem::path chosen = ChooseLayoutFile(path, current);
  WideUse::CIniText text;
  if (!text.Load(chosen.string(), false)) return false;
  // baseFolder_ is set before the sections load, so any ResolveLayoutPath call made while loading
  // resolves against this file's folder.
  baseFolder_ = chosen.parent_path();
  LoadSections(text);
  // The name is set only on success, and unlike OpenFromText nothing is drawn here.
  sourceName_ = chosen.string();
  return true;
}

bool CFPI2ViewerBase::OpenFromText(std::string_view layoutText) {
  Clear();
  WideUse::CIniText text;
  if (!text.SetText(layoutText, false)) return false;
  LoadSections(text);
  sourceName_ = "OpenFromText";
  // The whole visible area is redrawn, then the dirty rectangle is pushed to the window with
  // update.
  DrawVisible();
  Invalidate(false, true);
  return true;
}

bool CFPI2ViewerBase::LoadSections(const WideUse::CIniText& text) {
  for (int i = 0; i < text.GetSectionCount(); ++i)
    AddSection(text.GetSectionName(i), text.GetSection(i));
  return true;
}

bool CFPI2ViewerBase::AddSection(const std::string& name, const WideUse::CIniSection& section) {
  std::unique_ptr<CFPI2ObjectBase> object;
  // A section that the creator turns into an object is loaded and owned. Any other section is
  // dropped, except "Viewer", which sets the viewer's own properties.
  if (CreateObject(name, object) && object) {
    object->Load(section);
    return AddObject(std::move(object));
  }
  if (name == "Viewer") ApplyViewerSection(section);
  return false;
}

void CFPI2ViewerBase::ApplyViewerSection(const WideUse::CIniSection& section) {
  if (section.HasKey("Group")) SetGroup(section.GetRawString("Group"));
  // A dpi of 0 or unreadable text leaves dpi_ non-positive, which GetZoom treats as zoom 1;
  // ResizeCanvas replaces 0 with the screen dpi.
  if (section.HasKey("Dpi")) dpi_ = AtofFloat(section.GetRawString("Dpi"));
  if (section.HasKey("DefaultFontName")) defaultFontName_ = section.GetRawString("DefaultFontName");
}

void CFPI2ViewerBase::Clear() {
  { const CViewerCaptureHolder released(this); }
  focus_ = nullptr;
  windowList_.clear();
  notifyList_.clear();
  // Objects are deleted from a list of their own, so that what their
  // destructors ask of the viewer sees an empty layout.
  auto objects = std::move(drawList_);
  // drawList_ is cleared after the move, so it is empty whatever state the moved-from vector was
  // left in.
  drawList_.clear();
  for (auto& object : objects) CTrackingToolTip::GetInstance().ForgetObject(object.get());
  objects.clear();
  // baseFolder_ is kept, so relative paths still resolve against the last loaded file's folder.
  sourceName_.clear();
}

std::string CFPI2ViewerBase::ResolveLayoutPath(const std::string& layoutPath) const {
  std::string utf8 = Platform::Cp932ToUtf8(layoutPath);
  // Backslashes become slashes so that paths written with them split into components: "img\a.png"
  // with base "/w" gives "/w/img/a.png".
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  std::filesystem::path path(utf8);
  // An empty path stays empty instead of turning into the base folder.
  if (path.is_absolute() || baseFolder_.empty() || utf8.empty()) return utf8;
  return (baseFolder_ / path).string();
}

// ---- objects ----

bool CFPI2ViewerBase::AddObject(std::unique_ptr<CFPI2ObjectBase> object) {
  if (!object) return false;
  drawList_.push_back(std::move(object));
  return true;
}

CFPI2ObjectBase* CFPI2ViewerBase::GetObjectAt(size_t index) const {
  return index < drawList_.size() ? drawList_[index].get() : nullptr;
}

CFPI2ObjectBase* CFPI2ViewerBase::FindObject(const std::string& name) const {
  for (const auto& object : drawList_) {
    // When names repeat, the lowest object in the draw order is found.
    if (object->GetName() == name) return object.get();
  }
  return nullptr;
}

bool CFPI2ViewerBase::SetObjectBool(const std::string& name, const std::string& property,
                                    bool value) {
  return SetObjectString(name, property, value ? "true" : "false");
}

bool CFPI2ViewerBase::SetObjectDouble(const std::string& name, const std::string& property,
                                      double value) {
  // "%f" prints six decimals in the C locale, so 1.5 becomes "1.500000".
  return SetObjectString(name, property, Platform::FormatC("%f", value));
}

bool CFPI2ViewerBase::SetObjectString(const std::string& name, const std::string& property,
                                      const std::string& value) {
  CFPI2ObjectBase* object = FindObject(name);
  if (!object || !object->SetValue(property, value)) return false;
  // The rectangle is read after the change. Drawing and invalidation both run, and the call
  // succeeds if either did anything.
  const bool drawn = DrawRect(object->GetRect());
  const bool invalidated = Invalidate(false, true);
  return drawn || invalidated;
}

bool CFPI2ViewerBase::GetObjectProperty(const std::string& name, const std::string& property,
                                        std::string& value) const {
  const CFPI2ObjectBase* object = FindObject(name);
  return object && object->GetValue(property, value);
}

// ---- geometry ----

bool CFPI2ViewerBase::SetGroup(const std::string& group) {
  if (group_ == group) return false;
  group_ = group;
  return true;
}

bool CFPI2ViewerBase::SetDefaultFontName(const std::string& face) {
  if (defaultFontName_ == face) return false;
  defaultFontName_ = face;
  return true;
}

float CFPI2ViewerBase::GetScreenDpi() const {
  const IFPI2HostWindow* window = GetHwnd();
  // Without a window the screen is taken as 96 dpi.
  return window ? window->GetScreenDpi() : 96.0f;
}

float CFPI2ViewerBase::GetZoom() const {
  if (!(dpi_ > 0)) return 1.0f;
  const float screen = GetScreenDpi();
  // With layout dpi 96, screen 144 and zoom_ 1, the zoom is 1.5. Equal dpi values skip the
  // division and use zoom_ exactly.
  const float z = screen == dpi_ ? zoom_ : screen * zoom_ / dpi_;
  // Overflow or NaN yields 0, which every caller treats as "nothing can be drawn or mapped".
  return std::isfinite(z) ? z : 0.0f;
}

CFPI2TokenBasis CFPI2ViewerBase::GetTokenBasis(EFPI2Axis axis) const {
  CFPI2TokenBasis basis;
  const float z = GetZoom();
  if (!(z > 0)) return basis;
  const bool x = axis == EFPI2Axis::kX;
  const float canvas = static_cast<float>(x ? canvasWidth_ : canvasHeight_);
  const float explicitSize = x ? explicitWidth_ : explicitHeight_;
  const float origin = x ? originX_ : originY_;
  // An explicit size of 0 falls back to the canvas: a 1200-pixel canvas at zoom 1.5 gives
  // layoutSize 800.
  basis.layoutSize = (explicitSize > 0 ? explicitSize : canvas) / z;
  basis.visibleStart = origin;
  // With origin 50, canvas 1200 and zoom 1.5, the visible span runs from 50 to 850.
  basis.visibleEnd = origin + canvas / z;
  return basis;
}

CFPI2PointF CFPI2ViewerBase::ClientToLayout(const QPoint& client) const {
  const float z = GetZoom();
  if (!(z > 0)) return {};
  // This is the inverse of LayoutToClient: client x 310 with offset 10, zoom 1.5 and origin 50
  // gives (310-10)/1.5+50 = 250.
  return {(static_cast<float>(client.x()) - offsetX_) / z + originX_,
          (static_cast<float>(client.y()) - offsetY_) / z + originY_};
}

QPointF CFPI2ViewerBase::LayoutToClient(const CFPI2PointF& layout) const {
  const float z = GetZoom();
  return QPointF((layout.x - originX_) * z + offsetX_, (layout.y - originY_) * z + offsetY_);
}

QRect CFPI2ViewerBase::LayoutToDevice(const CFPI2RectF& layout) const {
  const float z = GetZoom();
  // Left and top are truncated while right and bottom are rounded up, so partly covered pixels are
  // included: 10.4..20.2 becomes 10..21.
  return DeviceRectFromEdges(TruncToInt((layout.x - originX_) * z + offsetX_),
                             TruncToInt((layout.y - originY_) * z + offsetY_),
                             CeilToInt((layout.x + layout.width - originX_) * z + offsetX_),
                             CeilToInt((layout.y + layout.height - originY_) * z + offsetY_));
}

// ---- canvas ----

bool CFPI2ViewerBase::ResizeCanvas(int width, int height) {
  // A negative size drops the canvas entirely, and drawing calls then fail.
  if (width < 0 || height < 0) {
    canvas_ = QImage();
    hasCanvas_ = false;
    canvasWidth_ = canvasHeight_ = 0;
    return true;
  }
  const float screenDpi = GetScreenDpi();
  QImage image;
  // A zero dimension leaves a null image while hasCanvas_ stays true, so painting reports success
  // without drawing.
  if (width > 0 && height > 0) {
    image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return false;
    image.fill(Qt::transparent);
    // Point sizes drawn on the canvas follow the screen's resolution.
    const int dotsPerMeter = SaturateToInt(std::round(screenDpi / 0.0254));
    if (dotsPerMeter > 0) {
      image.setDotsPerMeterX(dotsPerMeter);
      image.setDotsPerMeterY(dotsPerMeter);
    }
  }
  canvas_ = std::move(image);
  hasCanvas_ = true;
  canvasWidth_ = width;
  canvasHeight_ = height;
  // The layout dpi is filled in only when none was given, so the first resize fixes it.
  if (dpi_ == 0) dpi_ = screenDpi;
  return true;
}

CFPI2RectF CFPI2ViewerBase::GetCanvasRect() const {
  return {0, 0, static_cast<float>(canvasWidth_), static_cast<float>(canvasHeight_)};
}

CFPI2RectF CFPI2ViewerBase::GetCanvasRectAtOrigin() const {
  if (!hasCanvas_) return {};
  return {originX_, originY_, static_cast<float>(canvasWidth_), static_cast<float>(canvasHeight_)};
}

CFPI2RectF CFPI2ViewerBase::GetVisibleArea() const {
  const float z = GetZoom();
  if (!(z > 0)) return {};
  return {originX_, originY_, static_cast<float>(canvasWidth_) / z,
          static_cast<float>(canvasHeight_) / z};
}

bool CFPI2ViewerBase::PaintCanvas(QPainter& painter, const QRect& clipBox) const {
  if (!hasCanvas_) return false;
  // A canvas whose image is null still counts as painted.
  if (canvas_.isNull()) return true;
  const CGraphicsStateGuard state(painter);
  painter.setClipRect(clipBox);
  // The canvas is placed at the viewer's offset in client coordinates.
  painter.drawImage(QPointF(offsetX_, offsetY_), canvas_);
  return true;
}

bool CFPI2ViewerBase::DrawVisible() {
  if (!hasCanvas_ || !(GetZoom() > 0)) return false;
  return DrawRect(GetVisibleArea());
}

bool CFPI2ViewerBase::Refresh(const CFPI2ObjectBase* object) {
  if (!object) return false;
  const bool drawn = DrawRect(object->GetRect());
  const bool invalidated = Invalidate(false, false);
  // Unlike SetObjectString, this succeeds only when both steps do.
  return drawn && invalidated;
}

bool CFPI2ViewerBase::DrawRect(const CFPI2RectF& rect) {
  const float z = GetZoom();
  if (!hasCanvas_ || !(z > 0)) return false;
  // Nothing outside the canvas can show, so the regions stay bounded.
  const CFPI2RectF area = Intersect(rect, GetVisibleArea());
  // The dirty rectangle below is recorded even when nothing falls in the visible area.
  if (area.HasArea() && !canvas_.isNull()) {
    QPainter painter(&canvas_);
    // Layout coordinates are mapped to canvas pixels the same way LayoutToClient does, without the
    // offset.
    painter.scale(z, z);
    painter.translate(-originX_, -originY_);
    std::vector<CFPI2ObjectBase*> objects;
    objects.reserve(drawList_.size());
    for (const auto& object : drawList_) {
      // Hidden objects and objects outside the viewer's group are neither drawn nor counted as
      // covering.
      if (object->IsVisible() && object->IsInGroup(group_)) objects.push_back(object.get());
    }
    // covered[i]: what the opaque objects above the i-th opaque one (from the
    // top) cover; each drawn opaque object adds its bounds.
    std::vector<QPainterPath> covered;
    // The first pass runs from the top down and paints only opaque objects, each clipped to what
    // the opaque objects above it have not already covered.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
      CFPI2ObjectBase& object = **it;
      if (!object.IsOpaque()) continue;
      const QPainterPath previous = covered.empty() ? QPainterPath() : covered.back();
      QPainterPath entry = previous;
      const CFPI2RectF bounds = object.GetRect();
      QPainterPath region;
      if (bounds.width >= 0 && bounds.height >= 0 && ClipRegion(bounds, area, previous, region)) {
        DrawClipped(painter, object, region);
        QPainterPath drawn;
        drawn.addRect(region.boundingRect());
        // Only the drawn region's bounding box is added, so the covered path grows rectangle by
        // rectangle.
        entry = entry.united(drawn);
      }
      // An entry is pushed even when nothing was drawn, which keeps exactly one entry per opaque
      // object.
      covered.push_back(std::move(entry));
    }
    // The second pass runs from the bottom up and draws translucent objects, popping an entry at
    // each opaque one. For [A opaque, B translucent, C opaque], covered holds {C} and then {C∪A};
    // A pops back to {C}, so B is drawn over A but clipped by C.
    for (CFPI2ObjectBase* object : objects) {
      if (object->IsOpaque()) {
        if (!covered.empty()) covered.pop_back();
        continue;
      }
      const CFPI2RectF bounds = object->GetRect();
      QPainterPath region;
      if (bounds.width >= 0 && bounds.height >= 0 &&
          ClipRegion(bounds, area, covered.empty() ? QPainterPath() : covered.back(), region)) {
        DrawClipped(painter, *object, region);
      }
    }
  }
  // dirty_ becomes the union of every rectangle requested since the last Invalidate, whether drawn
  // or not.
  dirty_ = IsDirtyEmpty() ? rect : Unite(dirty_, rect);
  return true;
}

bool CFPI2ViewerBase::Invalidate(bool all, bool update) {
  IFPI2HostWindow* window = GetHwnd();
  if (!window || !window->IsWindowAlive()) return false;
  if (all) {
    // A full invalidation discards the dirty rectangle and repositions every child window.
    window->InvalidateAll();
    dirty_ = {};
    for (size_t i = 0; i < windowList_.size(); ++i) windowList_[i]->Reposition();
    return true;
  }
  // With nothing dirty, the window is not touched.
  if (IsDirtyEmpty()) return false;
  const QRect canvasDevice =
      DeviceRectFromEdges(TruncToInt(offsetX_), TruncToInt(offsetY_),
                          CeilToInt(offsetX_ + static_cast<float>(canvasWidth_)),
                          CeilToInt(offsetY_ + static_cast<float>(canvasHeight_)));
  // The dirty area in device pixels is clipped to where the canvas sits on the window.
  const QRect device = LayoutToDevice(dirty_).intersected(canvasDevice);
  if (!device.isEmpty()) window->InvalidateRect(device, update);
  const CFPI2RectF dirty = dirty_;
  for (size_t i = 0; i < windowList_.size(); ++i) {
    // Only the child windows that overlap the dirty area are repositioned.
    if (Overlaps(windowList_[i]->GetRect(), dirty)) windowList_[i]->Reposition();
  }
  dirty_ = {};
  return true;
}

// ---- input and events ----

bool CFPI2ViewerBase::OnMessage(const CFPI2Message& message) {
  IFPI2HostWindow* window = GetHwnd();
  if (!window || !window->IsWindowVisible() || !(GetZoom() > 0)) return false;
  // The window is activated before the press is dispatched.
  if (activateOnClick_ && IsButtonPress(message.type)) window->ActivateWindow();

  QPoint device;
  if (CarriesPoint(message.type)) {
    device = QPoint(message.x, message.y);
    CTrackingToolTip& tooltip = CTrackingToolTip::GetInstance();
    // A pointer message on another window drops the tooltip owned by the previous one.
    if (tooltip.Exists() && tooltip.GetOwner() != window) tooltip.Reset();
  } else {
    device = window->GetCursorPos();
  }
  const CFPI2PointF point = ClientToLayout(device);

  // Tab always cycles focus and never reaches any object.
  if (message.type == EFPI2MessageType::kKeyDown && message.key == FPI2Key::kTab)
    return OnTabKey(message.shift);

  if (focus_ && TakesInput(*focus_, group_)) {
    using T = EFPI2MessageType;
    switch (message.type) {
      case T::kKeyDown:
      case T::kKeyUp:
      case T::kMouseMove:
      case T::kLButtonUp:
      case T::kMouseWheel:
        if (focus_->OnMessage(message, point)) return true;
        break;
      case T::kLButtonDown:
      case T::kLButtonDblClk:
      case T::kRButtonDown:
        // A press outside the layout is shown to the focused object only, and false lets the host
        // handle it.
        if (!GetCanvasRectAtOrigin().Contains(point)) {
          // A press outside the layout reaches the focused object alone.
          focus_->OnMessage(message, point);
          return false;
        }
        if (focus_->OnMessage(message, point)) return true;
        break;
      default: break;
    }
  }
  // From the top down; the list is re-read at every step, since an object's
  // handling may change it.
  for (size_t i = notifyList_.size(); i-- > 0;) {
    // If a handler shrank the list, indexes past the new end are skipped.
    if (i >= notifyList_.size()) continue;
    CFPI2ObjectBase* object = notifyList_[i];
    if (TakesInput(*object, group_) && object->OnMessage(message, point)) return true;
  }
  return false;
}

bool CFPI2ViewerBase::OnTabKey(bool backward) {
  // The copy keeps the SetObjectBool side effects from disturbing this search.
  std::vector<CFPI2ObjectBase*> order = notifyList_;
  if (backward) std::reverse(order.begin(), order.end());
  auto firstStop = std::find_if(order.begin(), order.end(),
                                [](const CFPI2ObjectBase* o) { return o->IsTabStop(); });
  if (firstStop == order.end()) return false;
  if (!focus_) {
    // With no focus, the first tab stop in this direction is sent "EditVisible" true.
    SetObjectBool((*firstStop)->GetName(), "EditVisible", true);
    return true;
  }
  auto at = std::find(order.begin(), order.end(), focus_);
  // A focus that is not in the notify list swallows the Tab with no change.
  if (at == order.end()) return true;
  auto next =
      std::find_if(at + 1, order.end(), [](const CFPI2ObjectBase* o) { return o->IsTabStop(); });
  // After the last stop it wraps around: with stops [a,b,c] and focus on c, a is next.
  const std::string targetName = (next != order.end() ? *next : *firstStop)->GetName();
  focus_->SetValue("EditVisible", "false");
  SetObjectBool(targetName, "EditVisible", true);
  return true;
}

bool CFPI2ViewerBase::DispatchEvent(const CFPI2Event& event) {
  switch (event.code) {
    case kFPI2TakeCapture: {
      IFPI2HostWindow* window = GetHwnd();
      // Capture is taken only if nothing on the window holds one, but the host hears the event
      // either way.
      if (window && !window->IsAnyCaptureHeld()) {
        window->SetCapture();
        CaptureOwnerSlot() = this;
      }
      CallHostHandler(event);
      return true;
    }
    case kFPI2EditReturn:
    case kFPI2ReleaseCapture:
      // Given back before the host hears of it.
      { const CViewerCaptureHolder released(this); }
      CallHostHandler(event);
      return true;
    case kFPI2FocusTo: {
      auto it = std::find_if(notifyList_.begin(), notifyList_.end(),
                             [&](const CFPI2ObjectBase* o) { return o->GetId() == event.target; });
      // An unknown target returns false, leaves focus unchanged and does not notify the host.
      if (it == notifyList_.end()) return false;
      focus_ = *it;
      CallHostHandler(event);
      return true;
    }
    case kFPI2FocusAway:
      // Focus is cleared only when it is that target; the host is not told.
      if (focus_ && focus_->GetId() == event.target) focus_ = nullptr;
      return true;
    default: {
      bool& busy = DispatchBusySlot();
      // An event that arrives while a host handler is running is swallowed as handled; the flag is
      // shared by every viewer of the same Host and Creator.
      if (busy) return true;
      // The restorer resets the flag when the handler returns, even by an exception.
      CValueRestorer<bool> holder(busy, true);
      return CallHostHandler(event);
    }
  }
}

bool CFPI2ViewerBase::UpdateToolTip(const std::string& text, CFPI2ObjectBase* object) {
  IFPI2HostWindow* window = GetHwnd();
  if (!object || !window) return false;
  CTrackingToolTip& tooltip = CTrackingToolTip::GetInstance();
  if (text.empty()) {
    // Empty text hides the tooltip only when this object owns it.
    if (tooltip.GetCurrentObject() == object) {
      tooltip.SetTipText(std::string());
      tooltip.SetCurrentObject(nullptr);
    }
    return true;
  }
  if (tooltip.Exists() && tooltip.GetOwner() != window) tooltip.Reset();
  // The same object with the same text keeps the tooltip where it is.
  if (tooltip.Exists() && tooltip.GetCurrentObject() == object && tooltip.GetText() == text)
    return true;
  if (!tooltip.Exists()) tooltip.Create(window);
  const QPointF corner = LayoutToClient({object->GetLeft(), object->GetBottom()});
  tooltip.TrackPosition(QPoint(TruncToInt(corner.x()),
                               SaturateToInt(static_cast<double>(TruncToInt(corner.y())) + 8)));
  tooltip.SetTipText(text);
  tooltip.SetCurrentObject(object);
  return true;
}

}  // namespace DAZ2
