/*
 * Plays an MP4 file from local storage as an engine asset. Construction picks the asset's queue;
 * loading opens the movie on that queue, builds a video reader and an audio reader at time zero,
 * fails the asset when no video can be read, and then runs the load handler once. Seeks cancel
 * both readers and build new ones at the requested time. loadingError_ holds the last recorded
 * reason, while hasFailed_ decides whether that reason fails the asset and is returned by error().
 * The loaded time range is always the whole duration.
 */
#include "util/qnv/asset/QNVLocalMp4Asset.h"

#include <cmath>

#include "util/OVAdLogger.h"
#include "util/qnv/asset/QNVAssetRefusals.h"
#include "util/qnv/asset/QNVMovieDuration.h"
#include "util/qnv/core/QNVMediaStateQueue.h"

namespace plexora {

namespace {

constexpr const char* kCreatedLog = "%s created new asset with url:%s";
constexpr const char* kDeallocLog = "%s deallocing QNVAsset";
constexpr const char* kSeekLog = "%s seek to req time:%f";
constexpr const char* kResourceLoaderLog = "resourceLoader accessed in LocalMp4Asset";
constexpr const char* kDebugDetails = "localMp4";
// Keys of the dictionary that valueForKey builds for each loaded range.
constexpr const char* kLocalMp4AssetRangeStartKey = "start";
constexpr const char* kLocalMp4AssetRangeDurationKey = "duration";

// Where an audio track cannot be played.
constexpr const char* kAudioFormatErrorDomain = "QNVLocalMp4Asset";
// Posted without stop, so the video keeps playing without audio.
constexpr int64_t kAudioFormatErrorCode = 1;
constexpr const char* kAudioFormatErrorDescription = "The audio track's format cannot be described; it is not played.";
constexpr const char* kNoVideoTrackDescription = "The file holds no video track.";

// A reader's time range from `start` to the movie's end: one made for a
// seek ends where the movie does, not a movie's length after the seek.
platform::MediaTimeRange readingRangeFrom(const platform::MediaTime& start, const platform::MediaTime& duration) {
  // With a 10 s movie, a seek to 4 s reads 4–10 s. A start of 12 s is past the end, so it gives
  // the empty range 12–12.
  return platform::MediaTimeRange::fromStartToEnd(start, start > duration ? start : duration);
}

}  // namespace

platform::Size QNVDecodedOutputSize(platform::Size video, platform::Size container) {
  const double w = video.width;
  const double h = video.height;
  const double cw = container.width;
  const double ch = container.height;
  // Compared as w·ch against cw·h so that no dimension divides.
  if (w * ch > cw * h) {
    // The video is wider than the container, so its height is fitted. For a 1920×1080 video in a
    // 640×640 container, 1920·640 > 640·1080, which gives ceil(1137.8) = 1138 × 640. The width
    // still covers the container.
    return h > ch ? platform::Size{std::ceil(w * ch / h), ch} : video;
  }
  // The video is taller or has the same aspect, so its width is fitted. For 1080×1920 in 640×640
  // this gives 640 × 1138; a video smaller than the container is returned unchanged.
  return w > cw ? platform::Size{cw, std::ceil(h * cw / w)} : video;
}

std::shared_ptr<QNVLocalMp4Asset> QNVLocalMp4Asset::initWithLocalURL(const platform::URL& localURL,
                                                                     bool decompressedOutput,
                                                                     platform::Size containerDimensions) {
  // This overload always loads asynchronously.
  return initWithLocalURL(localURL, true, decompressedOutput, containerDimensions);
}

std::shared_ptr<QNVLocalMp4Asset> QNVLocalMp4Asset::initWithLocalURL(const platform::URL& localURL, bool async,
                                                                     bool decompressedOutput,
                                                                     platform::Size containerDimensions) {
  // The constructor is private, so std::make_shared cannot reach it, and the pointer is built from
  // new instead.
  return std::shared_ptr<QNVLocalMp4Asset>(
      new QNVLocalMp4Asset(localURL, async, decompressedOutput, containerDimensions));
}

QNVLocalMp4Asset::QNVLocalMp4Asset(platform::URL localURL, bool async, bool decompressedOutput,
                                   platform::Size containerDimensions)
    : localURL_(std::move(localURL)),
      async_(async),
      dispatchQueue_(async ? QNVMediaStateQueue() : platform::DispatchQueue::main()),
      isOutputDecompressed_(decompressedOutput),
      containerDimensions_(containerDimensions) {
  OV_LOG(kOVAdLogLevelVerbose, kCreatedLog, description().c_str(), localURL_.absoluteString().c_str());
}

QNVLocalMp4Asset::~QNVLocalMp4Asset() { OV_LOG(kOVAdLogLevelVerbose, kDeallocLog, description().c_str()); }

void QNVLocalMp4Asset::loadValuesAsynchronouslyForKeys(const std::vector<std::string>& /*keys*/,
                                                       std::function<void()> completionHandler) {
  // The factories always hand the asset out through shared_ptr. The captured copy keeps the asset
  // alive until the queued load has run.
  auto self = shared_from_this();
  QNVDispatchAsyncIfNeeded(async_, dispatchQueue_, [self, handler = std::move(completionHandler)]() mutable {
    self->startWithAsset(QNVLocalMp4Movie::open(self->localURL_.filePath().value_or("")), std::move(handler));
  });
}

void QNVLocalMp4Asset::startWithAsset(std::shared_ptr<const QNVLocalMp4Movie> movie,
                                      std::function<void()> completionHandler) {
  // The handler is stored here and taken back out before it is called.
  assetLoadedHandler_ = std::move(completionHandler);
  videoAsset_ = std::move(movie);
  // This must be set before the readers are made, because their time ranges end at duration_. It
  // is zero when the movie could not be opened.
  duration_ = videoAsset_ ? videoAsset_->duration() : platform::MediaTime::zero();
  // Clears the outcome of any earlier load so that a reload starts undecided.
  hasFailed_ = false;
  loadingError_.reset();
  createVideoReader(platform::MediaTime::zero());
  createAudioReader(platform::MediaTime::zero());
  // An error that createVideoReader recorded takes priority. Otherwise a missing or failed video
  // reader fails the load, with the movie's error, then the reader's error, then a no-video-track
  // error. Audio problems never fail the load, because createAudioReader never records
  // loadingError_.
  if (loadingError_) {
    failLoading(*loadingError_);
  } else if (!videoAssetReader_ || videoAssetReader_->status() == QNVLocalMp4ReaderStatus::Failed) {
    failLoading(videoAsset_->error().value_or(
        videoAssetReader_ && videoAssetReader_->error()
            ? *videoAssetReader_->error()
            : platform::Error(kQNVLocalMp4ReaderErrorDomain, kQNVLocalMp4ReaderErrorNoVideoTrack,
                              platform::Dictionary{{platform::kLocalizedDescriptionKey, kNoVideoTrackDescription}})));
  }
  // A refused file plays nothing: the header's duration is not its own.
  if (hasFailed_) duration_ = platform::MediaTime::zero();
  // The member is emptied before the call, so a handler that starts another load stores its own
  // handler and this one still runs only once.
  auto handler = std::move(assetLoadedHandler_);
  assetLoadedHandler_ = nullptr;
  if (handler) handler();
}

// Only the first video track is read. Having no track returns false without recording an error;
// startWithAsset then reports the missing track.
bool QNVLocalMp4Asset::createVideoReader(const platform::MediaTime& startTime) {
  const auto tracks = videoAsset_->tracksWithMediaType(QNVMediaType::Video);
  if (tracks.empty()) return false;
  const QNVLocalMp4Track& track = *tracks.front();
  if (track.frames.empty()) {
    loadingError_ = QNVNoVideoSamplesError();
    return false;
  }
  formatDesc_ = track.videoFormat;
  videoSampleEntryType_ = track.sampleEntryType;

  QNVLocalMp4OutputSettings settings;
  if (isOutputDecompressed_) {
    settings.decoded = true;
    // A reduced size is set only when both container sides are nonzero and a format exists.
    // Otherwise the reader decodes at its own size.
    if (containerDimensions_.width != 0 && containerDimensions_.height != 0 && formatDesc_) {
      const auto dimensions = formatDesc_->dimensions();
      settings.size = QNVDecodedOutputSize(
          {static_cast<double>(dimensions.width), static_cast<double>(dimensions.height)}, containerDimensions_);
    }
  }
  auto reader = std::make_unique<QNVLocalMp4TrackReader>(videoAsset_, track, settings);
  if (reader->status() == QNVLocalMp4ReaderStatus::Failed) {
    // The reader could not be made at all: the owner learns why from the
    // key status.
    loadingError_ = reader->error();
    return false;
  }
  // The range has to be set before startReading.
  reader->setTimeRange(readingRangeFrom(startTime, duration_));
  const bool started = reader->startReading();
  // The reader is kept even when it failed to start; the return value reports whether it started.
  videoAssetReader_ = std::move(reader);
  // Each new reader may report its own reading failure once.
  videoReaderFailureReported_ = false;

  const double w = track.naturalSize.width;
  const double h = track.naturalSize.height;
  const QNVAffineTransform& t = track.preferredTransform;
  // The size is passed through the transform's linear part. For a quarter turn (a=0, b=1, c=-1,
  // d=0), 1920×1080 becomes {-1080, 1920}.
  naturalSize_ = {t.a * w + t.c * h, t.b * w + t.d * h};
  preferredTransform_ = t;
  fps_ = track.nominalFrameRate;
  // Cleared so that trackHasMoreFrames answers for the new reader.
  videoBufferEnded_ = false;
  return started;
}

bool QNVLocalMp4Asset::createAudioReader(const platform::MediaTime& startTime) {
  const auto tracks = videoAsset_->tracksWithMediaType(QNVMediaType::Audio);
  // A file without audio counts as success, so a seek does not fail for lack of audio.
  if (tracks.empty()) return true;
  const QNVLocalMp4Track& track = *tracks.front();
  auto reader = std::make_unique<QNVLocalMp4TrackReader>(videoAsset_, track);
  // This returns false with the member still holding the earlier reader.
  if (reader->status() == QNVLocalMp4ReaderStatus::Failed) return false;
  reader->setTimeRange(readingRangeFrom(startTime, duration_));
  const bool started = reader->startReading();
  // The held sample belongs to the old reader, so it is dropped before the swap and none of its
  // packets is handed out afterwards.
  releaseAudioBufferIfNeeded();
  audioAssetReader_ = std::move(reader);
  if (!track.audioFormat) {
    // Without a stream description the engine could not set up its audio:
    // the track is left out (the video plays alone) and the owner is told.
    audioAssetReader_.reset();
    // Zeroed so that the engine sees no audio format.
    asbd_ = {};
    addErrorToLog(
        platform::Error(kAudioFormatErrorDomain, kAudioFormatErrorCode,
                        platform::Dictionary{{platform::kLocalizedDescriptionKey, kAudioFormatErrorDescription}}),
        false);
    return false;
  }
  asbd_ = *track.audioFormat;
  return started;
}

QNVKeyValueStatus QNVLocalMp4Asset::statusOfValueForKey(const std::string& /*key*/,
                                                        std::optional<platform::Error>* outError) const {
  // The key fails when a reason is recorded or no video reader exists. outError is filled only
  // when there is a reason.
  if (loadingError_ || !videoAssetReader_) {
    if (loadingError_ && outError != nullptr) *outError = loadingError_;
    return kQNVKeyValueStatusFailed;
  }
  return videoAssetReader_->status() == QNVLocalMp4ReaderStatus::Failed ? kQNVKeyValueStatusFailed
                                                                        : kQNVKeyValueStatusLoaded;
}

void QNVLocalMp4Asset::failLoading(platform::Error error) {
  hasFailed_ = true;
  loadingError_ = std::move(error);
}

std::optional<platform::Error> QNVLocalMp4Asset::error() const {
  // A reason recorded without failing the asset, such as one from a seek's reader, is not
  // returned.
  return hasFailed_ ? loadingError_ : std::nullopt;
}

void QNVLocalMp4Asset::requestErrorNotificationIfNeeded() {
  auto self = shared_from_this();
  // Posts with stop, and only for a failed asset.
  QNVDispatchAsyncIfNeeded(async_, dispatchQueue_, [self] {
    if (auto failure = self->error()) self->addErrorToLog(*failure, true);
  });
}

std::shared_ptr<QNVAssetResourceLoader> QNVLocalMp4Asset::resourceLoader() {
  OV_LOG(kOVAdLogLevelWarn, "%s", kResourceLoaderLog);
  return nullptr;
}

void QNVLocalMp4Asset::requestTimeLoadedUpdate() {
  auto self = shared_from_this();
  QNVDispatchAsyncIfNeeded(async_, dispatchQueue_, [self] {
    // No stored value changes here. The will/did pair only makes observers read valueForKey again.
    self->willChangeValueForKey(kQNVLoadedTimeRangesKey);
    self->didChangeValueForKey(kQNVLoadedTimeRangesKey);
  });
}

std::vector<platform::MediaTimeRange> QNVLocalMp4Asset::loadedTimeRanges() const {
  // After a failed load duration_ is zero, so this is a zero-length range.
  return {platform::MediaTimeRange::make(platform::MediaTime::zero(), duration_)};
}

platform::Value QNVLocalMp4Asset::valueForKey(const std::string& key) const {
  // Every other key yields an empty value.
  if (key != kQNVLoadedTimeRangesKey) return {};
  platform::Array ranges;
  for (const auto& range : loadedTimeRanges()) {
    // For a 10 s movie this gives one dictionary: start 0, duration 10.
    ranges.push_back(platform::Dictionary{{kLocalMp4AssetRangeStartKey, range.start.seconds()},
                                          {kLocalMp4AssetRangeDurationKey, range.duration.seconds()}});
  }
  return ranges;
}

void QNVLocalMp4Asset::addErrorToLog(const platform::Error& error, bool shouldStopPlayback) {
  QNVPostAssetError(this, error, shouldStopPlayback);
}

bool QNVLocalMp4Asset::seekToPosition(const platform::MediaTime& time) {
  const auto seconds = static_cast<float>(time.seconds());
  OV_LOG(kOVAdLogLevelVerbose, kSeekLog, description().c_str(), static_cast<double>(seconds));
  // No reader is touched when there is no movie or the time is past the movie's end.
  if (!videoAsset_ || QNVSeekIsPastMovieEnd(time, duration_)) return false;

  // A reader that cannot be made again leaves the engine without frames:
  // the owner is told, as of a failed item.
  const auto readerFailed = [this](const std::unique_ptr<QNVLocalMp4TrackReader>& reader) {
    // The recorded loading error is preferred, then the reader's own error, then a generic
    // read-failed error.
    const std::optional<platform::Error> error = loadingError_ ? loadingError_
                                                 : reader      ? reader->error()
                                                               : std::nullopt;
    addErrorToLog(error.value_or(platform::Error(kQNVLocalMp4ReaderErrorDomain, kQNVLocalMp4ReaderErrorReadFailed)),
                  true);
    return false;
  };
  // The old reader is cancelled before createVideoReader replaces it.
  if (videoAssetReader_) videoAssetReader_->cancelReading();
  if (!createVideoReader(time)) return readerFailed(videoAssetReader_);
  // An audio track left out on loading (or none) stays out.
  if (audioAssetReader_) {
    audioAssetReader_->cancelReading();
    if (!createAudioReader(time)) return readerFailed(audioAssetReader_);
  }
  // timeAfterSeek reports this value.
  startingPlaybackTime_ = time;
  releaseAudioBufferIfNeeded();
  return true;
}

bool QNVLocalMp4Asset::resetAssetToBeginningIfNeeded() {
  // A failed asset has no reader to move; its failure is told once, by the
  // player, not again by a seek.
  if (!hasFailed_) seekToPosition(platform::MediaTime::zero());
  return false;
}

std::string QNVLocalMp4Asset::debugDetails() const { return kDebugDetails; }

}  // namespace plexora
