/*
 * Turns a JSON bid into an OVAdBidPayload and checks that it belongs to the current request.
 * initWithJsonData needs a dictionary whose bid_id is a string holding a whole signed 64-bit
 * number. isPayloadValid then compares the optional sdk_version, placement_id, template and
 * device_id entries with the library version, the requested placement and template, and the
 * advertising identifier. A bid that passes is an ID payload, or a creative payload holding its
 * payload string's bytes when its type names the creative type. A failure returns null and, given
 * an error slot, stores an internal error with a generic or mismatch text.
 */
#include "dto/OVAdBidPayload.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "util/OVAdAdvertisingIdentifier.h"
#include "util/OVAdError.h"
#include "util/OVAdUtility.h"

namespace plexora {
namespace {

using platform::Value;

constexpr const char* kBidIDKey = "bid_id";
constexpr const char* kAdBidPayloadTypeKey = "type";
constexpr const char* kPayloadKey = "payload";
constexpr const char* kSDKVersionKey = "sdk_version";
constexpr const char* kPlacementIDKey = "placement_id";
constexpr const char* kTemplateKey = "template";
constexpr const char* kDeviceIDKey = "device_id";

constexpr const char* kInvalidBidPayloadMessage = "Invalid bid payload";
constexpr const char* kSDKVersionMismatchMessage = "Bid %s for SDK version %s being used on SDK version %s";
constexpr const char* kPlacementMismatchMessage = "Bid %s for placement %s being used on placement %s";
constexpr const char* kTemplateMismatchMessage = "Bid %s for type %ld being used on template %ld";
constexpr const char* kDeviceIDMismatchMessage = "Bid %s for device id %s being used on device id %s";

constexpr const char* kNoText = "(null)";

// Formats in two passes: the first snprintf only measures, and the second writes into a buffer one
// byte longer for the terminator, which the resize then drops. A negative length from a format
// error yields an empty string. For example, bid "7", placement "home" and requested "feed" give
// "Bid 7 for placement home being used on placement feed".
std::string mismatchMessage(const char* format, auto... arguments) {
  const int length = std::snprintf(nullptr, 0, format, arguments...);
  std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, arguments...);
  text.resize(static_cast<std::size_t>(std::max(length, 0)));
  return text;
}

// The error slot is optional: with a null pointer every failure is silent and the caller only sees
// the null result.
void fail(std::optional<platform::Error>* error, const std::string& description) {
  if (error != nullptr) {
    *error = OVAdError::getNSError(kOVAdErrorCodeInternalError, description);
  }
}

// The whole text as a signed 64-bit decimal number: digits with an optional
// leading "-", nothing else, within range.
std::optional<std::int64_t> bidIDFromText(const std::string& text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars rejects leading spaces and a plus sign, and the end check rejects trailing text. So
  // "-42" gives -42, while "42 " and "+42" give none, and a value past the int64 range fails with
  // result_out_of_range.
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  if (failure != std::errc() || stop != end) return std::nullopt;
  return value;
}

bool adBidPayloadEqualsIgnoringCase(std::string_view text, std::string_view other) {
  // ranges::equal also compares lengths, so strings of different length never match. Letters fold
  // through tolower in the current C locale, and the cast keeps bytes above 127 valid arguments.
  return std::ranges::equal(text, other, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

// The string under `key`; none when absent. Sets `wrongType` for a present
// value that is no string.
std::optional<std::string> stringEntry(const Value& payload, const char* key, bool& wrongType) {
  const Value* value = payload.find(key);
  if (value == nullptr) return std::nullopt;
  if (!value->isString()) {
    wrongType = true;
    return std::nullopt;
  }
  return value->asString();
}

// Used only in messages: a missing or non-string bid_id shows as "(null)".
std::string bidIDText(const Value& payload) {
  const Value* bidID = payload.find(kBidIDKey);
  return bidID != nullptr && bidID->isString() ? bidID->asString() : kNoText;
}

}  // namespace

bool OVAdBidPayload::hasServerResponse() const { return payloadType_ == kOVAdBidPayloadTypeCreative; }

// True for both ID and creative payloads; false only for the empty type.
bool OVAdBidPayload::hasBidID() const { return payloadType_ != kOVAdBidPayloadTypeEmpty; }

std::shared_ptr<OVAdBidPayload> OVAdBidPayload::initWithJsonData(std::string_view jsonData,
                                                                 const std::string& placementID,
                                                                 std::int64_t templateID,
                                                                 std::optional<platform::Error>* error) {
  std::shared_ptr<OVAdBidPayload> bidPayload(new OVAdBidPayload());
  const std::optional<Value> payload = OVAdUtility::getObjectFromJSONString(jsonData);
  // Text that is not JSON, or JSON that is not an object, fails with the generic message.
  if (!payload || !payload->isDictionary()) {
    fail(error, kInvalidBidPayloadMessage);
    return nullptr;
  }

  bool wrongType = false;
  // bid_id must be a JSON string. A numeric bid_id counts as the wrong type and fails here, the
  // same as a missing or unparsable one.
  const std::optional<std::string> bidID = stringEntry(*payload, kBidIDKey, wrongType);
  const std::optional<std::int64_t> bidIDValue = bidID ? bidIDFromText(*bidID) : std::nullopt;
  if (!bidIDValue) {
    fail(error, kInvalidBidPayloadMessage);
    return nullptr;
  }
  // The ID type is set before validation, but any later failure returns null, so no half-checked
  // payload reaches the caller.
  bidPayload->payloadType_ = kOVAdBidPayloadTypeID;
  bidPayload->bidID_ = *bidIDValue;

  // isPayloadValid fills the error slot itself, so no second message is written here.
  if (!isPayloadValid(*payload, placementID, templateID, error)) {
    return nullptr;
  }

  // wrongType is still false at this point, because a non-string bid_id has already returned. A
  // non-string type or payload now rejects the whole bid, even when the type is not the creative
  // one.
  const std::optional<std::string> type = stringEntry(*payload, kAdBidPayloadTypeKey, wrongType);
  const std::optional<std::string> creative = stringEntry(*payload, kPayloadKey, wrongType);
  if (wrongType) {
    fail(error, kInvalidBidPayloadMessage);
    return nullptr;
  }
  // A missing type, or any other value, leaves an ID payload. A creative type without a non-empty
  // payload string is invalid.
  if (type && adBidPayloadEqualsIgnoringCase(*type, kOVAdBidPayloadTypeCreative)) {
    if (!creative || creative->empty()) {
      fail(error, kInvalidBidPayloadMessage);
      return nullptr;
    }
    bidPayload->payloadType_ = kOVAdBidPayloadTypeCreative;
    bidPayload->serverResponse_ = platform::Bytes(creative->begin(), creative->end());
  }
  return bidPayload;
}

bool OVAdBidPayload::isPayloadValid(const Value& payload, const std::string& placementID, std::int64_t templateID,
                                    std::optional<platform::Error>* error) {
  if (!payload.isDictionary()) {
    fail(error, kInvalidBidPayloadMessage);
    return false;
  }
  const std::string bidID = bidIDText(payload);
  // Each check ends the validation at its first finding: a value of the
  // wrong type, or one that names something else.
  const auto mismatch = [error](bool wrongType, const std::string& message) {
    // A value of the wrong type gets the generic message instead of the mismatch text.
    fail(error, wrongType ? kInvalidBidPayloadMessage : message);
    return false;
  };
  bool wrongType = false;

  const std::optional<std::string> sdkVersion = stringEntry(payload, kSDKVersionKey, wrongType);
  // Every key is optional: an absent sdk_version passes, while a present one must equal
  // kOVAdLibraryVersion exactly, case included.
  if (wrongType || (sdkVersion && *sdkVersion != kOVAdLibraryVersion)) {
    return mismatch(wrongType, mismatchMessage(kSDKVersionMismatchMessage, bidID.c_str(),
                                               sdkVersion.value_or("").c_str(), kOVAdLibraryVersion));
  }

  const std::optional<std::string> bidPlacementID = stringEntry(payload, kPlacementIDKey, wrongType);
  // Compared exactly with the requested placement ID; an absent placement_id accepts any
  // placement.
  if (wrongType || (bidPlacementID && *bidPlacementID != placementID)) {
    return mismatch(wrongType, mismatchMessage(kPlacementMismatchMessage, bidID.c_str(),
                                               bidPlacementID.value_or("").c_str(), placementID.c_str()));
  }

  if (const Value* bidTemplate = payload.find(kTemplateKey)) {
    // A present template must satisfy isInteger and equal templateID. Otherwise the check fails
    // with the generic message for the wrong type, or with the template mismatch text.
    wrongType = !bidTemplate->isInteger();
    if (wrongType || bidTemplate->asInteger() != templateID) {
      return mismatch(wrongType,
                      mismatchMessage(kTemplateMismatchMessage, bidID.c_str(),
                                      static_cast<long>(bidTemplate->asInteger()), static_cast<long>(templateID)));
    }
  }

  const std::optional<std::string> deviceID = stringEntry(payload, kDeviceIDKey, wrongType);
  // The advertising identifier is fetched only when the bid names a device.
  const std::optional<std::string> currentDeviceID = deviceID ? getAdvertisingIdentifier() : std::nullopt;
  // Compares the optionals, so when no identifier is available, a bid naming a device fails and
  // the message shows "(null)" for the current one.
  if (wrongType || (deviceID && deviceID != currentDeviceID)) {
    return mismatch(wrongType, mismatchMessage(kDeviceIDMismatchMessage, bidID.c_str(), deviceID.value_or("").c_str(),
                                               currentDeviceID ? currentDeviceID->c_str() : kNoText));
  }
  return true;
}

}  // namespace plexora
