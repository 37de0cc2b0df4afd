// The engine's two web view flavours, both shells around a WebPage.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainLoopGLib.h"
#include "platform/web/SyncWebView.h"
#include "platform/web/WebPage.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewMakerDefaults.h"

namespace plexora::platform {

namespace {

// Description given to the timeout Error that EngineSyncWebView::evaluateJavaScript returns when
// no answer arrives before its deadline.
constexpr const char* kScriptTimedOutDescription = "The JavaScript evaluation timed out";

// The shared half: everything but scripts and delegates goes to the page.
template <class Interface>
class EngineContentView : public Interface {
 public:
  // Each call goes straight to page_, which is set only by makePage, which each derived
  // constructor calls last, once its event handlers are built.
  void loadHTMLString(const std::string& html, const std::string& baseURL) override { page_->loadHTML(html, baseURL); }
  void loadURL(const std::string& url) override { page_->loadURL(url); }
  void goBack() override { page_->goBack(); }
  void goForward() override { page_->goForward(); }
  void reload() override { page_->reload(); }
  void stopLoading() override { page_->stopLoading(); }
  bool canGoBack() const override { return page_->canGoBack(); }
  bool canGoForward() const override { return page_->canGoForward(); }
  bool isLoading() const override { return page_->isLoading(); }
  std::string url() const override { return page_->url(); }
  std::string userAgent() const override { return page_->userAgent(); }
  void setCustomUserAgent(const std::string& userAgent) override { page_->setCustomUserAgent(userAgent); }
  void setFrameSize(std::uint32_t pixelWidth, std::uint32_t pixelHeight) override {
    page_->setSize(pixelWidth, pixelHeight);
  }
  std::shared_ptr<Image> snapshot() const override { return page_->snapshot(); }
  void setFrameHandler(std::function<void()> handler) override { page_->setFrameHandler(std::move(handler)); }
  void sendPointer(WebPointerPhase phase, std::int32_t x, std::int32_t y) override { page_->sendPointer(phase, x, y); }

 protected:
  // The events capture the view itself: the page, and with it every queued
  // event, goes before the view does.
  void makePage(detail::WebPageEvents events, WebProcessSharing sharing) {
    page_ = std::make_unique<detail::WebPage>(1, 1, std::move(events), sharing);
  }
  detail::WebPage& page() { return *page_; }

 private:
  std::unique_ptr<detail::WebPage> page_;
};

// The asynchronous flavour: navigation events go to a weakly held WebViewNavigationDelegate, and
// script results come back through a completion on the main queue.
class EngineWebView final : public EngineContentView<WebView> {
 public:
  explicit EngineWebView(WebProcessSharing sharing) {
    detail::WebPageEvents events;
    // The delegate answers by calling `decide` itself, now or later. With no delegate set, or one
    // already destroyed, every navigation is allowed.
    events.decidePolicy = [this](const WebNavigationAction& action, WebPolicyDecisionHandler decide) {
      if (const auto delegate = delegate_.lock()) {
        delegate->decidePolicyForNavigationAction(*this, action, std::move(decide));
      } else {
        decide(WebNavigationPolicy::Allow);
      }
    };
    events.started = [this] {
      if (const auto delegate = delegate_.lock()) {
        delegate->didStartProvisionalNavigation(*this);
      }
    };
    events.finished = [this] {
      if (const auto delegate = delegate_.lock()) {
        delegate->didFinishNavigation(*this);
      }
    };
    // The page's `provisional` flag picks between the delegate's two failure callbacks.
    events.failed = [this](const Error& error, bool provisional) {
      if (const auto delegate = delegate_.lock()) {
        if (provisional) {
          delegate->didFailProvisionalNavigation(*this, error);
        } else {
          delegate->didFailNavigation(*this, error);
        }
      }
    };
    makePage(std::move(events), sharing);
  }

  // The completion is posted to the main queue instead of being called from the engine callback,
  // so it runs on a later main-loop turn even if the page answers at once. An empty completion is
  // skipped.
  void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) override {
    page().evaluate(script, [completion = std::move(completion)](Value result, std::optional<Error> error) mutable {
      DispatchQueue::main()->async(
          [completion = std::move(completion), result = std::move(result), error = std::move(error)]() mutable {
            if (completion) {
              completion(std::move(result), std::move(error));
            }
          });
    });
  }

