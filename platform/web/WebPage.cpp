#include "platform/web/WebPage.h"

#include <wpe/webkit.h>
#include <wpe/wpe.h>

#include <algorithm>
#include <utility>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/web/ScriptResult.h"
#include "platform/web/SharedWebProcess.h"
#include "platform/web/WebEngineContext.h"
#include "platform/web/WebViewBackend.h"

namespace plexora::platform::detail {

namespace {

constexpr const char* kProcessEndedDescription = "The page's web process ended";
constexpr const char* kProcessOutOfMemoryDescription = "The page's web process ran out of memory";

// Every setting a page may change, from one settings object into another.
void copySettings(WebKitSettings* from, WebKitSettings* to) {
  guint count = 0;
  GParamSpec** properties = g_object_class_list_properties(G_OBJECT_GET_CLASS(from), &count);
  for (guint index = 0; index < count; ++index) {
    const GParamSpec* property = properties[index];
    if ((property->flags & G_PARAM_READWRITE) != G_PARAM_READWRITE || (property->flags & G_PARAM_CONSTRUCT_ONLY)) {
      continue;
    }
    GValue value = G_VALUE_INIT;
    g_value_init(&value, property->value_type);
    g_object_get_property(G_OBJECT(from), property->name, &value);
    g_object_set_property(G_OBJECT(to), property->name, &value);
    g_value_unset(&value);
  }
  g_free(properties);
}

WebNavigationType navigationType(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return WebNavigationType::LinkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
      return WebNavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return WebNavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return WebNavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return WebNavigationType::FormResubmitted;
    case WEBKIT_NAVIGATION_TYPE_OTHER:
      break;
  }
  return WebNavigationType::Other;
}

// One navigation decision the engine waits for. It is answered once; one
// dropped unanswered cancels the navigation, so the engine never waits
// forever.
class PendingDecision final {
 public:
  explicit PendingDecision(WebKitPolicyDecision* decision) : decision_(WEBKIT_POLICY_DECISION(g_object_ref(decision))) {}
  ~PendingDecision() {
    answer(WebNavigationPolicy::Cancel);
    g_object_unref(decision_);
  }
  PendingDecision(const PendingDecision&) = delete;
  PendingDecision& operator=(const PendingDecision&) = delete;

  void answer(WebNavigationPolicy policy) {
    if (answered_) {
      return;
    }
    answered_ = true;
    if (policy == WebNavigationPolicy::Allow) {
      webkit_policy_decision_use(decision_);
    } else {
      webkit_policy_decision_ignore(decision_);
    }
  }

 private:
  WebKitPolicyDecision* decision_;
  bool answered_ = false;
};

const char* terminationDescription(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return kProcessOutOfMemoryDescription;
    case WEBKIT_WEB_PROCESS_CRASHED:
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      break;
  }
  return kProcessEndedDescription;
}

Error loadError(const GError* error, const char* failingURL) {
  Dictionary userInfo{{kLocalizedDescriptionKey, std::string(error->message ? error->message : "")}};
  if (failingURL) {
    userInfo.set(kWebViewFailingURLStringKey, std::string(failingURL));
  }
  return Error(g_quark_to_string(error->domain), error->code, std::move(userInfo));
}

}  // namespace

struct WebPage::Impl : std::enable_shared_from_this<WebPage::Impl> {
  WebPageEvents events;
  WebProcessSharing sharing = WebProcessSharing::Shared;
  // The page's settings (its user agent above all), its own also when it
  // shares its process: a related view would otherwise take its relative's.
  // Once the view is made, the view's.
  WebKitSettings* settings = webkit_settings_new();
  // Made when the page is first given a size, or at its first use that needs
  // a view if that comes first, not with the page: a view begins at the size
  // it has then, and one made before its owner sized it would draw its first
  // frame at the wrong size and again.
  WebKitWebView* view = nullptr;
  ViewBackend* backend = nullptr;
  std::uint32_t pixelWidth = 1;
  std::uint32_t pixelHeight = 1;
  // The current load failed: the engine still ends it with a "finished" event,
  // which must not reach the delegate as a success.
  bool currentLoadFailed = false;
  // The current load replaced the page before; failing later, it failed
  // after the new page began to show.
  bool currentLoadCommitted = false;
  // A load was ever asked of this page: only then has a dead process taken
  // anything of it.
  bool asked = false;
  // The web process died under the page, which shows nothing until its next
  // load.
  bool processGone = false;
  // The user's pointer holds the first button down over the page.
  bool buttonDown = false;
  std::function<void()> frameHandler;
  // A call of the frame handler is queued and has not run yet.
  bool frameAnnounced = false;

