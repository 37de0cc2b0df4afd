// The one web process the library's own pages share, as a phone's web views
// share their app's renderer: a banner beside the first costs its page alone,
// not a process and a second copy of the engine. One process for all of them,
// not one per few pages: a group would contain a crash to fewer ads, but cost
// each group a whole engine again, while the ads of a dead process recover
// with their next load anyway.
//
// The process is held by an anchor view, to which every shared page's view
// is related (WebKit's "related-view"). Relating each view to the one
// anchor, not to the page made before it, keeps the engine from chaining
// every page ever made to its predecessor.
//
// The anchor stays once made, like the engine's context: with it the process
// stays between one ad's page and the next, where the engine would otherwise
// keep the old process idle and start another for the next page.
//
// A view launches its process only when it first loads or runs a script, so
// a new anchor runs an empty script at once: the process then starts as the
// anchor is made (WebEngine::warmUp makes it before the first ad's page), and
// the first page finds it running or on its way. That script loads nothing,
// so the first page to need a view uses the anchor itself rather than a view
// beside it: a second page would be set up in the starting process before
// the first ad's, on the first ad's wait. The anchor is made at the size its
// maker expects that page to have: a view resized before its process has
// drawn draws once at the old size and only then at the new one.
//
// Thread safety: main thread only.
// Ownership: the anchor lives for the process, but for one whose web process
// died, which the next join() replaces. A page lent the anchor holds a
// reference of its own and hands the view back with release().
#pragma once

#include <cstdint>
#include <optional>

typedef struct _WebKitWebView WebKitWebView;

namespace plexora::platform::detail {

struct ViewBackend;

class SharedWebProcess final {
 public:
  SharedWebProcess() = delete;

  // The view a new shared page's view is to be related to. A new anchor, and
  // so a new process launched at once, when none runs (the first page or
  // the warm-up, or the process died).
  // `pixelWidth` and `pixelHeight`: the size a new anchor is made at.
  static WebKitWebView* join(std::uint32_t pixelWidth, std::uint32_t pixelHeight);

  struct Anchor {
    WebKitWebView* view;
    ViewBackend* backend;
  };
  // The running anchor itself, once per anchor, while no page has had it:
  // the page then uses it as its own view (not referenced for the caller).
  // Joins first, as join() does.
  static std::optional<Anchor> lendUnusedAnchor(std::uint32_t pixelWidth, std::uint32_t pixelHeight);

  // A shared page is done with its view. Were it the anchor, the page it
  // showed is ended there, as it would be with a view of its own: its scripts,
  // timers and media must not run on for an ad that is gone.
  static void release(WebKitWebView* view);
};

}  // namespace plexora::platform::detail
