/*
 * Fetches an MP4 file in byte ranges through the resource loader's delegate and hands each block
 * received to the data block distributor at its file offset. Each fetch takes a new serial. Its
 * data and completion callbacks move onto the asset's queue when async, and any callback whose
 * serial is not the latest, or that arrives with no request current, is dropped. requestOffset_
 * marks how far the file has been asked for and receiveOffset_ how far bytes have arrived. A
 * request that completes short of its end pulls requestOffset_ back to what arrived, and the first
 * positive content length becomes the file's size, passed to every distributor.
 */
#include "util/qnv/asset/QNVMp4DataLoader.h"

#include <cstdio>

#include "util/OVAdLogger.h"
#include "util/qnv/core/QNVMediaStateQueue.h"

namespace plexora {

namespace {

constexpr const char* kDataLoaderDescription = "<QNVMp4DataLoader %p>";
constexpr const char* kDataLoaderSecondDelegate = "MP4 DataLoader setDelegate called with non-nil delegate";
constexpr const char* kNoFetcher = "delegate must be set for QNVPlayer";
constexpr const char* kNotRequesting = "%s not requesting more data since newoffset(%llu) <= current offset(%llu)";
constexpr const char* kSeeking = "%s Seeking to offset:%llu";
constexpr const char* kMp4DataLoaderStarting = "%s starting download with offset:%llu length:%llu req:%p";
constexpr const char* kReceived = "%s Received data at offset:%llu with length: %lu";
constexpr const char* kMp4DataLoaderStaleData = "%s ignoring loading request from stale request";
constexpr const char* kMp4DataLoaderCompleted = "%s Video download completed for request offset: %llu length:%lu";
constexpr const char* kMp4DataLoaderStaleFinish = "%s ignoring finished request from stale request";
constexpr const char* kPartial =
    "%s received partial data on completed request. Updating request offset to receive offset";
constexpr const char* kMp4DataLoaderFailed = "%s download failed with error: %s";

// Enough for the first box headers; the asset asks again once the header's
// size is known.
constexpr uint64_t kFirstBoxHeadersLength = 40;
// After a header of known size when no bitrate is known.
constexpr uint64_t kBytesAfterHeaderWithoutBitrate = 0x20000;
// Turns a bitrate in bits per second into bytes per second.
constexpr double kMp4DataLoaderBytesPerBit = 0.125;

using ull = unsigned long long;

}  // namespace

std::shared_ptr<QNVMp4DataLoader> QNVMp4DataLoader::initWithUrl(platform::URL url, uint64_t bitrate,
                                                                std::shared_ptr<QNVDataBlockDistributor> distributor,
                                                                platform::DispatchQueuePtr dispatchQueue, bool async) {
  // Held by a shared_ptr because fetch gives its callbacks weak_from_this, which only locks for an
  // object owned that way.
  return std::shared_ptr<QNVMp4DataLoader>(
      new QNVMp4DataLoader(std::move(url), bitrate, std::move(distributor), std::move(dispatchQueue), async));
}

QNVMp4DataLoader::QNVMp4DataLoader(platform::URL url, uint64_t bitrate,
                                   std::shared_ptr<QNVDataBlockDistributor> distributor,
                                   platform::DispatchQueuePtr dispatchQueue, bool async)
    : resourceLoader_(std::make_shared<QNVAssetResourceLoader>()),
      dataBlockDistributor_(std::move(distributor)),
      dispatchQueue_(std::move(dispatchQueue)),
      bitrate_(bitrate),
      url_(std::move(url)),
      async_(async) {}

std::string QNVMp4DataLoader::description() const {
  char text[64];
  std::snprintf(text, sizeof text, kDataLoaderDescription, static_cast<const void*>(this));
  return text;
}

void QNVMp4DataLoader::setDelegate(std::weak_ptr<QNVDataLoaderDelegate> delegate) {
  if (delegate_.lock()) {
    OV_LOG(kOVAdLogLevelWarn, "%s", kDataLoaderSecondDelegate);
    return;
  }
  delegate_ = std::move(delegate);
}

void QNVMp4DataLoader::fetchFirstRequestForSeconds(uint32_t seconds, uint64_t initializationAtomSize,
                                                   QNVTrackIndex /*track*/) {
  QNV_SOFT_ASSERT(resourceLoader_ && resourceLoader_->delegate(), "%s", kNoFetcher);
  uint64_t end = kFirstBoxHeadersLength;
  // Example: a header of 10000 bytes, a bitrate of 800000 and 2 seconds give 10000 + 2 × 100000 =
  // 210000. With no bitrate the end is 10000 + 0x20000 = 141072. With no header size only the
  // first 40 bytes are asked for.
  if (initializationAtomSize > 0 && bitrate_ > 0) {
    end = static_cast<uint64_t>(static_cast<double>(initializationAtomSize) +
                                seconds * (static_cast<double>(bitrate_) * kMp4DataLoaderBytesPerBit));
  } else if (initializationAtomSize > 0) {
    end = initializationAtomSize + kBytesAfterHeaderWithoutBitrate;
  }
  // Asks from what has arrived, not from what was requested, so bytes already received are not
  // fetched again. Nothing is fetched when they already reach the end.
  if (end <= receiveOffset_) return;
  fetch(receiveOffset_, end - receiveOffset_);
}

void QNVMp4DataLoader::fetchToOffset(uint64_t offset, QNVTrackIndex /*track*/) {
  // Skips when earlier fetches already ask this far, e.g. requestOffset_ 5000 with offset 4000.
  if (requestOffset_ >= offset) {
    OV_LOG(kOVAdLogLevelVerbose, kNotRequesting, description().c_str(), static_cast<ull>(offset),
           static_cast<ull>(requestOffset_));
    return;
  }
  fetch(requestOffset_, offset - requestOffset_);
}

void QNVMp4DataLoader::seekForwardToOffset(uint64_t offset, QNVTrackIndex /*track*/) {
  OV_LOG(kOVAdLogLevelDebug, kSeeking, description().c_str(), static_cast<ull>(offset));
  // Both offsets move so that the next fetch starts at `offset`. The request in flight is left as
  // it is.
  requestOffset_ = offset;
  receiveOffset_ = offset;
}

void QNVMp4DataLoader::learnFileSize(int64_t contentLength) {
  // Only the first positive length counts; 0 or a negative length from an answer that gave none is
  // ignored.
  if (fileSize_ != 0 || contentLength <= 0) return;
  fileSize_ = static_cast<uint64_t>(contentLength);
  dataBlockDistributor_->setContentLength(fileSize_);
}

void QNVMp4DataLoader::resetWithNewVideoDataBlockDistributor(std::shared_ptr<QNVDataBlockDistributor> video,
                                                             std::shared_ptr<QNVDataBlockDistributor> /*audio*/) {
  requestOffset_ = 0;
  receiveOffset_ = 0;
  fullyLoaded_ = false;
  dataBlockDistributor_ = std::move(video);
  // learnFileSize takes a size only once, so a size already known is given to the new distributor
  // here.
  if (fileSize_ > 0) dataBlockDistributor_->setContentLength(fileSize_);
}

void QNVMp4DataLoader::cancelRequests() {
  // Moving the request out leaves the member empty, so received and completed treat its later
  // callbacks as stale. The cancel itself runs on the delegate's queue.
  if (auto request = std::move(currentResourceLoaderRequest_)) {
    currentResourceLoaderRequest_.reset();
    auto resourceLoader = resourceLoader_;
    QNVRunOnDelegateQueue(*resourceLoader, async_, [resourceLoader, request] {
      if (auto fetcher = resourceLoader->delegate()) fetcher->resourceLoaderCancelLoadingRequest(resourceLoader, request);
    });
  }
  // Only receiveOffset_ goes back to 0; requestOffset_ keeps its value.
  receiveOffset_ = 0;
}

void QNVMp4DataLoader::fetch(uint64_t offset, uint64_t length) {
  QNV_SOFT_ASSERT(!async_ || dispatchQueue_->isCurrent(), "%s", "the MP4 data loader runs on its asset's queue");
  const std::weak_ptr<QNVMp4DataLoader> weakSelf = weak_from_this();
  const bool async = async_;
  const platform::DispatchQueuePtr queue = dispatchQueue_;
  // Callbacks of earlier fetches carry an older serial and are dropped in received and completed.
  const uint64_t serial = ++requestSerial_;

  auto information = std::make_shared<QNVContentInformationRequest>();
  auto dataRequest = std::make_shared<QNVDataRequest>(
      static_cast<int64_t>(offset), static_cast<int64_t>(length),
      [weakSelf, async, queue, serial, information](platform::ByteView data, uint64_t at, QNVDataRequest&) {
        // The fetcher's buffer is only lent for the call. A fetcher that
        // knows the file's size from the answer's head gives it before the
        // bytes: read here, on the fetcher's thread that set it.
        QNVDispatchAsyncIfNeeded(async, queue,
                                 [weakSelf, bytes = platform::Bytes(data.begin(), data.end()), at, serial,
                                  contentLength = information->contentLength()] {
                                   if (auto self = weakSelf.lock()) self->received(bytes, at, serial, contentLength);
                                 });
      });
  auto loadingRequest = std::make_shared<QNVLoadingRequest>(
      information, dataRequest, platform::URLRequest(url_.absoluteString()),
      [weakSelf, async, queue, serial](const std::optional<platform::Error>& error, QNVLoadingRequest& request) {
        const auto& data = request.data();
        QNVDispatchAsyncIfNeeded(async, queue,
                                 [weakSelf, error, serial, contentLength = request.contentInformation()->contentLength(),
                                  requestedOffset = data->requestedOffset(), requestedLength = data->requestedLength()] {
                                   if (auto self = weakSelf.lock()) {
                                     self->completed(error, serial, contentLength, requestedOffset, requestedLength);
                                   }
                                 });
      });

  OV_LOG(kOVAdLogLevelDebug, kMp4DataLoaderStarting, description().c_str(), static_cast<ull>(offset),
         static_cast<ull>(length), static_cast<const void*>(loadingRequest.get()));
  // Set before the request is sent, so a following fetchToOffset continues from the end of this
  // range.
  requestOffset_ = offset + length;
  // Replacing the current request makes the one before it stale.
  currentResourceLoaderRequest_ = loadingRequest;
  auto resourceLoader = resourceLoader_;
  QNVRunOnDelegateQueue(*resourceLoader, async_, [resourceLoader, loadingRequest] {
    if (auto fetcher = resourceLoader->delegate()) fetcher->resourceLoaderLoadRequest(resourceLoader, loadingRequest);
  });
}

void QNVMp4DataLoader::received(platform::Bytes bytes, uint64_t offset, uint64_t serial, int64_t contentLength) {
  OV_LOG(kOVAdLogLevelVerbose, kReceived, description().c_str(), static_cast<ull>(offset),
         static_cast<unsigned long>(bytes.size()));
  // A callback from a cancelled or superseded request must not move the offsets or deliver bytes.
  if (!currentResourceLoaderRequest_ || serial != requestSerial_) {
    OV_LOG(kOVAdLogLevelDebug, kMp4DataLoaderStaleData, description().c_str());
    return;
  }
  // The size is read on every data callback, because a fetcher may report it before the request
  // completes.
  learnFileSize(contentLength);
  const uint64_t end = offset + bytes.size();
  if (!bytes.empty()) {
    // Empty blocks are not handed on, though the delegate is still told that data arrived.
    dataBlockDistributor_->deliverData(std::make_shared<const platform::Bytes>(std::move(bytes)), offset);
  }
  // receiveOffset_ only grows: a block ending before what already arrived leaves it as it was.
  if (end > receiveOffset_) receiveOffset_ = end;
  // false means the request has not finished yet.
  if (auto delegate = delegate_.lock()) delegate->dataWasReceivedForTrack(kQNVVideoTrack, false);
}

void QNVMp4DataLoader::completed(const std::optional<platform::Error>& error, uint64_t serial, int64_t contentLength,
                                 int64_t requestedOffset, int64_t requestedLength) {
  OV_LOG(kOVAdLogLevelDebug, kMp4DataLoaderCompleted, description().c_str(), static_cast<ull>(requestedOffset),
         static_cast<unsigned long>(requestedLength));
  if (!currentResourceLoaderRequest_ || serial != requestSerial_) {
    OV_LOG(kOVAdLogLevelDebug, kMp4DataLoaderStaleFinish, description().c_str());
    return;
  }
  learnFileSize(contentLength);
  // Example: a request for 0 to 210000 that finished at 150000 sets requestOffset_ to 150000, so a
  // later fetchToOffset asks for the rest again.
  if (receiveOffset_ != requestOffset_) {
    OV_LOG(kOVAdLogLevelDebug, kPartial, description().c_str());
    requestOffset_ = receiveOffset_;
  }
  // Finished either way: whatever it still sends is stale.
  currentResourceLoaderRequest_.reset();
  const auto delegate = delegate_.lock();
  if (error) {
    OV_LOG(kOVAdLogLevelWarn, kMp4DataLoaderFailed, description().c_str(), error->localizedDescription().c_str());
    // On failure fullyLoaded_ keeps its value and the delegate gets no notice that data was
    // received.
    if (delegate) delegate->loadingDidFailWithError(*error);
    return;
  }
  // Stays false while the file's size is unknown.
  fullyLoaded_ = fileSize_ > 0 && receiveOffset_ >= fileSize_;
  // true marks the request as finished.
  if (delegate) delegate->dataWasReceivedForTrack(kQNVVideoTrack, true);
}

}  // namespace plexora