  ~Impl() {
    dropView();
    g_object_unref(settings);
  }

  WebKitWebView* madeView() {
    if (!view) {
      makeView();
    }
    return view;
  }

  void makeView() {
    const auto anchor = sharing == WebProcessSharing::Shared
                            ? SharedWebProcess::lendUnusedAnchor(pixelWidth, pixelHeight)
                            : std::nullopt;
    if (anchor) {
      view = WEBKIT_WEB_VIEW(g_object_ref(anchor->view));
      backend = anchor->backend;
      // The anchor has a settings object of its own: another one set on a
      // view whose process runs leaves its page undrawn.
      WebKitSettings* viewSettings = webkit_web_view_get_settings(view);
      copySettings(settings, viewSettings);
      g_object_unref(settings);
      settings = WEBKIT_SETTINGS(g_object_ref(viewSettings));
      wpe_view_backend_dispatch_set_size(backend->wpeBackend(), pixelWidth, pixelHeight);
    } else {
      WebKitWebViewBackend* viewBackend = makeWebViewBackend(pixelWidth, pixelHeight, &backend);
      if (sharing == WebProcessSharing::Shared) {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "backend", viewBackend, "related-view",
                                            SharedWebProcess::join(pixelWidth, pixelHeight), "settings", settings,
                                            "is-ephemeral", TRUE, nullptr));
      } else {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "backend", viewBackend, "web-context",
                                            webEngineContext(), "settings", settings, "is-ephemeral", TRUE,
                                            nullptr));
      }
    }
    backend->setActive(true);
    backend->frameStored = [weakSelf = weak_from_this()] {
      if (const auto self = weakSelf.lock()) self->announceFrame();
    };
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    processGone = false;
  }

  void dropView() {
    if (!view) {
      return;
    }
    // The backend may live on with the view (a shared process's anchor).
    backend->frameStored = nullptr;
    g_signal_handlers_disconnect_by_data(view, this);
    webkit_web_view_stop_loading(view);
    if (sharing == WebProcessSharing::Shared) {
      SharedWebProcess::release(view);
    }
    g_object_unref(view);
    view = nullptr;
    backend = nullptr;
  }

  // Queued, as the page's events are: the engine's callback that stored the
  // frame is no place to run the owner's code.
  void announceFrame() {
    if (!frameHandler || frameAnnounced) {
      return;
    }
    frameAnnounced = true;
    DispatchQueue::main()->async([weakSelf = weak_from_this()] {
      const auto self = weakSelf.lock();
      if (!self) {
        return;
      }
      self->frameAnnounced = false;
      if (const auto handler = self->frameHandler) {
        handler();
      }
    });
  }

  // A shared page whose process died joins the shared process again in a
  // new view (for the old one the engine would start a process of its own);
  // its settings stay. Called before each new load.
  void prepareLoad() {
    asked = true;
    if (!view) {
      makeView();
      return;
    }
    if (!processGone || sharing != WebProcessSharing::Shared) {
      processGone = false;
      return;
    }
    dropView();
    makeView();
  }

  // Delegates hear of the engine's events from the main queue, and only
  // while the page lives.
  template <class Action>
  void post(Action action) {
    DispatchQueue::main()->async([weakSelf = weak_from_this(), action = std::move(action)]() mutable {
      if (const auto self = weakSelf.lock()) {
        action(*self);
      }
    });
  }

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      return FALSE;  // the engine shows what it can and refuses the rest
    }
    WebKitNavigationAction* navigation =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(navigation);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    WebNavigationAction action{uri ? uri : "", navigationType(webkit_navigation_action_get_navigation_type(navigation)),
                               type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION};
    auto pending = std::make_shared<PendingDecision>(decision);
    static_cast<Impl*>(data)->post([action = std::move(action), pending](Impl& self) {
      WebPolicyDecisionHandler decide = [pending](WebNavigationPolicy policy) { pending->answer(policy); };
      if (self.events.decidePolicy) {
        self.events.decidePolicy(action, std::move(decide));
      } else {
        decide(WebNavigationPolicy::Allow);
      }
    });
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
      self->currentLoadCommitted = true;
    }
    if (event == WEBKIT_LOAD_STARTED) {
      self->currentLoadFailed = false;
      self->currentLoadCommitted = false;
      self->post([](Impl& page) {
        if (page.events.started) {
          page.events.started();
        }
      });
    } else if (event == WEBKIT_LOAD_FINISHED && !self->currentLoadFailed) {
      self->post([](Impl& page) {
        if (page.events.finished) {
          page.events.finished();
        }
      });
    }
  }

  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* failingURL, GError* error, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->currentLoadFailed = true;
    const bool provisional = event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED;
    self->post([failure = loadError(error, failingURL), provisional](Impl& page) {
      if (page.events.failed) {
        page.events.failed(failure, provisional);
      }
    });
    return TRUE;  // no error page: the delegate decides what the user sees
  }

  // Every page of the process hears this. The engine ends no load of a page
  // whose process died, so the page's failure is told here, once.
  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->processGone = true;
    if (!self->asked) {
      return;
    }
    self->currentLoadFailed = true;
    const char* uri = webkit_web_view_get_uri(view);
    Dictionary userInfo{{kLocalizedDescriptionKey, std::string(terminationDescription(reason))}};
    if (uri) {
      userInfo.set(kWebViewFailingURLStringKey, std::string(uri));
    }
    const bool provisional = !self->currentLoadCommitted;
    self->post([failure = Error(kWebViewErrorDomain, kWebViewErrorWebProcessTerminated, std::move(userInfo)),
                provisional](Impl& page) {
      if (page.events.failed) {
        page.events.failed(failure, provisional);
      }
    });
  }
};

