#pragma once
// A layout viewer: reads a layout text, keeps one object per section in
// drawing order, draws them into an off-screen canvas that the host window
// paints, offers the host's input to the objects from the top down, keeps
// mouse capture, focus and Tab order, and passes the objects' events to the
// host by name.
//
// CFPI2ViewerBase holds the state and the algorithms; CFPI2Viewer<Host,
// Creator> (fpi2_viewer.h) binds a host and the creator that makes the object
// kinds, and holds the per-type capture owner and dispatch busy flag. The
// viewer never changes the process's working directory: relative file names
// inside a layout are resolved against the layout file's own folder
// (ResolveLayoutPath). UI thread only.

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "daz2/fpi2_event.h"
#include "daz2/fpi2_geometry.h"
#include "daz2/fpi2_host_window.h"
#include "daz2/fpi2_message.h"
#include "daz2/fpi2_object.h"
#include "foundation/ini_text.h"

class QPainter;

namespace DAZ2 {

// The viewer's state and algorithms, independent of the host type.
class CFPI2ViewerBase {
 public:
  // A dirty rectangle this thin or thinner is empty.
  static constexpr float kEmptyExtent = 1.1920929e-7f;

  CFPI2ViewerBase() = default;
  CFPI2ViewerBase(const CFPI2ViewerBase&) = delete;
  CFPI2ViewerBase& operator=(const CFPI2ViewerBase&) = delete;
  virtual ~CFPI2ViewerBase();

  // ---- stacking order ----
  // To the end of the notify list (becoming the focus), of the window-object
  // list and of the draw list; false for null, an object already on top or
  // one not in the draw list.
  virtual bool BringToFront(CFPI2ObjectBase* object);
  // To the start of the lists (losing the focus); false for null, an object
  // already at the bottom or one not in the draw list.
  virtual bool SendToBack(CFPI2ObjectBase* object);
  // Makes the host repaint what was drawn: everything (all), or the dirty
  // rectangle, painted at once when update is true. False without a host
  // window, or (not all) with an empty dirty rectangle.
  virtual bool Invalidate(bool all, bool update);
  virtual IFPI2HostWindow* GetHwnd() const = 0;
  // The last object of the draw list, or the shared empty object.
  virtual CFPI2ObjectBase* GetTopObject() const;
  virtual bool AddNotifyObject(CFPI2ObjectBase* object);
  // Clears the focus when it is this object, then removes every entry of it.
  virtual bool RemoveNotifyObject(CFPI2ObjectBase* object);
  bool AddWindowObject(CFPI2ObjectBase* object);
  bool RemoveWindowObject(CFPI2ObjectBase* object);

  // ---- loading ----
  // Loads a layout file (after Clear unless appending). A relative path is
  // looked for under its file name alone in the working directory; a path
  // that does not exist or names a folder is replaced by the same file name
  // one folder up. False when the file cannot be read.
  bool OpenFromFile(const std::string& path, bool append);
  // Clear, then the layout from memory (layout-text bytes), then DrawVisible
  // and Invalidate(false, true). False for an empty text.
  bool OpenFromText(std::string_view layoutText);
  bool LoadSections(const WideUse::CIniText& text);
  // True when the section became an object; "[Viewer]" sets Group, Dpi and
  // DefaultFontName; other unknown names are skipped.
  bool AddSection(const std::string& name, const WideUse::CIniSection& section);
  // Releases the capture, forgets the focus, deletes every object. Group,
  // Dpi, DefaultFontName, canvas and geometry stay.
  void Clear();
  // The file OpenFromFile reads for path, given the working directory.
  static std::filesystem::path ChooseLayoutFile(const std::string& path,
                                                const std::filesystem::path& currentFolder);
  // A file name from the layout (layout-text bytes, "\" or "/" separated) as
  // a path to open: absolute names stay, relative ones are taken in the
  // folder of the layout file last opened (the working directory when none
  // was opened).
  std::string ResolveLayoutPath(const std::string& layoutPath) const;
  const std::string& GetSourceName() const { return sourceName_; }

  // ---- objects ----
  // Puts an object on top of the draw list, which owns it; false for null.
  bool AddObject(std::unique_ptr<CFPI2ObjectBase> object);
  size_t GetObjectCount() const { return drawList_.size(); }
  CFPI2ObjectBase* GetObjectAt(size_t index) const;
  // The first object in drawing order whose Name equals name exactly.
  CFPI2ObjectBase* FindObject(const std::string& name) const;
  const std::vector<CFPI2ObjectBase*>& GetNotifyList() const { return notifyList_; }
  const std::vector<CFPI2ObjectBase*>& GetWindowObjectList() const { return windowList_; }
  CFPI2ObjectBase* GetFocusObject() const { return focus_; }

  // SetValue on the first object of that name; when it changed, its
  // rectangle is redrawn and the window updated. False when no object has
  // the name or nothing changed.
  bool SetObjectBool(const std::string& name, const std::string& property, bool value);
  bool SetObjectDouble(const std::string& name, const std::string& property, double value);
  bool SetObjectString(const std::string& name, const std::string& property,
                       const std::string& value);
  bool GetObjectProperty(const std::string& name, const std::string& property,
                         std::string& value) const;

