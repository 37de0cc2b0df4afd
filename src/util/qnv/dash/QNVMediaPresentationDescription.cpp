#include "util/qnv/dash/QNVMediaPresentationDescription.h"

#include <libxml/parser.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "util/OVAdLogger.h"
#include "util/qnv/dash/QNVDashManifestPlace.h"
#include "util/qnv/dash/QNVDashManifestQuote.h"
#include "util/qnv/dash/QNVDashManifestText.h"
#include "util/qnv/dash/QNVDashNamespace.h"
#include "util/qnv/dash/QNVDashSegmentTimeline.h"
#include "util/qnv/dash/QNVDashUnreadAddressing.h"
#include "util/qnv/dash/QNVDashXPath.h"

namespace plexora {
namespace {

constexpr const char* kMediaPresentationDescriptionClassName = "QNVMediaPresentationDescription";

// Presentation level.
constexpr const char* kIsDynamicExpression = "/dash:MPD/@type='dynamic'";
constexpr const char* kDurationExpression = "/dash:MPD/@mediaPresentationDuration";
constexpr const char* kPublishFrameTimeExpression = "number(/dash:MPD/@publishFrameTime)";
constexpr const char* kAvailabilityEndTimeExpression = "/dash:MPD/@availabilityEndTime";
constexpr const char* kAccessibilityExpression = "//dash:Accessibility";
constexpr const char* kSchemeIdUriExpression = "string(@schemeIdUri)";
constexpr const char* kRepresentationExpression = "//dash:Representation";

// Representation level. An AdaptationSet's attribute precedes its
// Representation's in document order, so the last of the two is the
// Representation's own when it gives one.
constexpr const char* kIdExpression = "string(@id)";
constexpr const char* kWidthExpression = "number((../@width | @width)[last()])";
constexpr const char* kHeightExpression = "number((../@height | @height)[last()])";
constexpr const char* kBandwidthExpression = "number(@bandwidth)";
constexpr const char* kQualityLabelExpression = "string(@OVQualityLabel)";
constexpr const char* kMimeTypeExpression = "string((../@mimeType | @mimeType)[last()])";
constexpr const char* kCodecsExpression = "string((../@codecs | @codecs)[last()])";
constexpr const char* kChannelConfigurationExpression =
    // The scheme is kQNVSpatialAudioChannelLayoutScheme.
    "string(dash:AudioChannelConfiguration[@schemeIdUri='tag:plexora.video,2026:spatial-audio-layout']/@value)";
constexpr const char* kEncodedInitDataExpression = "string(dash:OVInitializationBinary/text())";
constexpr const char* kProjectionExpression = "string(../@OVProjection)";
constexpr const char* kHasSegmentBaseExpression = "dash:SegmentBase";
constexpr const char* kSegmentListExpression = "dash:SegmentList";
constexpr const char* kSegmentTemplateExpression = "dash:SegmentTemplate";
constexpr const char* kBaseUrlExpression = "translate(normalize-space(dash:BaseURL/text()), ' ', '')";
constexpr const char* kBaseUrlElementExpression = "dash:BaseURL";
constexpr const char* kIndexRangeExpression = "string(dash:SegmentBase/@indexRange)";
constexpr const char* kInitializationRangeExpression = "string(dash:SegmentBase/dash:Initialization/@range)";
constexpr const char* kRepresentationMpdUrlExpression =
    "translate(normalize-space(dash:OVRepresentationMPDURL/text()), ' ', '')";
constexpr const char* kTemplateInitializationExpression = "string(dash:SegmentTemplate/@initialization)";
constexpr const char* kTemplateMediaExpression = "string(dash:SegmentTemplate/@media)";
constexpr const char* kTemplateTimelineExpression = "dash:SegmentTemplate/dash:SegmentTimeline/dash:S";
constexpr const char* kTemplateTimescaleExpression = "number(dash:SegmentTemplate/@timescale)";
constexpr const char* kTemplateHasTimescaleExpression = "dash:SegmentTemplate/@timescale";
constexpr const char* kTemplateHasDurationExpression = "dash:SegmentTemplate/@duration";
constexpr const char* kTemplateHasTimelineExpression = "dash:SegmentTemplate/dash:SegmentTimeline";
constexpr const char* kSegmentUrlExpression = "dash:SegmentList/dash:SegmentURL";
constexpr const char* kListTimelineExpression = "dash:SegmentList/dash:SegmentTimeline/dash:S";
constexpr const char* kListInitializationExpression = "string(dash:SegmentList/dash:Initialization/@sourceURL)";
constexpr const char* kListTimescaleExpression = "number(dash:SegmentList/@timescale)";
constexpr const char* kListHasTimescaleExpression = "dash:SegmentList/@timescale";
constexpr const char* kListDurationExpression = "number(dash:SegmentList/@duration)";
constexpr const char* kMediaAttribute = "media";
constexpr const char* kMediaRangeAttribute = "mediaRange";

constexpr const char* kVideoMime = "video/mp4";
constexpr const char* kAudioMime = "audio/mp4";
constexpr const char* kWebmMime = "video/webm";
constexpr const char* kMediaPresentationDescriptionTimeIdentifier = "$Time$";
constexpr char kIdentifierDelimiter = '$';
// An identifier's name and format tag ("Number%05d"): a message quotes no
// more of the untrusted text.
constexpr size_t kLongestQuotedIdentifierName = 32;

constexpr const char* kNoDataMessage = "No mpd data provided";
constexpr const char* kUnrecognizedTypeMessage = "Unrecognized MPD type";
constexpr const char* kTypeSwitchMessage = "Video type switch";
constexpr const char* kCountMismatchFormat = "mismatch in counts SegmentList and SegmentTimeline %lu != %lu";
constexpr const char* kNilBaseMessage = "cannot construct segmented URLs from nil base URL";
constexpr const char* kWebmIgnoredFormat = "%s webm mime type ignored because not yet supported";
constexpr const char* kUnrecognizedMimeFormat = "Unrecognized mime type: %s";
constexpr const char* kTooLargeDescription = "Manifest larger than the XML reader accepts";
constexpr const char* kDocumentTypeDescription = "Manifest declares a document type";
constexpr const char* kNotDashDescription = "Manifest root is no MPD of the DASH namespace";
constexpr const char* kOuterTemplateDescription = "SegmentTemplate outside its Representation";
constexpr const char* kOuterListDescription = "SegmentList outside its Representation";
constexpr const char* kListInitializationDescription = "SegmentList without Initialization@sourceURL";
constexpr const char* kListMediaDescription = "SegmentURL without a @media";
constexpr const char* kListMediaRangeDescription = "SegmentURL with a @mediaRange";
constexpr const char* kListTimingDescription = "SegmentList with neither a SegmentTimeline nor a @duration";
constexpr const char* kListTimescaleDescription = "SegmentList with a @timescale that is no number from 1 to 2^31 - 1";
constexpr const char* kTemplateTimescaleDescription =
    "SegmentTemplate with a @timescale that is no number from 1 to 2^31 - 1";
constexpr const char* kListSpreadFormat =
    "%s: %zu segments of @duration %.3f s end at %.3f s, %s the presentation's %.3f s; each is taken as %.3f s";
constexpr const char* kListEndsBefore = "before";
constexpr const char* kListEndsAfter = "after";
constexpr const char* kSeveralPeriodsDescription = "Manifest with more than one Period";
constexpr const char* kRepeatedSegmentDescription = "SegmentTimeline S with a repeat count";
constexpr const char* kTemplateIdentifierFormat = "SegmentTemplate identifier %s, other than $Time$";
constexpr const char* kTemplateDurationDescription = "SegmentTemplate timed by @duration without a SegmentTimeline";
constexpr const char* kTemplateTimingDescription = "SegmentTemplate with neither a SegmentTimeline nor a @duration";
constexpr const char* kEmptyTimelineDescription = "SegmentTimeline without an S in a static manifest";
constexpr const char* kTemplateMediaDescription = "SegmentTemplate without a @media naming $Time$";
constexpr const char* kTemplateInitializationDescription =
    "SegmentTemplate without @initialization or inline initialization data";
constexpr const char* kUnformedUrlFormat = "%s \"%s\" forms no URL";
constexpr const char* kWithoutBaseFormat = "%s \"%s\" forms no URL without a BaseURL or the manifest's URL";
constexpr const char* kSegmentBaseWithoutBaseUrlDescription = "SegmentBase without a BaseURL forms no URL";
constexpr const char* kBaseUrlName = "BaseURL";
constexpr const char* kTemplateInitializationName = "SegmentTemplate @initialization";
constexpr const char* kTemplateMediaName = "SegmentTemplate @media";
constexpr const char* kListInitializationName = "Initialization@sourceURL";
constexpr const char* kListMediaName = "SegmentURL @media";
constexpr const char* kNoPlayableDescription = "No playable Representation";
constexpr const char* kNoRepresentationReason = "the manifest lists none";
constexpr const char* kNoAddressingReason = "no SegmentBase, SegmentList or SegmentTemplate";
constexpr const char* kWebmReason = "video/webm is not enabled";
constexpr const char* kMimeReasonFormat = "mime type \"%s\" is not played";
constexpr const char* kMoreReasonsFormat = " (and %zu more)";
constexpr const char* kPlaceSeparator = ": ";
constexpr const char* kMediaPresentationDescriptionErrorCodeKey = "code";
constexpr const char* kMediaPresentationDescriptionErrorMessageKey = "message";
constexpr const char* kErrorLineKey = "line";
constexpr const char* kErrorColumnKey = "column";
constexpr const char* kXmlPlaceFormat = "line %d, column %d";

// 2^64 as a double.
constexpr double kTwoTo64 = 18446744073709551616.0;
// A timescale absent from a SegmentList or SegmentTemplate.
constexpr uint32_t kDefaultTimescale = 1;
// Media times take a signed 32-bit timescale.
constexpr double kLargestTimescale = 2147483647.0;
// A list's segments spread over the presentation are timed at least this
// finely (units a second), so that no segment rounds to another length.
constexpr uint32_t kSpreadUnitsPerSecond = 1000;
// A list whose segments end this close to the presentation is timed as it
// says: a track that ends a little before another is no sign of segments
// longer than listed. A frame at the slowest common rate.
constexpr uint64_t kListMatchFramesPerSecond = 24;
constexpr uint64_t kMpdMillisecondsPerSecond = 1000;

// Wide enough for a product of two 64-bit counts.
__extension__ typedef unsigned __int128 MediaPresentationDescriptionWide;

std::mutex& parseMutex() {
  static std::mutex mutex;
  return mutex;
}

void setError(std::optional<platform::Error>* error, const char* domain, int64_t code, const std::string& description,
              platform::Dictionary details = {}) {
  if (error == nullptr) return;
  details.set(platform::kLocalizedDescriptionKey, platform::Value(description));
  *error = platform::Error(domain, code, std::move(details));
}

// A manifest refused for what it holds; `element` is where, null for the
// whole document.
void refuse(std::optional<platform::Error>* error, int64_t code, const std::string& reason, xmlNodePtr element) {
  const std::string place = QNVDashManifestPlace(element);
  platform::Dictionary details;
  if (!place.empty()) details.set(kQNVMpdErrorPlaceKey, platform::Value(place));
  if (const long line = QNVDashManifestLine(element); line > 0) {
    details.set(kQNVMpdErrorLineKey, platform::Value(int64_t{line}));
  }
  setError(error, kQNVMpdErrorDomain, code, place.empty() ? reason : reason + kPlaceSeparator + place,
           std::move(details));
}

std::string formatted(const char* format, const char* value) {
  char text[256];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The first identifier of a template text other than $Time$, as the
// text writes it ("$Number$", "$Time%05d$", "$$"); empty when it names no
// other. Only ASCII letters, digits and '%' are quoted, at most
// kLongestQuotedIdentifierName of them, and the closing '$' when it follows.
std::string unreadIdentifier(std::string text) {
  for (size_t at = text.find(kMediaPresentationDescriptionTimeIdentifier); at != std::string::npos;
       at = text.find(kMediaPresentationDescriptionTimeIdentifier)) {
    text.erase(at, std::string_view(kMediaPresentationDescriptionTimeIdentifier).size());
  }
  const size_t start = text.find(kIdentifierDelimiter);
  if (start == std::string::npos) return {};
  size_t end = start + 1;
  while (end < text.size() && end - start <= kLongestQuotedIdentifierName &&
         (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '%')) {
    ++end;
  }
  if (end < text.size() && text[end] == kIdentifierDelimiter) ++end;
  return text.substr(start, end - start);
}

uint64_t publishTimeFromNumber(double number) {
  if (!(number > 0)) return 0;
  if (number >= kTwoTo64) return UINT64_MAX;
  return static_cast<uint64_t>(number);
}

struct MediaPresentationDescriptionReading {
  QNVXPathContext& xpath;
  const std::optional<platform::URL>& mpdUrl;
  uint32_t segmentsFromEnd;
  // Only a live timeline is cut back to its edge: a static one is the whole
  // presentation, every segment of which is played.
  bool isDynamic;
  // The caller already holds segments of the presentation.
  bool segmentsHeld;
  // @mediaPresentationDuration; 0 when not given.
  uint32_t durationMS;
};

// The timescale an element gives (`number`, its XPath number), or 1 when it
// gives none; 0 when what it gives makes no media time.
uint32_t mpdTimescaleOf(bool given, double number) {
  if (!given) return kDefaultTimescale;
  if (!(number >= 1) || number > kLargestTimescale) return 0;
  return static_cast<uint32_t>(number);
}

// A list's segments back to back from 0, `duration` units each, when that
// is where a static presentation ends: within a frame of it, or with a last
// segment cut short by its end. Otherwise the list cannot say where its
// segments start (a packager that cuts at key frames writes its target as
// @duration over segments of other lengths), so they are spread evenly over
// the presentation. Only a list that ends within a frame is sure of its
// starts: for the others `startsEstimated` is set, and each segment's own
// decode time is left to say where it starts (a last segment cut short is
// as likely a target written over segments of other lengths). `timescale`
// and `duration` come back in the units of the entries.
std::vector<QNVMpdTimelineEntry> listSegmentsTimedByDuration(const MediaPresentationDescriptionReading& reading,
                                                             const std::vector<std::optional<platform::URL>>& mediaUrls,
                                                             xmlNodePtr list, uint32_t& timescale, uint32_t& duration,
                                                             bool& startsEstimated) {
  const size_t count = mediaUrls.size();
  std::vector<QNVMpdTimelineEntry> entries;
  entries.reserve(count);
  // Both ends in units of a timescale's millisecond.
  const MediaPresentationDescriptionWide listEnd =
      MediaPresentationDescriptionWide{count} * duration * kMpdMillisecondsPerSecond;
  const MediaPresentationDescriptionWide presentationEnd =
      MediaPresentationDescriptionWide{reading.durationMS} * timescale;
  const MediaPresentationDescriptionWide frame =
      MediaPresentationDescriptionWide{timescale} * kMpdMillisecondsPerSecond / kListMatchFramesPerSecond;
  const bool matches = listEnd + frame >= presentationEnd && presentationEnd + frame >= listEnd;
  const bool lastCutShort = count > 0 && listEnd > presentationEnd &&
                            listEnd - MediaPresentationDescriptionWide{duration} * kMpdMillisecondsPerSecond <
                                presentationEnd;
  // A spread gives each segment at least a millisecond, so a presentation
  // of fewer milliseconds than segments is taken as the list says.
  startsEstimated = !reading.isDynamic && reading.durationMS >= count && count > 0 && !matches;
  if (!startsEstimated || lastCutShort) {
    for (size_t i = 0; i < count; ++i) entries.emplace_back(uint64_t{duration} * i, duration, mediaUrls[i]);
    return entries;
  }
  const double segmentSeconds = static_cast<double>(duration) / timescale;
  const double presentationSeconds = static_cast<double>(reading.durationMS) / kMpdMillisecondsPerSecond;
  OV_LOG(kOVAdLogLevelWarn, kListSpreadFormat, QNVDashManifestPlace(list).c_str(), count, segmentSeconds,
         segmentSeconds * static_cast<double>(count), listEnd < presentationEnd ? kListEndsBefore : kListEndsAfter,
         presentationSeconds, presentationSeconds / static_cast<double>(count));
  const uint32_t scale = timescale < kSpreadUnitsPerSecond ? (kSpreadUnitsPerSecond + timescale - 1) / timescale : 1;
  timescale *= scale;
  duration = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{duration} * scale, UINT32_MAX));
  // At least one unit a segment (see above).
  const uint64_t total = uint64_t{reading.durationMS} * timescale / kMpdMillisecondsPerSecond;
  const auto startOf = [total, count](size_t i) {
    return static_cast<uint64_t>(MediaPresentationDescriptionWide{total} * i / count);
  };
  for (size_t i = 0; i < count; ++i) entries.emplace_back(startOf(i), startOf(i + 1) - startOf(i), mediaUrls[i]);
  return entries;
}

// Why a representation's template, list or timeline is refused, and where.
struct AddressingRefusal {
  int64_t code = 0;
  std::string reason;
  xmlNodePtr element = nullptr;
};

// A text of the manifest that forms no URL: nothing would ever be fetched
// from it, and the presentation would wait for it for good. `what` names
// the text, `format` says why when it is more than the text.
AddressingRefusal unformedUrl(const char* what, std::string_view text, xmlNodePtr element,
                              const char* format = kUnformedUrlFormat) {
  const std::string quoted = QNVDashQuotedManifestText(text);
  char description[256];
  std::snprintf(description, sizeof description, format, what, quoted.c_str());
  return {kQNVMpdErrorUnformedUrl, description, element};
}

// The representation's BaseURL text made into a URL against the manifest's
// URL: none for no text. A text that forms no URL (one that names a scheme
// but is no URL, or a relative one in a manifest read without its URL) is
// refused: false, with `refusal` set.
bool readBaseUrl(MediaPresentationDescriptionReading& reading, const std::string& text,
                 std::optional<platform::URL>& url, AddressingRefusal& refusal) {
  if (text.empty()) return true;
  url = QNVUrlFromReference(text, reading.mpdUrl);
  if (url) return true;
  const std::vector<xmlNodePtr> elements = reading.xpath.nodes(kBaseUrlElementExpression);
  refusal = unformedUrl(kBaseUrlName, text, elements.empty() ? refusal.element : elements.front());
  return false;
}

// The track, or in `refusal` why there is none.
std::optional<QNVDashTrackMetadata> readSegmentBase(MediaPresentationDescriptionReading& reading,
                                                    QNVDashRepresentationFields fields, AddressingRefusal& refusal) {
  const std::vector<xmlNodePtr> bases = reading.xpath.nodes(kHasSegmentBaseExpression);
  refusal.element = bases.empty() ? nullptr : bases.front();
  const std::string baseText = reading.xpath.string(kBaseUrlExpression);
  if (!readBaseUrl(reading, baseText, fields.initializationUrl, refusal)) return std::nullopt;
  // The file is the BaseURL's alone: without one nothing would be fetched.
  if (baseText.empty()) {
    refusal = {kQNVMpdErrorUnformedUrl, kSegmentBaseWithoutBaseUrlDescription, refusal.element};
    return std::nullopt;
  }
  const QNVByteRange indexRange = QNVRangeFromStartToEndString(reading.xpath.string(kIndexRangeExpression));
  const QNVByteRange initializationRange =
      QNVRangeFromStartToEndString(reading.xpath.string(kInitializationRangeExpression));
  return QNVDashTrackMetadata::segmentBaseMetadata(std::move(fields), indexRange, initializationRange);
}

// The track, or in `refusal` why there is none.
std::optional<QNVDashTrackMetadata> readSegmentTemplate(MediaPresentationDescriptionReading& reading, QNVDashRepresentationFields fields,
                                                        std::string encodedInitData, AddressingRefusal& refusal) {
  const std::vector<xmlNodePtr> templates = reading.xpath.nodes(kSegmentTemplateExpression);
  refusal.element = templates.empty() ? nullptr : templates.front();
  const std::string initialization = reading.xpath.string(kTemplateInitializationExpression);
  const std::string media = reading.xpath.string(kTemplateMediaExpression);
  std::string identifier = unreadIdentifier(initialization);
  if (identifier.empty()) identifier = unreadIdentifier(media);
  if (!identifier.empty()) {
    refusal = {kQNVMpdErrorUnsupportedAddressing, formatted(kTemplateIdentifierFormat, identifier.c_str()),
               refusal.element};
    return std::nullopt;
  }
  // Without its identifier every segment would be fetched from one URL.
  if (media.find(kMediaPresentationDescriptionTimeIdentifier) == std::string::npos) {
    refusal = {kQNVMpdErrorIncompleteTemplate, kTemplateMediaDescription, refusal.element};
    return std::nullopt;
  }
  // Segments are read from a timeline only: one timed by @duration alone,
  // or not timed at all, would be read as none, and fail only at the load.
  // A refresh of a stream that holds segments is the exception: a template
  // not timed at all lists no segment, as an empty timeline does, and the
  // loader's track check decides what the segments held do.
  if (!reading.xpath.boolean(kTemplateHasTimelineExpression)) {
    if (reading.xpath.boolean(kTemplateHasDurationExpression)) {
      refusal = {kQNVMpdErrorUnsupportedAddressing, kTemplateDurationDescription, refusal.element};
      return std::nullopt;
    }
    if (!reading.segmentsHeld) {
      refusal = {kQNVMpdErrorIncompleteTemplate, kTemplateTimingDescription, refusal.element};
      return std::nullopt;
    }
  }
  // Without either, the initialization URL would be the base directory.
  if (initialization.empty() && encodedInitData.empty()) {
    refusal = {kQNVMpdErrorIncompleteTemplate, kTemplateInitializationDescription, refusal.element};
    return std::nullopt;
  }

  const uint32_t timescale = mpdTimescaleOf(reading.xpath.boolean(kTemplateHasTimescaleExpression),
                                            reading.xpath.number(kTemplateTimescaleExpression));
  if (timescale == 0) {
    refusal = {kQNVMpdErrorMalformedTimeline, kTemplateTimescaleDescription, refusal.element};
    return std::nullopt;
  }

  const std::string representationMpdText = reading.xpath.string(kRepresentationMpdUrlExpression);
  const std::optional<platform::URL> representationMpdUrl = QNVUrlFromReference(representationMpdText, reading.mpdUrl);
  const bool initializationRelative = !initialization.empty() && !QNVIsAbsoluteReference(initialization);
  const bool needsBase = initializationRelative || !QNVIsAbsoluteReference(media);
  std::optional<platform::URL> base;
  // Texts that are whole URLs form theirs alone: a BaseURL beside them is
  // never joined to anything, so one that forms no URL (a relative one in a
  // manifest read without its URL) stops nothing.
  if (needsBase) {
    const std::string baseText = reading.xpath.string(kBaseUrlExpression);
    if (!readBaseUrl(reading, baseText, base, refusal)) return std::nullopt;
    if (baseText.empty()) {
      if (const auto& manifest = representationMpdUrl ? representationMpdUrl : reading.mpdUrl) {
        base = QNVDirectoryUrl(*manifest);
      }
    }
  }
  // Without a base (a manifest read without its URL, no BaseURL) only a
  // text that is a whole URL forms one; from a relative text nothing would
  // ever be fetched.
  if (needsBase && !base) {
    OV_LOG(kOVAdLogLevelWarn, "%s", kNilBaseMessage);
    refusal = initializationRelative
                  ? unformedUrl(kTemplateInitializationName, initialization, refusal.element, kWithoutBaseFormat)
                  : unformedUrl(kTemplateMediaName, media, refusal.element, kWithoutBaseFormat);
    return std::nullopt;
  }
  if (!initialization.empty()) {
    fields.initializationUrl = QNVUrlFromBase(base, initialization);
    if (!fields.initializationUrl) {
      refusal = unformedUrl(kTemplateInitializationName, initialization, refusal.element);
      return std::nullopt;
    }
  }
  const auto segmentTemplate = std::make_shared<const QNVDashSegmentTemplate>(std::move(base), media);

  const std::vector<xmlNodePtr> segments = reading.xpath.nodes(kTemplateTimelineExpression);
  // A live timeline may fill on a refresh; a static one never will. A live
  // stream that turns static listing none has ended with the segments it
  // holds, which play on.
  if (segments.empty() && !reading.isDynamic && !reading.segmentsHeld) {
    const std::vector<xmlNodePtr> timelines = reading.xpath.nodes(kTemplateHasTimelineExpression);
    refusal = {kQNVMpdErrorIncompleteTemplate, kEmptyTimelineDescription,
               timelines.empty() ? refusal.element : timelines.front()};
    return std::nullopt;
  }
  const size_t kept = std::max<size_t>(reading.segmentsFromEnd, 1);
  const size_t first = reading.isDynamic && segments.size() > reading.segmentsFromEnd ? segments.size() - kept : 0;
  QNVDashSegmentTimeline timeline =
      QNVReadSegmentTimeline(segments, first, [&segmentTemplate](size_t, uint64_t time) {
        return QNVDashSegmentUrl(segmentTemplate, std::to_string(time));
      });
  if (timeline.refusal != nullptr) {
    refusal = {kQNVMpdErrorMalformedTimeline, timeline.refusal, timeline.refusedElement};
    return std::nullopt;
  }
  const auto unformed = [](const QNVMpdTimelineEntry& entry) { return !entry.mediaAddress().hasUrl(); };
  if (std::any_of(timeline.entries.begin(), timeline.entries.end(), unformed)) {
    refusal = unformedUrl(kTemplateMediaName, media, refusal.element);
    return std::nullopt;
  }
  return QNVDashTrackMetadata::segmentTemplateMetadata(std::move(fields), timescale, std::move(timeline.entries),
                                                       std::move(encodedInitData), representationMpdUrl);
}

// The track, or in `refusal` why there is none.
std::optional<QNVDashTrackMetadata> readSegmentList(MediaPresentationDescriptionReading& reading, QNVDashRepresentationFields fields,
                                                    AddressingRefusal& refusal) {
  const std::vector<xmlNodePtr> lists = reading.xpath.nodes(kSegmentListExpression);
  refusal.element = lists.empty() ? nullptr : lists.front();
  const std::vector<xmlNodePtr> segmentUrls = reading.xpath.nodes(kSegmentUrlExpression);
  std::vector<std::optional<platform::URL>> mediaUrls;
  mediaUrls.reserve(segmentUrls.size());
  for (xmlNodePtr segmentUrl : segmentUrls) {
    // A byte range of a file the list does not name would be fetched as
    // the whole file, again for each of its segments.
    if (xmlHasNsProp(segmentUrl, reinterpret_cast<const xmlChar*>(kMediaRangeAttribute), nullptr) != nullptr) {
      refusal = {kQNVMpdErrorUnsupportedAddressing, kListMediaRangeDescription, segmentUrl};
      return std::nullopt;
    }
    const std::string media = QNVAttributeText(segmentUrl, kMediaAttribute);
    mediaUrls.push_back(QNVUrlFromReference(media, reading.mpdUrl));
    if (!mediaUrls.back()) {
      if (media.empty()) {
        refusal = {kQNVMpdErrorIncompleteSegmentList, kListMediaDescription, segmentUrl};
      } else {
        refusal = unformedUrl(kListMediaName, media, segmentUrl);
      }
      return std::nullopt;
    }
  }
  const std::string initialization = reading.xpath.string(kListInitializationExpression);
  fields.initializationUrl = QNVUrlFromReference(initialization, reading.mpdUrl);
  if (!fields.initializationUrl) {
    if (initialization.empty()) {
      refusal = {kQNVMpdErrorIncompleteSegmentList, kListInitializationDescription, refusal.element};
    } else {
      refusal = unformedUrl(kListInitializationName, initialization, refusal.element);
    }
    return std::nullopt;
  }
  uint32_t timescale = mpdTimescaleOf(reading.xpath.boolean(kListHasTimescaleExpression),
                                      reading.xpath.number(kListTimescaleExpression));
  if (timescale == 0) {
    refusal = {kQNVMpdErrorMalformedTimeline, kListTimescaleDescription, refusal.element};
    return std::nullopt;
  }
  uint32_t duration = QNVUInt32FromXPathNumber(reading.xpath.number(kListDurationExpression));

  std::vector<xmlNodePtr> segments = reading.xpath.nodes(kListTimelineExpression);
  std::vector<QNVMpdTimelineEntry> entries;
  bool startsEstimated = false;
  if (segments.empty()) {
    if (duration == 0) {
      refusal = {kQNVMpdErrorIncompleteSegmentList, kListTimingDescription, refusal.element};
      return std::nullopt;
    }
    entries = listSegmentsTimedByDuration(reading, mediaUrls, refusal.element, timescale, duration, startsEstimated);
  } else {
    if (segments.size() != mediaUrls.size()) {
      OV_LOG(kOVAdLogLevelWarn, kCountMismatchFormat, static_cast<unsigned long>(mediaUrls.size()),
             static_cast<unsigned long>(segments.size()));
    }
    // Only segments that have a URL are read.
    segments.resize(std::min(segments.size(), mediaUrls.size()));
    QNVDashSegmentTimeline timeline = QNVReadSegmentTimeline(
        segments, 0, [&mediaUrls](size_t index, uint64_t) { return QNVDashSegmentUrl(mediaUrls[index]); });
    if (timeline.refusal != nullptr) {
      refusal = {kQNVMpdErrorMalformedTimeline, timeline.refusal, timeline.refusedElement};
      return std::nullopt;
    }
    entries = std::move(timeline.entries);
  }
  return QNVDashTrackMetadata::segmentListMetadata(std::move(fields), timescale, duration, std::move(entries),
                                                   startsEstimated);
}

// Why representations were dropped, for the refusal of a manifest from
// which none is read.
class DroppedRepresentations {
 public:
  void add(xmlNodePtr representation, const std::string& reason) {
    if (count_++ == 0) first_ = QNVDashManifestPlace(representation) + kPlaceSeparator + reason;
  }
  std::string description() const {
    std::string text = std::string(kNoPlayableDescription) + kPlaceSeparator;
    if (count_ == 0) return text + kNoRepresentationReason;
    text += first_;
    if (count_ > 1) {
      char more[64];
      std::snprintf(more, sizeof more, kMoreReasonsFormat, count_ - 1);
      text += more;
    }
    return text;
  }

