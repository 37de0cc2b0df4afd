// The rewarded video ad's side of its controller: kept apart from the public
// class so the host's header does not know the controller's interface.
// Each report goes on to the host's delegate.
//
// From a show until the ad has ended (it closed, and when a reward request
// went out, its outcome was told) the ad is kept among the ads showing: a
// host may let go of its ad while it shows, and the ad's controller still
// logs every event of it and a delegate the host still holds hears the
// rest of it.
//
// Thread safety: main thread only.
// Ownership: the ad owns it; it holds the ad weakly, as every delegate is
// held. The ads showing are kept by a list of the process's, never
// destroyed, as an ad may still be up when the process exits.
#pragma once

#include <memory>
#include <optional>

#include "controllers/OVDisplayAdController.h"
#include "plexora/OVRewardedVideoAd.h"

namespace plexora {

class OVRewardedVideoAdEvents final : public OVDisplayAdControllerDelegate {
 public:
  explicit OVRewardedVideoAdEvents(std::weak_ptr<OVRewardedVideoAd> ad) : ad_(std::move(ad)) {}

  void displayAdControllerLoaded(const std::shared_ptr<OVDisplayAdController>& controller) override;
  void displayAdControllerStopped(const std::shared_ptr<OVDisplayAdController>& controller) override;
  void displayAdController(const std::shared_ptr<OVDisplayAdController>& controller,
                           const platform::Error& error) override;
  void displayAdControllerImpression(const std::shared_ptr<OVDisplayAdController>& controller) override;
  void displayAdController(const std::shared_ptr<OVDisplayAdController>& controller,
                           const std::optional<platform::URL>& clickThruWithURL) override;
  void displayAdControllerUserClosed(const std::shared_ptr<OVDisplayAdController>& controller) override;
  void displayAdControllerVideoComplete(const std::shared_ptr<OVDisplayAdController>& controller) override;
  void displayAdControllerServerRewardSuccess(const std::shared_ptr<OVDisplayAdController>& controller) override;
  void displayAdControllerServerRewardFailed(const std::shared_ptr<OVDisplayAdController>& controller) override;
  // A rewarded ad has no view of the controller's to present.
  using OVDisplayAdControllerDelegate::displayAdController;

  // The ad is on screen: it is kept until it has ended.
  void adShown();

 private:
  // Lets go of the ad once the report that ends it has been told.
  void adEnded();

  // The ad and its delegate, both alive; none otherwise.
  std::pair<std::shared_ptr<OVRewardedVideoAd>, std::shared_ptr<OVRewardedVideoAdDelegate>> target() const;

  std::weak_ptr<OVRewardedVideoAd> ad_;
  // The video was watched: a rewarded user's reward goes out at the close.
  bool completed_ = false;
};

}  // namespace plexora
