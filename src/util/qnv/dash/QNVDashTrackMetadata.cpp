/*
 * Builds a representation's record in one of three addressing shapes from the shared fields plus
 * what that shape adds. Each factory sets only its own members, so the rest keep the defaults that
 * tell the shapes apart.
 */
#include "util/qnv/dash/QNVDashTrackMetadata.h"

namespace plexora {

QNVDashTrackMetadata QNVDashTrackMetadata::segmentBaseMetadata(QNVDashRepresentationFields fields,
                                                               QNVByteRange indexRange,
                                                               QNVByteRange initializationRange) {
  // Timeline entries stay unset here, so timelineEntries() answers none, which marks SegmentBase.
  QNVDashTrackMetadata track(std::move(fields));
  track.indexRange_ = indexRange;
  track.initializationRange_ = initializationRange;
  return track;
}

QNVDashTrackMetadata QNVDashTrackMetadata::segmentListMetadata(QNVDashRepresentationFields fields,
                                                               uint32_t timelineTimescale, uint32_t timelineDuration,
                                                               std::vector<QNVMpdTimelineEntry> timelineEntries,
                                                               bool startsEstimated) {
  QNVDashTrackMetadata track(std::move(fields));
  track.timelineTimescale_ = timelineTimescale;
  track.timelineDuration_ = timelineDuration;
  track.segmentStartsEstimated_ = startsEstimated;
  // Assigning the vector engages the optional even when the list is empty, so a SegmentList with
  // no segments still reads as a timeline shape.
  track.timelineEntries_ = std::move(timelineEntries);
  return track;
}

QNVDashTrackMetadata QNVDashTrackMetadata::segmentTemplateMetadata(QNVDashRepresentationFields fields,
                                                                   uint32_t timelineTimescale,
                                                                   std::vector<QNVMpdTimelineEntry> timelineEntries,
                                                                   std::optional<std::string> encodedInitData,
                                                                   std::optional<platform::URL> mpdUrl) {
  // Here the byte ranges keep kQNVByteRangeNotGiven and timelineDuration stays 0; init data and
  // the manifest URL are set only by this factory.
  QNVDashTrackMetadata track(std::move(fields));
  track.timelineTimescale_ = timelineTimescale;
  track.timelineEntries_ = std::move(timelineEntries);
  track.encodedInitData_ = std::move(encodedInitData);
  track.mpdUrl_ = std::move(mpdUrl);
  return track;
}

}  // namespace plexora
