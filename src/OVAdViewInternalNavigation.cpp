// The links the user activates in an HTML ad: command links go to the
// command processor with the validator's figures, any other link opens
// outside the application and counts as a click; and the touch record and
// presenter the processor asks for.
#include <cctype>
#include <string>

#include "OVAdViewInternal.h"
#include "adapters/views/contentcontainer/OVAdContentContainerTouchRecord.h"
#include "internal/browser/OVAdViewControllerProxy.h"
#include "platform/ui/Application.h"
#include "util/OVAdUtility.h"

namespace plexora {

namespace {

// These keys carry the validator's status, percentage and history into the command's event data.
constexpr const char* kAdViewInternalNavigationStatusKey = "vrc";
constexpr const char* kPercentageKey = "vp";
constexpr const char* kHistoryKey = "vh";

// This gives the value's decimal text, or "0" when Value yields no text.
std::string adViewInternalNavigationDecimalText(double value) { return platform::Value(value).text().value_or("0"); }

}  // namespace

// The scheme is lowercased before the comparison, so an upper-case spelling of the command scheme
// still matches.
bool OVAdViewInternal::isOVAdScheme(const platform::URL& url) {
  std::string scheme = url.scheme();
  for (char& character : scheme) {
    character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
  }
  return scheme == kOVAdCommandScheme;
}

// A link outside the command scheme logs a click, opens outside the application, reports the click
// handled at once, and always returns true. A command link returns the processor's answer.
bool OVAdViewInternal::processRequestURL(const platform::URL& url, const std::shared_ptr<OVAdDataModel>& adDataModel,
                                         const platform::Value& extraData) {
  if (isOVAdScheme(url)) {
    return processOVAdSchemeLink(url, adDataModel, extraData);
  }
  handleClickWithExtraData(extraData);
  platform::Application::shared()->openURL(url);
  finishHandlingClick();
  return true;
}

bool OVAdViewInternal::processOVAdSchemeLink(const platform::URL& url, const std::shared_ptr<OVAdDataModel>& adDataModel,
                                             const platform::Value& extraData) {
  // A non-dictionary `extraData` gives way to an empty dictionary. The three keys set below
  // overwrite any entries of the same name.
  platform::Dictionary eventData = extraData.isDictionary() ? extraData.asDictionary() : platform::Dictionary();
  if (viewabilityValidator_) {
    eventData.set(kAdViewInternalNavigationStatusKey,
                  std::to_string(static_cast<std::int64_t>(viewabilityValidator_->currentStatus())));
    eventData.set(kPercentageKey,
                  adViewInternalNavigationDecimalText(viewabilityValidator_->lastViewabilityPercentage()));
    eventData.set(kHistoryKey, viewabilityValidator_->viewabilityHistoryJSON());
  } else {
    // Without a validator, the status is Unknown, the percentage is the text of zero, and the
    // history is an empty dictionary.
    eventData.set(kAdViewInternalNavigationStatusKey,
                  std::to_string(static_cast<std::int64_t>(OVAdViewabilityStatus::Unknown)));
    eventData.set(kPercentageKey, adViewInternalNavigationDecimalText(0.0));
    eventData.set(kHistoryKey, platform::Dictionary());
  }
  // The callback holds the view weakly and does nothing once it is gone.
  const std::weak_ptr<OVAdViewInternal> weakSelf = sharedInternal();
  return commandHandler_->processCommand(
      url, platform::Value(std::move(eventData)), adDataModel,
      [weakSelf, extraData](OVAdCommand command, OVAdAction /*action*/, const std::shared_ptr<OVAdDataModel>&) {
        const auto self = weakSelf.lock();
        if (!self) {
          return;
        }
        switch (command) {
          case OVAdCommand::Click:
            self->handleClickWithExtraData(extraData);
            break;
          case OVAdCommand::Close:
            // A close is passed to the internal delegate only for an interstitial; otherwise it is
            // ignored.
            if (self->isInterstitial_) {
              if (const auto closer = self->internalDelegate()) closer->adViewWillClose(self);
            }
            break;
        }
      });
}

// The container logs the click only when there is one; adDidLogClick runs either way.
void OVAdViewInternal::handleClickWithExtraData(const platform::Value& extraData) {
  if (adContentContainer_) {
    adContentContainer_->logClickWithExtraData(extraData);
  }
  adDidLogClick();
}

void OVAdViewInternal::finishHandlingClick() {
  if (const auto target = delegate()) {
    target->adViewDidFinishHandlingClick(sharedAdView());
  }
}

// When the processor's presented view controller is dismissed, click handling ends.
void OVAdViewInternal::viewControllerDismissed(OVAdCommandProcessor& /*processor*/) { finishHandlingClick(); }

// The delegate's view controller is preferred. The view's own presenter is used when there is no
// delegate or it returns none.
std::shared_ptr<OVAdViewControllerProxy> OVAdViewInternal::viewControllerForPresentingModalView() {
  if (const auto target = delegate()) {
    if (const auto chosen = target->viewControllerForPresentingModalView()) {
      return OVAdViewControllerProxy::proxyWithViewController(chosen);
    }
  }
  return OVAdViewControllerProxy::proxyWithViewController(presenter());
}

// This yields nothing when there is no content container or the touch record holds none.
std::optional<platform::Value> OVAdViewInternal::commandProcessorTouchInformation(OVAdCommandProcessor& /*processor*/) {
  if (!adContentContainer_) {
    return std::nullopt;
  }
  if (auto record = OVAdContentContainerTouchRecord(*adContentContainer_)) {
    return platform::Value(std::move(*record));
  }
  return std::nullopt;
}

}  // namespace plexora
