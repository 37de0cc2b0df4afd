#include "adapters/views/contentcontainer/OVAdContentContainerPageView.h"

#include <utility>

namespace plexora {

OVAdContentContainerPageView::OVAdContentContainerPageView(std::shared_ptr<platform::WebContentView> page,
                                                           double pixelsPerPoint)
    : WebContentPageView(std::move(page), pixelsPerPoint) {}

}  // namespace plexora
