/*
 * Base adapter whose load, start, impression and click entry points throw an
 * internal-inconsistency exception. The exception's message names the run-time class and the
 * operation, so a subclass that leaves one of these un-overridden fails loudly when it is called.
 * getAdNetwork answers no network, and view registration, unregistration and impression misses do
 * nothing. The class name is taken from the dynamic type: it is demangled, stripped of template
 * arguments and namespaces, then spliced into the message. The delegate is held weakly.
 */
#include "adapters/OVDisplayAdAdapter.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "platform/foundation/Exception.h"

namespace plexora {

namespace {

constexpr const char* kNotImplementedFormat = "[%s %s:] not implemented.";

// Demangles with the Itanium ABI call; on a nonzero status or a null result the raw mangled name
// is returned instead. The call allocates the buffer with malloc, so it is freed on both paths
// (freeing null does nothing).
std::string demangled(const std::type_info& type) {
  int status = 0;
  char* text = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  if (status != 0 || text == nullptr) {
    std::free(text);
    return type.name();
  }
  std::string name(text);
  std::free(text);
  return name;
}

// "plexora::OVPXBannerAdAdapter" -> "OVPXBannerAdAdapter": the run time's
// class names carry no namespaces.
std::string unqualified(const std::string& name) {
  // Cutting at the first '<' first keeps a "::" inside template arguments from being taken as the
  // separator; npos passed to substr keeps the whole name. Example: "a::B<c::D>" becomes "a::B",
  // then "B".
  const std::string::size_type templateStart = name.find('<');
  const std::string plain = name.substr(0, templateStart);
  const std::string::size_type separator = plain.rfind("::");
  return separator == std::string::npos ? plain : plain.substr(separator + 2);
}

// Each find takes the first "%s" left, so the class name fills the first one and the operation the
// second: "OVPXFoo" and "loadAdData" give "[OVPXFoo loadAdData:] not implemented."
std::string notImplementedReason(const std::string& className, const char* operation) {
  std::string reason(kNotImplementedFormat);
  reason.replace(reason.find("%s"), 2, className);
  reason.replace(reason.find("%s"), 2, operation);
  return reason;
}

}  // namespace

OVDisplayAdAdapter::OVDisplayAdAdapter(std::weak_ptr<OVDisplayAdAdapterDelegate> delegate)
    : delegate_(std::move(delegate)) {}

// typeid on *this yields the dynamic type, so a subclass reports its own name, not the base's.
std::string OVDisplayAdAdapter::className() const { return unqualified(demangled(typeid(*this))); }

std::optional<std::string> OVDisplayAdAdapter::getAdNetwork() { return std::nullopt; }

void OVDisplayAdAdapter::loadAdData(const platform::Dictionary& /*adData*/, OVAdSize /*size*/,
                                    std::int64_t /*orientation*/, const std::string& /*placement*/,
                                    const std::shared_ptr<OVAdPlacementDefinition>& /*placementDefinition*/,
                                    const std::shared_ptr<OVRewardedVideoRewardData>& /*rewardData*/) {
  raiseNotImplemented("loadAdData");
}

bool OVDisplayAdAdapter::startAdFromRootViewController(
    const std::shared_ptr<OVAdViewControllerProxy>& /*rootViewController*/) {
  raiseNotImplemented("startAdFromRootViewController");
}

bool OVDisplayAdAdapter::startAdFromRootViewController(
    const std::shared_ptr<OVAdViewControllerProxy>& /*rootViewController*/, bool /*animated*/) {
  raiseNotImplemented("startAdFromRootViewController");
}

void OVDisplayAdAdapter::registerViewForInteraction(
    const std::shared_ptr<platform::View>& /*view*/,
    const std::shared_ptr<platform::ViewController>& /*viewController*/) {}

void OVDisplayAdAdapter::unregisterView() {}

void OVDisplayAdAdapter::onImpressionWithExtraData(const platform::Dictionary& /*extraData*/,
                                                   const platform::Dictionary& /*postData*/) {
  raiseNotImplemented("onImpressionWithExtraData");
}

void OVDisplayAdAdapter::onImpressionMissWithExtraData(const platform::Dictionary& /*extraData*/,
                                                       const platform::Dictionary& /*postData*/) {}

void OVDisplayAdAdapter::onClickForViewController(
    const std::shared_ptr<platform::ViewController>& /*viewController*/, const platform::Dictionary& /*extraData*/) {
  raiseNotImplemented("onClickForViewController");
}

// Throws rather than returns, so a caller of an unimplemented entry point never receives a value
// from it.
void OVDisplayAdAdapter::raiseNotImplemented(const char* operation) const {
  throw platform::Exception(platform::kInternalInconsistencyException, notImplementedReason(className(), operation));
}

}  // namespace plexora
