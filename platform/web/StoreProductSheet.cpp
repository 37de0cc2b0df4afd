/*
 * Makes store product sheets and keeps two process-wide settings that they read: a maker that can
 * replace the default sheet, and the page address template. Both settings sit behind one mutex.
 * make() copies the maker under the lock and calls it after the lock is released, so a maker may
 * itself call installMaker() or the template accessors without deadlocking on that non-recursive
 * mutex. The default sheet puts the item identifier into the template and loads the result in a
 * web view with a process of its own. It reports the first navigation outcome through the load
 * completion, and adds its page view only once both the web view and the controller's view exist,
 * in whichever order they appear.
 */
#include "platform/web/StoreProductSheet.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/web/WebContentPageView.h"
#include "platform/web/WebView.h"

namespace plexora::platform {

namespace {

constexpr double kDoneBarHeight = 44.0;
constexpr double kDoneButtonWidth = 72.0;
constexpr const char* kDoneTitle = "Done";
// A light bar with a tinted button, as the system's sheets have, so the
// way out stands apart from the page.
constexpr Color kDoneBarColor = Color::grey(0.949, 1.0);
constexpr Color kDoneTintColor{0.0, 0.478, 1.0, 1.0};
constexpr const char* kInvalidParametersText = "The store parameters name no product";
constexpr const char* kNoPageAddressText = "No address of store product pages is set";

// Shared by every sheet; each field is read or written only while the mutex is held.
struct StoreSheetSettings {
  std::mutex mutex;
  StoreProductSheet::Maker maker;
  std::string urlTemplate;
};

StoreSheetSettings& storeSheetSettings() {
  // Never destroyed: sheets may be made while the process exits.
  static StoreSheetSettings* const instance = new StoreSheetSettings;
  return *instance;
}

// Identifiers go into the page address as they are, so only characters that
// need no escaping there are accepted.
std::optional<std::string> itemIdentifier(const Value& parameters) {
  // Anything but a dictionary, or a dictionary without the key, yields no identifier, and that
  // becomes the invalid-parameters error.
  const Value* identifier = parameters.isDictionary() ? parameters.find(kStoreProductSheetItemIdentifierKey) : nullptr;
  if (identifier == nullptr) {
    return std::nullopt;
  }
  std::string text;
  if (identifier->isInteger()) {
    // A number such as 123 becomes "123"; a negative one keeps its '-', which the filter below
    // accepts.
    text = std::to_string(identifier->asInteger());
  } else if (identifier->isString()) {
    text = identifier->asString();
  } else {
    return std::nullopt;
  }
  // The unsigned char parameter keeps isalnum defined for bytes above 127, which the default C
  // locale does not count as alphanumeric.
  const bool plain = std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.';
  });
  // all_of is true for an empty string, so emptiness is rejected here on its own.
  if (text.empty() || !plain) {
    return std::nullopt;
  }
  return text;
}

Error sheetError(std::int64_t code, const char* text) {
  return Error(kStoreProductSheetErrorDomain, code, Dictionary{{kLocalizedDescriptionKey, std::string(text)}});
}

// The product's web page in the engine.
class WebStoreProductSheet final : public StoreProductSheet, public WebViewNavigationDelegate {
 public:
  void loadProductWithParameters(const Value& parameters, LoadCompletion completion) override {
    // Stored first, so that both the early failure below and the navigation callbacks report
    // through complete(), which runs it at most once.
    completion_ = std::move(completion);
    const std::optional<std::string> identifier = itemIdentifier(parameters);
    std::string address = productPageURLTemplate();
    if (!identifier || address.empty()) {
      // A bad identifier is reported before a missing address: with both faults, the error is
      // invalid parameters.
      const Error error = identifier ? sheetError(kStoreProductSheetErrorNoPageAddress, kNoPageAddressText)
                                     : sheetError(kStoreProductSheetErrorInvalidParameters, kInvalidParametersText);
      const std::weak_ptr<WebStoreProductSheet> weakSelf = sharedSheet();
      // Posted rather than called, so the completion never runs inside this call; a sheet released
      // in the meantime drops it through the weak pointer.
      DispatchQueue::main()->async([weakSelf, error] {
        if (const auto self = weakSelf.lock()) self->complete(false, error);
      });
      return;
    }
    // Every placeholder is replaced, and each search resumes after the inserted identifier; with
    // "42", "a/{id}/b/{id}" becomes "a/42/b/42".
    for (std::size_t at = address.find(kStoreProductSheetIdentifierPlaceholder); at != std::string::npos;
         at = address.find(kStoreProductSheetIdentifierPlaceholder, at + identifier->size())) {
      address.replace(at, std::char_traits<char>::length(kStoreProductSheetIdentifierPlaceholder), *identifier);
    }
    webView_ = makeWebView(WebProcessSharing::OwnProcess);
    // sharedSheet() needs the sheet to be owned by a shared_ptr already, as make() ensures.
    webView_->setNavigationDelegate(sharedSheet());
    webView_->loadURL(address);
    // Adds the page only if loadView() already ran; otherwise loadView() adds it.
    showPage();
  }

