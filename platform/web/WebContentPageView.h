// The view that stands for a web page in a view tree: the page follows the
// view's size, the view draws the page's last frame in its bounds, and a
// touch on it works the page as a pointer at the same spot.
//
// Thread safety: main thread only.
// Ownership: the view shares the page with whoever made it.
#pragma once

#include <memory>

#include "platform/Export.h"
#include "platform/ui/View.h"
#include "platform/web/WebContentView.h"

namespace plexora::platform {

class PLEXORA_EXPORT WebContentPageView : public View {
 public:
  // The page draws `pixelsPerPoint` pixels a point of the view.
  explicit WebContentPageView(std::shared_ptr<WebContentView> page, double pixelsPerPoint = 1.0);

  // In a window, each new frame of the page is drawn again.
  void didMoveToWindow() override;
  void setFrame(Rect frame) override;
  void setBounds(Rect bounds) override;
  // The page's last frame, or null before it drew anything.
  std::shared_ptr<Image> snapshot() const;

  void draw(GraphicsContext& context, Rect rect) const override;
  void touchesBegan(const Touches& touches, const Event& event) override;
  void touchesMoved(const Touches& touches, const Event& event) override;
  void touchesEnded(const Touches& touches, const Event& event) override;
  void touchesCancelled(const Touches& touches, const Event& event) override;

 private:
  void sizePage();
  void point(const Touches& touches, WebPointerPhase phase);

  std::shared_ptr<WebContentView> page_;
  double pixelsPerPoint_;
};

}  // namespace plexora::platform
