/*
 * Builds the fdo exportable backend behind one WebKit view. makeWebViewBackend allocates a
 * ViewBackend, creates its exportable with a client that fills only the shared-memory export hook,
 * and hands both to WebKit with destroyViewBackend as the release function, so the view frees
 * them. Each exported buffer is stored into `frames`, released back and acknowledged before
 * `frameStored` runs.
 */
#include "platform/web/WebViewBackend.h"

#include <wayland-server.h>
#include <wpe/fdo.h>
#include <wpe/unstable/fdo-shm.h>
#include <wpe/webkit.h>

namespace plexora::platform::detail {

namespace {

// The buffer is released and the frame reported complete straight after storing: the engine waits
// for frame completion before drawing its next frame. `frameStored` runs last, with the buffer
// already back.
void exportShmBuffer(void* data, wpe_fdo_shm_exported_buffer* exported) {
  auto* backend = static_cast<ViewBackend*>(data);
  backend->frames.store(wpe_fdo_shm_exported_buffer_get_shm_buffer(exported));
  wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(backend->exportable, exported);
  wpe_view_backend_exportable_fdo_dispatch_frame_complete(backend->exportable);
  if (backend->frameStored) {
    backend->frameStored();
  }
}

// Only the shared-memory export slot is filled; the other client callbacks stay null.
const wpe_view_backend_exportable_fdo_client kExportClient = {
    nullptr, nullptr, exportShmBuffer, nullptr, nullptr,
};

// Runs when WebKit drops the view backend. The exportable is destroyed before the ViewBackend that
// holds its pointer.
void destroyViewBackend(gpointer data) {
  auto* backend = static_cast<ViewBackend*>(data);
  wpe_view_backend_exportable_fdo_destroy(backend->exportable);
  delete backend;
}

}  // namespace

wpe_view_backend* ViewBackend::wpeBackend() const { return wpe_view_backend_exportable_fdo_get_view_backend(exportable); }

// The visible, focused and in-window states are added or removed together, so the view is never
// left partly active.
void ViewBackend::setActive(bool active) const {
  constexpr auto kActivity = static_cast<std::uint32_t>(
      wpe_view_activity_state_visible | wpe_view_activity_state_focused | wpe_view_activity_state_in_window);
  if (active) {
    wpe_view_backend_add_activity_state(wpeBackend(), kActivity);
  } else {
    wpe_view_backend_remove_activity_state(wpeBackend(), kActivity);
  }
}

// `*backend` is set before WebKit takes the backend. The caller must never delete it, because
// destroyViewBackend frees it along with the view.
WebKitWebViewBackend* makeWebViewBackend(std::uint32_t pixelWidth, std::uint32_t pixelHeight,
                                         ViewBackend** backend) {
  auto* made = new ViewBackend;
  made->exportable = wpe_view_backend_exportable_fdo_create(&kExportClient, made, pixelWidth, pixelHeight);
  *backend = made;
  return webkit_web_view_backend_new(made->wpeBackend(), destroyViewBackend, made);
}

}  // namespace plexora::platform::detail