  void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> delegate) override {
    delegate_ = std::move(delegate);
  }

 private:
  std::weak_ptr<WebViewNavigationDelegate> delegate_;
};

// The blocking flavour: its delegate answers navigation questions by return value, and scripts are
// waited for by running the GLib context.
class EngineSyncWebView final : public EngineContentView<SyncWebView> {
 public:
  explicit EngineSyncWebView(WebProcessSharing sharing) {
    detail::WebPageEvents events;
    // The delegate must answer synchronously through shouldStartLoad. A missing or expired
    // delegate means Allow, otherwise false maps to Cancel.
    events.decidePolicy = [this](const WebNavigationAction& action, WebPolicyDecisionHandler decide) {
      const auto delegate = delegate_.lock();
      const bool allowed = !delegate || delegate->shouldStartLoad(*this, action);
      decide(allowed ? WebNavigationPolicy::Allow : WebNavigationPolicy::Cancel);
    };
    events.started = [this] {
      if (const auto delegate = delegate_.lock()) {
        delegate->didStartLoad(*this);
      }
    };
    events.finished = [this] {
      if (const auto delegate = delegate_.lock()) {
        delegate->didFinishLoad(*this);
      }
    };
    // This delegate has only one failure callback, so the provisional flag is dropped.
    events.failed = [this](const Error& error, bool) {
      if (const auto delegate = delegate_.lock()) {
        delegate->didFailLoad(*this, error);
      }
    };
    makePage(std::move(events), sharing);
  }

  JavaScriptAnswer evaluateJavaScript(const std::string& script, double timeoutSeconds) override {
    // Shared with the engine's callback, which may come after a timeout.
    auto answer = std::make_shared<std::optional<JavaScriptAnswer>>();
    // The callback holds its own reference to `answer`. A result that comes after the timeout is
    // written into an object no caller reads anymore.
    page().evaluate(script, [answer](Value result, std::optional<Error> error) {
      if (error) {
        *answer = std::move(*error);
      } else {
        *answer = std::move(result);
      }
    });
    // A NaN or infinite timeout becomes 0 and a negative one is clamped to 0. Example: -3 or
    // infinity gives a deadline of now, so the loop never runs and only an answer already set by
    // evaluate is returned.
    const detail::SteadyDeadline deadline =
        detail::deadlineAfter(std::isfinite(timeoutSeconds) ? std::max(timeoutSeconds, 0.0) : 0.0);
    // Runs GLib context iterations until the callback fills `answer` or the deadline passes.
    // Events of other views on the same context are handled here too.
    while (!*answer && std::chrono::steady_clock::now() < *deadline) {
      if (!detail::iterateGLibContext(deadline, {})) {
        break;  // another thread owns the context: nothing here could answer
      }
    }
    // The moved-out value comes from the shared optional. A callback arriving later overwrites it
    // harmlessly.
    if (*answer) {
      return std::move(**answer);
    }
    return Error(kWebViewErrorDomain, kWebViewErrorJavaScriptTimedOut,
                 Dictionary{{kLocalizedDescriptionKey, kScriptTimedOutDescription}});
  }

  void setDelegate(std::weak_ptr<SyncWebViewDelegate> delegate) override { delegate_ = std::move(delegate); }

 private:
  std::weak_ptr<SyncWebViewDelegate> delegate_;
};

}  // namespace

// Default for delegates that do not decide navigation themselves: every action is allowed at once.
void WebViewNavigationDelegate::decidePolicyForNavigationAction(WebView&, const WebNavigationAction&,
                                                                WebPolicyDecisionHandler decisionHandler) {
  decisionHandler(WebNavigationPolicy::Allow);
}

namespace detail {

// Returned as shared_ptr, while each view holds its delegate only weakly, so the caller keeps the
// delegate alive.
std::shared_ptr<WebView> makeEngineWebView(WebProcessSharing sharing) {
  return std::make_shared<EngineWebView>(sharing);
}
std::shared_ptr<SyncWebView> makeEngineSyncWebView(WebProcessSharing sharing) {
  return std::make_shared<EngineSyncWebView>(sharing);
}

}  // namespace detail

}  // namespace plexora::platform
