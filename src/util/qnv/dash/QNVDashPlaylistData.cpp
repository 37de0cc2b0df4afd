/*
 * Keeps per-track playlist facts for a presentation: segmented and fragmented URLs, representation
 * properties, encoded init data and fragmented init lengths. Video keeps a map keyed by
 * representation id, and for URLs, properties and init data also a latest-added value. Audio keeps
 * only one latest value and ignores the id. A video lookup with an empty or unknown id logs or
 * soft-asserts and answers with a fallback: the latest-added value, the map's first entry, or 0,
 * depending on the method. Any other track is logged and answered with none or 0.
 */
#include "util/qnv/dash/QNVDashPlaylistData.h"

#include "util/OVAdLogger.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/dash/QNVDashManifestQuote.h"

namespace plexora {
namespace {

constexpr const char* kInitUrlNilIdMessage = "addSegmentedInitUrl called with nil representation_id";
constexpr const char* kInitUrlBeforeVideoMessage =
    "segmentedInitUrlForRepresentation called before video properties set";
constexpr const char* kInitUrlNilLookupMessage = "segmentedInitUrlForRepresentation called with nil representationId";
constexpr const char* kNoUrlFormat = "no url for representation:%s have:%s";
constexpr const char* kInitUrlBeforeAudioMessage =
    "segmentedInitUrlForRepresentation called before audio properties set";
constexpr const char* kInitUrlTrackFormat = "segmentedInitUrlForRepresentation called with undexpected track:%d";
constexpr const char* kPropertiesNilIdMessage = "addRepresentationProperties called with nil representation_id";
constexpr const char* kBitrateBeforeVideoMessage = "bitrateForRepresentation called before video properties set";
constexpr const char* kBitrateNilIdMessage = "bitrateForRepresentation called with nil representationId";
constexpr const char* kNoPropertiesFormat = "no properties for representation:%s have:%s";
constexpr const char* kBitrateBeforeAudioMessage = "bitrateForRepresentation called before audio properties set";
constexpr const char* kBitrateTrackFormat = "bitrateForRepresentation called with undexpected track:%d";
constexpr const char* kInitDataNilIdMessage = "addEncodedInitData called with nil representation_id";
constexpr const char* kNoInitDataFormat = "no initDataFor for representation:%s have:%s";
constexpr const char* kInitDataNilLookupMessage = "encodedDataInitForRepresentation called with nil representationId";
constexpr const char* kInitDataTrackFormat = "encodedDataInitForRepresentation called with undexpected track:%d";
constexpr const char* kFragmentedTrackFormat = "addFragmentedUrl called with undexpected track:%d";
constexpr const char* kFragmentedBeforeAudioMessage =
    "fragmentedUrlForRepresentation called before audio properties set";
constexpr const char* kFragmentedLookupTrackFormat = "fragmentedUrlForRepresentation called with undexpected track:%d";
constexpr const char* kZeroLengthMessage = "addFragmentedInitializationLength called with 0 length";
constexpr const char* kLengthBeforeAudioMessage =
    "fragmentedInitializationLengthForRepresentation called before audio properties set";
constexpr const char* kLengthTrackFormat =
    "fragmentedInitializationLengthForRepresentation called with undexpected track:%d";

template <typename Map>
std::string oneKey(const Map& map) {
  // Shows one key in the map's iteration order as a hint in log lines, quoted because ids come
  // from the manifest. An empty map gives "".
  return map.empty() ? std::string() : QNVDashQuotedManifestText(map.begin()->first);
}

}  // namespace

void QNVDashPlaylistData::addSegmentedInitUrl(const std::optional<platform::URL>& url,
                                              const std::string& representation, QNVTrackIndex track) {
  QNV_SOFT_ASSERT(url.has_value(), "addSegmentedInitUrl called with nil url");
  if (track == kQNVVideoTrack) {
    // The fallback is set even when the id is empty and even to none, so the last call always
    // decides what unknown ids get.
    videoSegmentedInitUrl_ = url;
    if (representation.empty()) {
      OV_LOG(kOVAdLogLevelWarn, "%s", kInitUrlNilIdMessage);
    } else if (url) {
      segmentedInitUrls_.insert_or_assign(representation, *url);
    } else {
      // An absent URL removes the representation's entry, so its lookups fall back to the latest
      // value.
      segmentedInitUrls_.erase(representation);
    }
  } else if (track == kQNVAudioTrack) {
    // Audio ignores the representation id.
    audioSegmentedInitUrl_ = url;
  }
}

std::optional<platform::URL> QNVDashPlaylistData::segmentedInitUrlForRepresentation(const std::string& representation,
                                                                                    QNVTrackIndex track) const {
  if (track == kQNVVideoTrack) {
    // Only logs; the lookup still runs and may return none.
    if (!videoSegmentedInitUrl_) OV_LOG(kOVAdLogLevelWarn, "%s", kInitUrlBeforeVideoMessage);
    if (representation.empty()) {
      OV_LOG(kOVAdLogLevelWarn, "%s", kInitUrlNilLookupMessage);
      return videoSegmentedInitUrl_;
    }
    const auto found = segmentedInitUrls_.find(representation);
    if (found == segmentedInitUrls_.end()) {
      OV_LOG(kOVAdLogLevelWarn, kNoUrlFormat, QNVDashQuotedManifestText(representation).c_str(),
             oneKey(segmentedInitUrls_).c_str());
      return videoSegmentedInitUrl_;
    }
    return found->second;
  }
  if (track == kQNVAudioTrack) {
    if (!audioSegmentedInitUrl_) OV_LOG(kOVAdLogLevelWarn, "%s", kInitUrlBeforeAudioMessage);
    return audioSegmentedInitUrl_;
  }
  // Unknown tracks neither fall back nor assert.
  OV_LOG(kOVAdLogLevelWarn, kInitUrlTrackFormat, static_cast<int>(track));
  return std::nullopt;
}

int32_t QNVDashPlaylistData::fetchIndexForTrack(QNVTrackIndex track) const {
  if (track == kQNVVideoTrack) return videoFetchIndex;
  // Any track that is not video is answered with the audio index once the soft assert has fired.
  QNV_SOFT_ASSERT(track == kQNVAudioTrack, "Unexpected track: %d", static_cast<int>(track));
  return audioFetchIndex;
}

void QNVDashPlaylistData::addRepresentationProperties(const QNVDashRepresentationProperties& properties,
                                                      QNVTrackIndex track) {
  if (track == kQNVVideoTrack) {
    // Kept as the fallback even when the id is empty and the map entry is skipped.
    videoProperties_ = properties;
    if (properties.representationId().empty()) {
      OV_LOG(kOVAdLogLevelWarn, "%s", kPropertiesNilIdMessage);
    } else {
      properties_.insert_or_assign(properties.representationId(), properties);
    }
  } else if (track == kQNVAudioTrack) {
    audioProperties_ = properties;
  }
}

uint32_t QNVDashPlaylistData::bitrateForRepresentation(const std::string& representation, QNVTrackIndex track) const {
  if (track == kQNVVideoTrack) {
    if (!videoProperties_) OV_LOG(kOVAdLogLevelWarn, "%s", kBitrateBeforeVideoMessage);
    // Before any video properties are added, the fallback bandwidth is 0.
    const uint32_t fallback = videoProperties_ ? videoProperties_->bandwidth() : 0;
    if (representation.empty()) {
      OV_LOG(kOVAdLogLevelWarn, "%s", kBitrateNilIdMessage);
      return fallback;
    }
    const auto found = properties_.find(representation);
    if (found == properties_.end()) {
      OV_LOG(kOVAdLogLevelWarn, kNoPropertiesFormat, QNVDashQuotedManifestText(representation).c_str(),
             oneKey(properties_).c_str());
      return fallback;
    }
    return found->second.bandwidth();
  }
  if (track == kQNVAudioTrack) {
    if (!audioProperties_) OV_LOG(kOVAdLogLevelWarn, "%s", kBitrateBeforeAudioMessage);
    return audioProperties_ ? audioProperties_->bandwidth() : 0;
  }
  OV_LOG(kOVAdLogLevelWarn, kBitrateTrackFormat, static_cast<int>(track));
  return 0;
}

void QNVDashPlaylistData::addEncodedInitData(const std::string& data, const std::string& representation,
                                             QNVTrackIndex track) {
  // Empty data changes nothing: neither the fallback nor the map.
  if (data.empty()) return;
  if (track == kQNVVideoTrack) {
    videoEncodedInitData_ = data;
    if (representation.empty()) {
      OV_LOG(kOVAdLogLevelWarn, "%s", kInitDataNilIdMessage);
    } else {
      encodedInitDatas_.insert_or_assign(representation, data);
    }
  } else if (track == kQNVAudioTrack) {
    audioEncodedInitData_ = data;
  }
}

std::optional<std::string> QNVDashPlaylistData::encodedDataInitForRepresentation(const std::string& representation,
                                                                                 QNVTrackIndex track) const {
  if (track == kQNVVideoTrack) {
    if (representation.empty()) {
      OV_LOG(kOVAdLogLevelWarn, "%s", kInitDataNilLookupMessage);
      return videoEncodedInitData_;
    }
    const auto found = encodedInitDatas_.find(representation);
    if (found != encodedInitDatas_.end()) return found->second;
    // Warns only when there is a fallback to give. An unknown id with no fallback returns none
    // without a log.
    if (videoEncodedInitData_) {
      OV_LOG(kOVAdLogLevelWarn, kNoInitDataFormat, QNVDashQuotedManifestText(representation).c_str(),
             oneKey(encodedInitDatas_).c_str());
    }
    return videoEncodedInitData_;
  }
  // Audio answers with its single value, with no log even when it is none.
  if (track == kQNVAudioTrack) return audioEncodedInitData_;
  OV_LOG(kOVAdLogLevelWarn, kInitDataTrackFormat, static_cast<int>(track));
  return std::nullopt;
}

void QNVDashPlaylistData::noteFragmentedHost(const platform::URL& url) {
  // This method only ever clears the flag. One fragmented host that does not contain the domain
  // makes it false.
  if (url.host().find(kQNVDashOwnCdnDomain) == std::string::npos) isFragmentUrlOnOvCdn_ = false;
}

void QNVDashPlaylistData::addFragmentedUrl(const std::optional<platform::URL>& url, const std::string& representation,
                                           QNVTrackIndex track) {
  QNV_SOFT_ASSERT(url.has_value(), "addFragmentedUrl called with nil url");
  // Unknown tracks are refused before the host is looked at.
  if (track != kQNVVideoTrack && track != kQNVAudioTrack) {
    OV_LOG(kOVAdLogLevelWarn, kFragmentedTrackFormat, static_cast<int>(track));
    return;
  }
  // The host is checked for both tracks, before audio returns early.
  if (url) noteFragmentedHost(*url);
  if (track == kQNVAudioTrack) {
    audioFragmentedUrl_ = url;
    return;
  }
  // Unlike segmented init URLs, video with an empty id stores nothing here, because there is no
  // single video fallback for fragmented URLs.
  if (representation.empty()) {
    QNV_SOFT_ASSERT(false, "addFragmentedUrl called with nil representation_id");
    return;
  }
  if (url) {
    fragmentedUrls_.insert_or_assign(representation, *url);
  } else {
    fragmentedUrls_.erase(representation);
  }
}

std::optional<platform::URL> QNVDashPlaylistData::fragmentedUrlForRepresentation(const std::string& representation,
                                                                                 QNVTrackIndex track) const {
  if (track == kQNVVideoTrack) {
    // The map's first entry stands in for an empty or unknown id.
    const std::optional<platform::URL> first =
        fragmentedUrls_.empty() ? std::nullopt : std::optional<platform::URL>(fragmentedUrls_.begin()->second);
    if (representation.empty()) {
      QNV_SOFT_ASSERT(false, "fragmentedUrlForRepresentation called with nil representationId, returning first URL");
      return first;
    }
    const auto found = fragmentedUrls_.find(representation);
    if (found == fragmentedUrls_.end()) {
      QNV_SOFT_ASSERT(false, "no url for representation:%s have:%s",
                      QNVDashQuotedManifestText(representation).c_str(), oneKey(fragmentedUrls_).c_str());
      return first;
    }
    return found->second;
  }
  if (track == kQNVAudioTrack) {
    if (!audioFragmentedUrl_) OV_LOG(kOVAdLogLevelWarn, "%s", kFragmentedBeforeAudioMessage);
    return audioFragmentedUrl_;
  }
  OV_LOG(kOVAdLogLevelWarn, kFragmentedLookupTrackFormat, static_cast<int>(track));
  return std::nullopt;
}

void QNVDashPlaylistData::addFragmentedInitializationLength(uint64_t length, const std::string& representation,
                                                            QNVTrackIndex track) {
  if (track == kQNVVideoTrack) {
    // A zero length is logged but still stored.
    if (length == 0) OV_LOG(kOVAdLogLevelWarn, "%s", kZeroLengthMessage);
    if (representation.empty()) {
      QNV_SOFT_ASSERT(false, "addFragmentedInitializationLength called with nil representation_id");
      return;
    }
    fragmentedInitLengths_.insert_or_assign(representation, length);
  } else if (track == kQNVAudioTrack) {
    audioFragmentedInitLength_ = length;
  }
}

uint64_t QNVDashPlaylistData::fragmentedInitializationLengthForRepresentation(const std::string& representation,
                                                                              QNVTrackIndex track) const {
  if (track == kQNVVideoTrack) {
    if (representation.empty()) {
      QNV_SOFT_ASSERT(false, "fragmentedInitializationLengthForRepresentation called with nil representationId");
      // An empty id gets the first entry's length, but an unknown id gets 0.
      return fragmentedInitLengths_.empty() ? 0 : fragmentedInitLengths_.begin()->second;
    }
    const auto found = fragmentedInitLengths_.find(representation);
    if (found == fragmentedInitLengths_.end()) {
      QNV_SOFT_ASSERT(false, "no number for representation:%s have:%s",
                      QNVDashQuotedManifestText(representation).c_str(), oneKey(fragmentedInitLengths_).c_str());
      return 0;
    }
    return found->second;
  }
  if (track == kQNVAudioTrack) {
    // Audio treats 0 as not yet set, so a stored length of 0 also logs.
    if (audioFragmentedInitLength_ == 0) OV_LOG(kOVAdLogLevelWarn, "%s", kLengthBeforeAudioMessage);
    return audioFragmentedInitLength_;
  }
  OV_LOG(kOVAdLogLevelWarn, kLengthTrackFormat, static_cast<int>(track));
  return 0;
}

}  // namespace plexora
