/*
 * Serves native ads as table view rows. The row count comes from the manager's
 * uniqueNativeAdCount. Each row's cell is a template cell filled with that row's ad, and every row
 * gets one height derived from the template type. The factory overloads all lead to one that
 * checks the manager, builds the provider and makes it the manager's delegate. The cell class is
 * registered under a generated identifier the first time a cell is requested.
 */
#include "plexora/OVNativeAdTableViewCellProvider.h"

#include <utility>

#include "OVNativeAdCellProviderHeight.h"
#include "platform/foundation/UUID.h"
#include "plexora/OVNativeAdTableViewCell.h"

namespace plexora {

namespace {

constexpr const char* kCellProviderClassName = "OVNativeAdTableViewCellProvider";

}  // namespace

// The shortest form uses the generic template of height 300. Through the next overload, it also
// uses that template's default attributes.
std::shared_ptr<OVNativeAdTableViewCellProvider> OVNativeAdTableViewCellProvider::initWithManager(
    const std::shared_ptr<OVNativeAdsManager>& manager) {
  return initWithManager(manager, kOVNativeAdViewTypeGenericHeight300);
}

std::shared_ptr<OVNativeAdTableViewCellProvider> OVNativeAdTableViewCellProvider::initWithManager(
    const std::shared_ptr<OVNativeAdsManager>& manager, OVNativeAdViewTemplateType type) {
  return initWithManager(manager, type, OVNativeAdViewAttributes::defaultAttributesForType(type));
}

std::shared_ptr<OVNativeAdTableViewCellProvider> OVNativeAdTableViewCellProvider::initWithManager(
    const std::shared_ptr<OVNativeAdsManager>& manager, OVNativeAdViewTemplateType type,
    const std::shared_ptr<OVNativeAdViewAttributes>& attributes) {
  // The manager is checked before anything is built. The provider makes itself the manager's
  // delegate only once the returned shared pointer owns it.
  checkManager(manager);
  std::shared_ptr<OVNativeAdTableViewCellProvider> provider(
      new OVNativeAdTableViewCellProvider(manager, type, attributes));
  provider->becomeManagerDelegate();
  return provider;
}

OVNativeAdTableViewCellProvider::OVNativeAdTableViewCellProvider(std::shared_ptr<OVNativeAdsManager> manager,
                                                                 OVNativeAdViewTemplateType type,
                                                                 std::shared_ptr<OVNativeAdViewAttributes> attributes)
    : OVNativeAdTableViewAdProvider(std::move(manager)), type_(type), attributes_(std::move(attributes)) {}

std::size_t OVNativeAdTableViewCellProvider::numberOfRowsInSection(platform::TableView& /*tableView*/,
                                                                   std::size_t /*section*/) {
  // The section is ignored: every section shows the same number of rows, taken from the manager.
  return manager()->uniqueNativeAdCount();
}

std::shared_ptr<platform::TableViewCell> OVNativeAdTableViewCellProvider::cellForRowAtIndexPath(
    platform::TableView& tableView, const platform::IndexPath& indexPath) {
  // Registration happens once, on the first cell request, under a freshly generated identifier.
  // This keeps this provider's template cells apart from other cells registered on the table.
  if (!uniqueTableCellIdentifier_) {
    uniqueTableCellIdentifier_ = platform::makeUUIDString();
    tableView.registerClass(OVNativeAdTableViewCell::specializeCellForType(type_, attributes_),
                            *uniqueTableCellIdentifier_);
  }
  auto cell = tableView.dequeueReusableCellWithIdentifier(*uniqueTableCellIdentifier_, indexPath);
  // A dequeued cell that is not an ad cell is returned without being populated.
  if (const auto adCell = std::dynamic_pointer_cast<OVNativeAdTableViewCell>(cell)) {
    adCell->populate(nativeAdForRowAtIndexPath(tableView, indexPath));
  }
  return cell;
}

double OVNativeAdTableViewCellProvider::heightForRowAtIndexPath(platform::TableView& /*tableView*/,
                                                                const platform::IndexPath& /*indexPath*/) const {
  // Every row has the same height, fixed by the template type; the estimate returns the same
  // value.
  return OVNativeAdCellProviderHeight(type_, kCellProviderClassName);
}

double OVNativeAdTableViewCellProvider::estimatedHeightForRowAtIndexPath(platform::TableView& tableView,
                                                                         const platform::IndexPath& indexPath) const {
  return heightForRowAtIndexPath(tableView, indexPath);
}

}  // namespace plexora
