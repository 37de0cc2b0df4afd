#include "platform/web/SharedWebProcess.h"

#include <wpe/webkit.h>

#include <algorithm>
#include <cstdint>

#include "platform/web/WebEngineContext.h"
#include "platform/web/WebViewBackend.h"

namespace plexora::platform::detail {

namespace {

// Launches the process without a load: nothing for the page lent the
// anchor to cancel, and nothing in its history.
constexpr const char* kLaunchScript = "0";
// What the anchor shows once a page lent it is done.
constexpr const char* kEndedPage = "about:blank";

struct AnchorState {
  WebKitWebView* view = nullptr;
  ViewBackend* backend = nullptr;
  bool processGone = false;
  bool lent = false;
};

AnchorState& anchor() {
  // Never destroyed: pages may go while the process exits.
  static auto* const shared = new AnchorState;
  return *shared;
}

void onAnchorProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {
  anchor().processGone = true;
}

void dropAnchorView() {
  AnchorState& shared = anchor();
  if (!shared.view) {
    return;
  }
  g_signal_handlers_disconnect_by_func(shared.view, reinterpret_cast<gpointer>(onAnchorProcessTerminated), nullptr);
  g_object_unref(shared.view);
  shared = AnchorState{};
}

void makeAnchorView(std::uint32_t pixelWidth, std::uint32_t pixelHeight) {
  AnchorState& shared = anchor();
  WebKitWebViewBackend* viewBackend = makeWebViewBackend(pixelWidth, pixelHeight, &shared.backend);
  shared.view = webkit_web_view_new_with_context(viewBackend, webEngineContext());
  g_signal_connect(shared.view, "web-process-terminated", G_CALLBACK(onAnchorProcessTerminated), nullptr);
  webkit_web_view_run_javascript(shared.view, kLaunchScript, nullptr, nullptr, nullptr);
}

}  // namespace

WebKitWebView* SharedWebProcess::join(std::uint32_t pixelWidth, std::uint32_t pixelHeight) {
  AnchorState& shared = anchor();
  if (shared.processGone) {
    dropAnchorView();
  }
  if (!shared.view) {
    makeAnchorView(std::max(pixelWidth, 1u), std::max(pixelHeight, 1u));
  }
  return shared.view;
}

std::optional<SharedWebProcess::Anchor> SharedWebProcess::lendUnusedAnchor(std::uint32_t pixelWidth,
                                                                           std::uint32_t pixelHeight) {
  join(pixelWidth, pixelHeight);
  AnchorState& shared = anchor();
  if (shared.lent) {
    return std::nullopt;
  }
  shared.lent = true;
  return Anchor{shared.view, shared.backend};
}

void SharedWebProcess::release(WebKitWebView* view) {
  AnchorState& shared = anchor();
  // A dead anchor is replaced by the next join(), not woken with a load.
  if (view != shared.view || shared.processGone) {
    return;
  }
  shared.backend->setActive(false);
  webkit_web_view_load_uri(view, kEndedPage);
}

}  // namespace plexora::platform::detail