  void loadView() override {
    auto root = std::make_shared<View>(Screen::main()->bounds());
    root->setBackgroundColor(Color::white());
    const double width = root->bounds().width();
    auto bar = std::make_shared<View>(Rect{0, 0, width, kDoneBarHeight});
    bar->setBackgroundColor(kDoneBarColor);
    bar->setAutoresizingMask(kAutoresizingFlexibleWidth);
    auto done = std::make_shared<Button>(Rect{0, 0, kDoneButtonWidth, kDoneBarHeight});
    done->setTitle(std::string(kDoneTitle), kControlStateNormal);
    done->setTitleColor(kDoneTintColor, kControlStateNormal);
    const std::weak_ptr<WebStoreProductSheet> weakSelf = sharedSheet();
    // A weak capture, because the button belongs to the view the sheet owns; a strong one would
    // keep the sheet alive through its own button.
    done->addAction(kControlEventTouchUpInside, [weakSelf](Control&, const Event*) {
      if (const auto self = weakSelf.lock()) self->finish();
    });
    bar->addSubview(done);
    root->addSubview(bar);
    setView(root);
    showPage();
  }

  // Every outcome goes to complete(), but only the first reaches the caller; later navigations,
  // such as a followed link, find the completion already taken.
  void didFinishNavigation(WebView&) override { complete(true, std::nullopt); }
  void didFailProvisionalNavigation(WebView&, const Error& error) override { complete(false, error); }
  void didFailNavigation(WebView&, const Error& error) override { complete(false, error); }

 private:
  std::shared_ptr<WebStoreProductSheet> sharedSheet() {
    return std::static_pointer_cast<WebStoreProductSheet>(shared_from_this());
  }
  // The page fills the sheet below the bar, once there is both a page and
  // a view; the load may start before the view is made, or after.
  void showPage() {
    const auto root = viewIfLoaded();
    // Returns early when either part is missing or the page view already exists, so the two
    // callers place it exactly once.
    if (!root || !webView_ || pageView_) return;
    const Rect bounds = root->bounds();
    pageView_ = std::make_shared<WebContentPageView>(webView_, Screen::main()->scale());
    // On a root shorter than the bar, the height clamps to zero instead of going negative.
    pageView_->setFrame({0, kDoneBarHeight, bounds.width(), std::max(0.0, bounds.height() - kDoneBarHeight)});
    pageView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    // Index 0 puts the page behind the bar.
    root->insertSubview(pageView_, 0);
  }
  void complete(bool loaded, const std::optional<Error>& error) {
    // exchange empties completion_ before the call, so a completion that triggers another
    // navigation event is never run twice.
    if (auto completion = std::exchange(completion_, nullptr)) completion(loaded, error);
  }

  LoadCompletion completion_;
  std::shared_ptr<WebView> webView_;
  std::shared_ptr<WebContentPageView> pageView_;
};

}  // namespace

std::shared_ptr<StoreProductSheet> StoreProductSheet::make() {
  Maker maker;
  {
    std::lock_guard lock(storeSheetSettings().mutex);
    maker = storeSheetSettings().maker;
  }
  // An installed maker's result is returned as it is.
  return maker ? maker() : std::make_shared<WebStoreProductSheet>();
}

StoreProductSheet::Maker StoreProductSheet::installMaker(Maker maker) {
  std::lock_guard lock(storeSheetSettings().mutex);
  // The swap hands back the previous maker, which ScopedStoreProductSheetMaker reinstalls in its
  // destructor.
  std::swap(storeSheetSettings().maker, maker);
  return maker;
}

void StoreProductSheet::setProductPageURLTemplate(std::string urlTemplate) {
  std::lock_guard lock(storeSheetSettings().mutex);
  storeSheetSettings().urlTemplate = std::move(urlTemplate);
}

std::string StoreProductSheet::productPageURLTemplate() {
  std::lock_guard lock(storeSheetSettings().mutex);
  return storeSheetSettings().urlTemplate;
}

void StoreProductSheet::viewDidDisappear(bool) {
  // The delegate is held weakly; once it is gone, nothing is told.
  if (const auto listener = delegate()) {
    listener->productSheetDidDisappear(std::static_pointer_cast<StoreProductSheet>(shared_from_this()));
  }
}

void StoreProductSheet::finish() {
  if (const auto listener = delegate()) {
    listener->productSheetDidFinish(std::static_pointer_cast<StoreProductSheet>(shared_from_this()));
  }
}

}  // namespace plexora::platform