 private:
  size_t count_ = 0;
  std::string first_;
};

}  // namespace

std::shared_ptr<const QNVMediaPresentationDescription>
QNVMediaPresentationDescription::presentationDescriptionWithContentsOfXml(std::string_view xml,
                                                                          const std::optional<platform::URL>& mpdUrl,
                                                                          uint32_t segmentsFromEndToStartForLive,
                                                                          bool vp9Enabled,
                                                                          std::optional<platform::Error>* error,
                                                                          bool segmentsHeld) {
  const std::lock_guard lock(parseMutex());
  if (xml.empty()) OV_LOG(kOVAdLogLevelWarn, "%s", kNoDataMessage);
  if (xml.size() > static_cast<size_t>(INT_MAX)) {
    setError(error, kQNVMpdErrorDomain, kQNVMpdErrorTooLarge, kTooLargeDescription);
    return nullptr;
  }
  const QNVXmlDocument document(xml);
  if (document.document() == nullptr) {
    platform::Dictionary xmlError{
        {kMediaPresentationDescriptionErrorCodeKey, platform::Value(int64_t{document.errorCode()})},
        {kMediaPresentationDescriptionErrorMessageKey, platform::Value(document.errorMessage())},
        {kErrorLineKey, platform::Value(int64_t{document.errorLine()})},
        {kErrorColumnKey, platform::Value(int64_t{document.errorColumn()})}};
    char place[64];
    std::snprintf(place, sizeof place, kXmlPlaceFormat, document.errorLine(), document.errorColumn());
    setError(error, kQNVXmlParserErrorDomain, kQNVXmlParserErrorCode, kQNVXmlParserErrorDescription,
             platform::Dictionary{{kQNVXmlErrorKey, platform::Value(std::move(xmlError))},
                                  {kQNVMpdErrorPlaceKey, platform::Value(std::string(place))}});
    return nullptr;
  }
  // A manifest needs no document type; one that declares it is refused
  // before any entity it declares can be expanded by a query.
  if (document.document()->intSubset != nullptr || document.document()->extSubset != nullptr) {
    setError(error, kQNVMpdErrorDomain, kQNVMpdErrorDocumentTypeDeclared, kDocumentTypeDescription);
    return nullptr;
  }
  if (!QNVAdoptDashNamespace(document.document())) {
    refuse(error, kQNVMpdErrorNotDash, kNotDashDescription, xmlDocGetRootElement(document.document()));
    return nullptr;
  }

  switch (const QNVDashUnreadFinding unread = QNVFindUnreadAddressing(document.document()); unread.kind) {
    case QNVDashUnreadAddressing::kTemplateOutsideRepresentation:
      refuse(error, kQNVMpdErrorUnsupportedAddressing, kOuterTemplateDescription, unread.element);
      return nullptr;
    case QNVDashUnreadAddressing::kListOutsideRepresentation:
      refuse(error, kQNVMpdErrorUnsupportedAddressing, kOuterListDescription, unread.element);
      return nullptr;
    case QNVDashUnreadAddressing::kSeveralPeriods:
      refuse(error, kQNVMpdErrorSeveralPeriods, kSeveralPeriodsDescription, unread.element);
      return nullptr;
    case QNVDashUnreadAddressing::kSegmentWithRepeatCount:
      refuse(error, kQNVMpdErrorUnsupportedAddressing, kRepeatedSegmentDescription, unread.element);
      return nullptr;
    case QNVDashUnreadAddressing::kNone:
      break;
  }

  QNVXPathContext xpath(document.document());

  Facts facts;
  facts.isDynamic = xpath.boolean(kIsDynamicExpression);
  facts.durationMS = QNVDurationMSFromISO8601(xpath.string(kDurationExpression));
  facts.publishFrameTimeMS = static_cast<double>(
      publishTimeFromNumber(std::strtod(xpath.string(kPublishFrameTimeExpression).c_str(), nullptr)));
  facts.availabilityEndTime = QNVDateFromManifestText(xpath.string(kAvailabilityEndTimeExpression));
  for (xmlNodePtr node : xpath.nodes(kAccessibilityExpression)) {
    xpath.setNode(node);
    facts.mpdAccessibilityDescription = xpath.string(kSchemeIdUriExpression);
  }

  std::vector<QNVDashTrackMetadata> audioTracks;
  std::vector<QNVDashTrackMetadata> videoTracks;
  DroppedRepresentations dropped;
  MediaPresentationDescriptionReading reading{xpath, mpdUrl, segmentsFromEndToStartForLive, facts.isDynamic,
                                              segmentsHeld, facts.durationMS};
  xpath.setNode(reinterpret_cast<xmlNodePtr>(document.document()));
  for (xmlNodePtr representation : xpath.nodes(kRepresentationExpression)) {
    xpath.setNode(representation);
    QNVDashRepresentationFields fields;
    fields.representationId = xpath.string(kIdExpression);
    const uint32_t width = QNVUInt32FromXPathNumber(xpath.number(kWidthExpression));
    const uint32_t height = QNVUInt32FromXPathNumber(xpath.number(kHeightExpression));
    fields.width = std::max(width, height);
    fields.height = std::min(width, height);
    fields.bandwidth = QNVUInt32FromXPathNumber(xpath.number(kBandwidthExpression));
    fields.qualityLabel = xpath.string(kQualityLabelExpression);
    fields.mimeType = xpath.string(kMimeTypeExpression);
    fields.codecs = xpath.string(kCodecsExpression);
    fields.audioChannelConfiguration = xpath.string(kChannelConfigurationExpression);
    std::string encodedInitData = xpath.string(kEncodedInitDataExpression);
    fields.projection = xpath.string(kProjectionExpression);

    int64_t type = kQNVDashVideoTypeNone;
    if (xpath.boolean(kHasSegmentBaseExpression)) {
      type = kQNVDashVideoTypeFragmented;
    } else if (xpath.boolean(kSegmentListExpression)) {
      type = kQNVDashVideoTypeSegmentList;
    } else if (xpath.boolean(kSegmentTemplateExpression)) {
      type = kQNVDashVideoTypeLive;
    } else {
      OV_LOG(kOVAdLogLevelWarn, "%s", kUnrecognizedTypeMessage);
      dropped.add(representation, kNoAddressingReason);
      continue;
    }
    if (facts.videoType != kQNVDashVideoTypeNone && facts.videoType != type) {
      OV_LOG(kOVAdLogLevelWarn, "%s", kTypeSwitchMessage);
    }
    facts.videoType = type;

    const std::string mimeType = fields.mimeType;
    std::optional<QNVDashTrackMetadata> track;
    AddressingRefusal refusal;
    if (type == kQNVDashVideoTypeFragmented) {
      track = readSegmentBase(reading, std::move(fields), refusal);
      facts.isFragmented = true;
    } else if (type == kQNVDashVideoTypeSegmentList) {
      track = readSegmentList(reading, std::move(fields), refusal);
    } else {
      track = readSegmentTemplate(reading, std::move(fields), std::move(encodedInitData), refusal);
    }
    if (!track) {
      refuse(error, refusal.code, refusal.reason, refusal.element);
      return nullptr;
    }

    if (mimeType == kVideoMime) {
      videoTracks.push_back(std::move(*track));
    } else if (mimeType == kAudioMime) {
      audioTracks.push_back(std::move(*track));
    } else if (mimeType == kWebmMime) {
      if (vp9Enabled) {
        videoTracks.push_back(std::move(*track));
      } else {
        OV_LOG(kOVAdLogLevelDebug, kWebmIgnoredFormat, kMediaPresentationDescriptionClassName);
        dropped.add(representation, kWebmReason);
      }
    } else {
      const std::string quotedMime = QNVDashQuotedManifestText(mimeType);
      OV_LOG(kOVAdLogLevelWarn, kUnrecognizedMimeFormat, quotedMime.c_str());
      dropped.add(representation, formatted(kMimeReasonFormat, quotedMime.c_str()));
    }
  }
  if (videoTracks.empty() && audioTracks.empty()) {
    refuse(error, kQNVMpdErrorNoPlayableRepresentation, dropped.description(), nullptr);
    return nullptr;
  }
  return std::make_shared<const QNVMediaPresentationDescription>(std::move(audioTracks), std::move(videoTracks),
                                                                 std::move(facts));
}

}  // namespace plexora