WebPage::WebPage(std::uint32_t pixelWidth, std::uint32_t pixelHeight, WebPageEvents events,
                 WebProcessSharing sharing)
    : impl_(std::make_shared<Impl>()) {
  impl_->events = std::move(events);
  impl_->sharing = sharing;
  impl_->pixelWidth = std::max(pixelWidth, 1u);
  impl_->pixelHeight = std::max(pixelHeight, 1u);
  // The engine starts with the first page, as it did when the view came with
  // it: its user agent is known from then on.
  webEngineContext();
}

WebPage::~WebPage() = default;

void WebPage::loadHTML(const std::string& html, const std::string& baseURL) {
  impl_->prepareLoad();
  webkit_web_view_load_html(impl_->view, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
}

void WebPage::loadURL(const std::string& url) {
  impl_->prepareLoad();
  webkit_web_view_load_uri(impl_->view, url.c_str());
}

namespace {

void finishScript(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ScriptCompletion> completion(static_cast<ScriptCompletion*>(data));
  GError* error = nullptr;
  WebKitJavascriptResult* answer = webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  ScriptResult converted;
  if (answer) {
    converted = scriptResultFromValue(webkit_javascript_result_get_js_value(answer));
    webkit_javascript_result_unref(answer);
  } else {
    converted = scriptResultFromError(error);
    g_clear_error(&error);
  }
  if (*completion) {
    (*completion)(std::move(converted.value), std::move(converted.error));
  }
}

}  // namespace

void WebPage::evaluate(const std::string& script, ScriptCompletion completion) {
  webkit_web_view_run_javascript(impl_->madeView(), script.c_str(), nullptr, finishScript,
                                 new ScriptCompletion(std::move(completion)));
}

// A page with no view yet has loaded nothing: it has no history, nothing to
// reload or stop, no address and no frame.
void WebPage::goBack() {
  if (impl_->view) webkit_web_view_go_back(impl_->view);
}
void WebPage::goForward() {
  if (impl_->view) webkit_web_view_go_forward(impl_->view);
}
void WebPage::reload() {
  if (!impl_->view) {
    return;
  }
  // A page in a new view has nothing to reload: it loads its address again.
  const std::string address = url();
  const bool renewed = impl_->processGone && impl_->sharing == WebProcessSharing::Shared;
  impl_->prepareLoad();
  if (renewed && !address.empty()) {
    webkit_web_view_load_uri(impl_->view, address.c_str());
  } else {
    webkit_web_view_reload(impl_->view);
  }
}
void WebPage::stopLoading() {
  if (impl_->view) webkit_web_view_stop_loading(impl_->view);
}
bool WebPage::canGoBack() const { return impl_->view && webkit_web_view_can_go_back(impl_->view); }
bool WebPage::canGoForward() const { return impl_->view && webkit_web_view_can_go_forward(impl_->view); }
bool WebPage::isLoading() const { return impl_->view && webkit_web_view_is_loading(impl_->view); }

std::string WebPage::url() const {
  const char* uri = impl_->view ? webkit_web_view_get_uri(impl_->view) : nullptr;
  return uri ? uri : "";
}

std::string WebPage::userAgent() const {
  const char* agent = webkit_settings_get_user_agent(impl_->settings);
  return agent ? agent : "";
}

void WebPage::setCustomUserAgent(const std::string& userAgent) {
  webkit_settings_set_user_agent(impl_->settings, userAgent.empty() ? nullptr : userAgent.c_str());
}

void WebPage::setSize(std::uint32_t pixelWidth, std::uint32_t pixelHeight) {
  impl_->pixelWidth = std::max(pixelWidth, 1u);
  impl_->pixelHeight = std::max(pixelHeight, 1u);
  if (impl_->backend) {
    wpe_view_backend_dispatch_set_size(impl_->backend->wpeBackend(), impl_->pixelWidth, impl_->pixelHeight);
  } else if (pixelWidth > 0 && pixelHeight > 0) {
    // Its first real size: the view can be made now, ahead of the first load.
    impl_->makeView();
  }
}

std::shared_ptr<Image> WebPage::snapshot() const {
  return impl_->backend ? impl_->backend->frames.image() : nullptr;
}

void WebPage::setFrameHandler(std::function<void()> handler) { impl_->frameHandler = std::move(handler); }

void WebPage::sendPointer(WebPointerPhase phase, std::int32_t x, std::int32_t y) {
  constexpr std::uint32_t kFirstButton = 1;
  if (!impl_->backend) {
    return;
  }
  const bool moved = phase == WebPointerPhase::Move;
  const bool pressed = phase == WebPointerPhase::Press;
  // A move while the button is down carries the button in its modifiers,
  // as a drag does.
  if (pressed) impl_->buttonDown = true;
  wpe_input_pointer_event event{};
  event.type = moved ? wpe_input_pointer_event_type_motion : wpe_input_pointer_event_type_button;
  event.time = static_cast<std::uint32_t>(g_get_monotonic_time() / 1000);
  event.x = x;
  event.y = y;
  event.button = moved ? 0 : kFirstButton;
  event.state = pressed ? 1 : 0;
  event.modifiers = moved && impl_->buttonDown ? wpe_input_pointer_modifier_button1 : 0;
  if (phase == WebPointerPhase::Release) impl_->buttonDown = false;
  wpe_view_backend_dispatch_pointer_event(impl_->backend->wpeBackend(), &event);
}

}  // namespace plexora::platform::detail