  // ---- geometry ----
  bool SetGroup(const std::string& group);
  const std::string& GetGroup() const { return group_; }
  bool SetDefaultFontName(const std::string& face);
  const std::string& GetDefaultFontName() const { return defaultFontName_; }
  // Z: 1 while Dpi is 0 or less; else the zoom when the screen's resolution
  // equals Dpi, otherwise resolution × zoom / Dpi (0 when that is not finite).
  float GetZoom() const;
  float GetDpi() const { return dpi_; }
  void SetDpi(float dpi) { dpi_ = dpi; }
  float GetScreenDpi() const;
  void SetOrigin(float x, float y) { originX_ = x, originY_ = y; }
  void SetOffset(float x, float y) { offsetX_ = x, offsetY_ = y; }
  void SetExplicitSize(float width, float height) {
    explicitWidth_ = width, explicitHeight_ = height;
  }
  void SetZoomFactor(float zoom) { zoom_ = zoom; }
  CFPI2PointF GetOrigin() const { return {originX_, originY_}; }
  CFPI2PointF GetOffset() const { return {offsetX_, offsetY_}; }
  // What position tokens along one axis are measured against.
  CFPI2TokenBasis GetTokenBasis(EFPI2Axis axis) const;
  // Host client pixels to layout units and back.
  CFPI2PointF ClientToLayout(const QPoint& client) const;
  QPointF LayoutToClient(const CFPI2PointF& layout) const;
  // Left and top truncated, right and bottom rounded up.
  QRect LayoutToDevice(const CFPI2RectF& layout) const;

  // ---- canvas ----
  // A negative size deletes the canvas; otherwise a new transparent canvas
  // of that size (at the screen's resolution, which becomes Dpi while Dpi is
  // 0). False when the image cannot be allocated; the old canvas stays.
  bool ResizeCanvas(int width, int height);
  bool HasCanvas() const { return hasCanvas_; }
  const QImage& GetCanvas() const { return canvas_; }
  // {0, 0, canvas width, canvas height} and the same at the origin, in
  // pixels; all 0 without a canvas.
  CFPI2RectF GetCanvasRect() const;
  CFPI2RectF GetCanvasRectAtOrigin() const;
  // Draws the canvas at the offset, clipped to clipBox. False without canvas.
  bool PaintCanvas(QPainter& painter, const QRect& clipBox) const;
  bool DrawVisible();
  // Draws what meets the rectangle (layout units) into the canvas: opaque
  // objects from the top down first, each hiding what lies under it, then
  // the others from the bottom up around them; widens the dirty rectangle.
  // False without canvas or with Z of 0 or less.
  bool DrawRect(const CFPI2RectF& rect);
  // Draws the object's rectangle into the canvas and invalidates that part
  // of the host window without painting it at once; true when both did.
  bool Refresh(const CFPI2ObjectBase* object);
  const CFPI2RectF& GetDirtyRect() const { return dirty_; }
  bool IsDirtyEmpty() const {
    return !(dirty_.width > kEmptyExtent && dirty_.height > kEmptyExtent);
  }

  // ---- input and events ----
  // Offers a message of the host window to the layout; true when consumed.
  bool OnMessage(const CFPI2Message& message);
  // What a notify object's Notify reaches (see the event codes).
  bool DispatchEvent(const CFPI2Event& event);
  // Shows, moves or hides the shared tooltip for an object; false for none.
  bool UpdateToolTip(const std::string& text, CFPI2ObjectBase* object);
  bool GetActivateOnClick() const { return activateOnClick_; }
  void SetActivateOnClick(bool on) { activateOnClick_ = on; }

 protected:
  // The host's creator: a new object for the section name, or false.
  virtual bool CreateObject(const std::string& sectionName,
                            std::unique_ptr<CFPI2ObjectBase>& object) = 0;
  // The host's event handler.
  virtual bool CallHostHandler(const CFPI2Event& event) = 0;
  // Per viewer type: the viewer that took the mouse capture, and the flag
  // that keeps the host handler from being re-entered.
  virtual CFPI2ViewerBase*& CaptureOwnerSlot() = 0;
  virtual bool& DispatchBusySlot() = 0;

 private:
  // Clears the capture owner when it gives the capture back.
  friend class CViewerCaptureHolder;

  bool OnTabKey(bool backward);
  bool MoveToDrawListEnd(CFPI2ObjectBase* object);
  bool MoveToDrawListFront(CFPI2ObjectBase* object);
  CFPI2RectF GetVisibleArea() const;
  void ApplyViewerSection(const WideUse::CIniSection& section);

  std::vector<std::unique_ptr<CFPI2ObjectBase>> drawList_;
  QImage canvas_;
  bool hasCanvas_ = false;
  int canvasWidth_ = 0;
  int canvasHeight_ = 0;
  CFPI2RectF dirty_;
  std::string group_;
  std::string sourceName_;
  std::filesystem::path baseFolder_;
  std::string defaultFontName_;
  float originX_ = 0, originY_ = 0;
  float offsetX_ = 0, offsetY_ = 0;
  float explicitWidth_ = 0, explicitHeight_ = 0;
  float zoom_ = 1.0f;
  float dpi_ = 0;

  std::vector<CFPI2ObjectBase*> notifyList_;
  std::vector<CFPI2ObjectBase*> windowList_;
  CFPI2ObjectBase* focus_ = nullptr;
  bool activateOnClick_ = true;
};

}  // namespace DAZ2
