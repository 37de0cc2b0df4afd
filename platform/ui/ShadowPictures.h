// The blurred pictures of the shadows a thread drew last. A window showing
// a video ad draws its controls again with every frame, and blurring their
// shadows again each time was a sizeable part of each picture: a shape
// drawn with the same shadow, at the same size and density, takes the
// picture made before.
//
// An internal header of platform/ui.
// Thread safety: each thread keeps its own pictures; the pictures are
// immutable and may be shared.
// Ownership: the thread's store keeps a few pictures (a bounded number of
// bytes), the oldest leaving first.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Geometry.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace plexora::platform {

// What a shadow's picture is made from.
struct ShadowPictureKey {
  // The shape's path, element by element.
  std::string path;
  bool stroke = false;
  // The stroke's style; 0 and butt caps for a fill.
  double lineWidth = 0.0;
  LineCap lineCap = LineCap::Butt;
  Shadow shadow;
  // Device pixels a point, and the bounds the picture covers.
  double scale = 1.0;
  Rect bounds;

  bool operator==(const ShadowPictureKey& other) const;
};

// The picture kept for `key`, or the one `make` answers, kept for next time
// unless null.
std::shared_ptr<Image> shadowPicture(const ShadowPictureKey& key,
                                     const std::function<std::shared_ptr<Image>()>& make);

}  // namespace plexora::platform
