// The fdo view backend of every view the engine draws for us: its frames
// arrive as shared-memory buffers, copied into `frames` and handed straight
// back to the engine.
//
// Thread safety: main thread only (the backend exports on the engine's
// GLib context).
// Ownership: the WebKit view owns what makeWebViewBackend() returns and
// destroys the ViewBackend with it, so it may outlive whichever page used the
// view last (a script still pending, or the shared process's anchor).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/web/WebFrameBuffer.h"

typedef struct _WebKitWebViewBackend WebKitWebViewBackend;
struct wpe_view_backend;
struct wpe_view_backend_exportable_fdo;

namespace plexora::platform::detail {

struct ViewBackend {
  wpe_view_backend_exportable_fdo* exportable = nullptr;
  WebFrameBuffer frames;
  // Called inside the engine's callback after each frame is stored; set by
  // the page that uses the view now.
  std::function<void()> frameStored;

  wpe_view_backend* wpeBackend() const;
  // An inactive view (hidden, unfocused, out of a window) is throttled by
  // the engine; an active one is drawn off screen and keeps drawing.
  void setActive(bool active) const;
};

// A backend of the size given, for one new view (its "backend" property);
// `*backend` is set to the part that stays ours to use.
WebKitWebViewBackend* makeWebViewBackend(std::uint32_t pixelWidth, std::uint32_t pixelHeight,
                                         ViewBackend** backend);

}  // namespace plexora::platform::detail
