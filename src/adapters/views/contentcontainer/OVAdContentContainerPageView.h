// The view that stands for a container's page in the owner's view tree: the
// platform's page view, drawing an ad's page at a pixel a point unless told
// otherwise.
//
// Thread safety: main thread only.
// Ownership: the container owns the view; the view shares the web view.
#pragma once

#include <memory>

#include "platform/web/WebContentPageView.h"

namespace plexora {

class OVAdContentContainerPageView : public platform::WebContentPageView {
 public:
  // What an ad's page draws: a pixel a point.
  static constexpr double kAdPixelsPerPoint = 1.0;

  explicit OVAdContentContainerPageView(std::shared_ptr<platform::WebContentView> page,
                                        double pixelsPerPoint = kAdPixelsPerPoint);
};

}  // namespace plexora
