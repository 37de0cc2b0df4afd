// The video engine's side of the resource loader: its loading requests are
// served through the URL session, one session request each, or from the
// range store when it holds their bytes.
#include <span>
#include <utility>

#include "platform/net/URLError.h"
#include "server/OVAdURLSession.h"
#include "util/OVAdResourceLoader.h"
#include "util/OVAdResourceLoaderByteRange.h"
#include "util/cache/OVAdByteRangeStore.h"
#include "util/qnv/asset/QNVAssetResourceLoader.h"

namespace plexora {

namespace {

constexpr const char* kRangeField = "Range";
constexpr const char* kContentRangeField = "Content-Range";
constexpr const char* kAcceptRangesField = "Accept-Ranges";
constexpr const char* kContentTypeField = "Content-Type";
// Success is any status from 200 through 299; anything else is refused in answer.
constexpr long kEngineFirstSuccessStatus = 200;
constexpr long kEngineFirstRedirectStatus = 300;

// Codes of the URL loading system that the platform's list leaves out.
constexpr std::int64_t kURLErrorZeroByteResource = -1014;
constexpr const char* kZeroByteResourceDescription = "The requested range of the resource holds no data.";
constexpr std::int64_t kURLErrorDataLengthExceedsMaximum = -1103;
constexpr const char* kDataLengthExceedsMaximumDescription = "The resource exceeds the maximum allowed size.";

// Builds an error in the platform's URL error domain carrying a localized description, used for
// the two codes above.
platform::Error urlError(std::int64_t code, const char* description) {
  return platform::Error(platform::kURLErrorDomain, code,
                         platform::Dictionary{{platform::kLocalizedDescriptionKey, description}});
}

// A length of 0 or less means everything from the offset to the end of the resource.
struct RequestedRange {
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

RequestedRange requestedRangeOf(const QNVAssetResourceLoadingRequest& loadingRequest) {
  const auto dataRequest = loadingRequest.dataRequest();
  // Without a data request, the whole resource is asked for: offset 0, length 0.
  if (!dataRequest) {
    return {};
  }
  return {dataRequest->requestedOffset(), dataRequest->requestedLength()};
}

// Only ranges of media files are kept: whole-resource requests include
// manifests, which change, and a request that bypasses the cache wants the
// host's bytes as they are now.
bool usesRangeStore(const QNVAssetResourceLoadingRequest& loadingRequest, RequestedRange range) {
  // Open-ended requests never touch the store, for reading or for writing.
  if (range.length <= 0) return false;
  // A data request that is not a QNVDataRequest has no bypass hint, so it uses the store.
  const auto hints = std::dynamic_pointer_cast<QNVDataRequest>(loadingRequest.dataRequest());
  return !hints || !hints->bypassCache;
}

// Answers entirely from held bytes. The held file size stands for the resource's length, and range
// access is always claimed.
void answerFromStore(QNVAssetResourceLoadingRequest& loadingRequest, const OVAdByteRangeStore::Held& held) {
  if (const auto information = loadingRequest.contentInformationRequest()) {
    information->setContentLength(static_cast<std::int64_t>(held.fileSize));
    information->setContentType(held.contentType);
    information->setByteRangeAccessSupported(true);
  }
  if (const auto dataRequest = loadingRequest.dataRequest()) dataRequest->respondWithData(held.bytes);
  loadingRequest.finishLoading();
}

void answer(QNVAssetResourceLoadingRequest& loadingRequest, RequestedRange range, std::size_t maximumBytes,
            const std::optional<platform::HTTPURLResponse>& response, const platform::Bytes& data,
            const std::optional<platform::Error>& error, OVAdByteRangeStore* store) {
  // Kept on a failure too: the server's status tells the failure's owner
  // what the error's code cannot.
  if (response) loadingRequest.setResponse(*response);
  // A transport error wins over whatever response and data came with it.
  if (error) {
    loadingRequest.finishLoadingWithError(*error);
    return;
  }
  // A missing response, or a status outside 200–299, finishes with a bad-server-response error.
  if (!response || response->statusCode < kEngineFirstSuccessStatus || response->statusCode >= kEngineFirstRedirectStatus) {
    loadingRequest.finishLoadingWithError(platform::makeURLError(platform::kURLErrorBadServerResponse));
    return;
  }
  // The size limit applies to the whole body, before any slice is cut out of it.
  if (data.size() > maximumBytes) {
    loadingRequest.finishLoadingWithError(
        urlError(kURLErrorDataLengthExceedsMaximum, kDataLengthExceedsMaximumDescription));
    return;
  }
  const std::optional<OVAdServedRange> served = OVAdServedRangeForAnswer(
      response->statusCode, response->valueForHTTPHeaderField(kContentRangeField),
      response->valueForHTTPHeaderField(kAcceptRangesField), data.size(), range.offset, range.length);
  // OVAdServedRangeForAnswer refuses every empty body. An empty answer is therefore reported as a
  // zero-byte resource rather than a bad response.
  if (!served) {
    loadingRequest.finishLoadingWithError(data.empty()
                                              ? urlError(kURLErrorZeroByteResource, kZeroByteResourceDescription)
                                              : platform::makeURLError(platform::kURLErrorBadServerResponse));
    return;
  }

  // The slice lies inside data, because OVAdServedRangeForAnswer accepts only a start and length
  // within the body size.
  const platform::ByteView body = platform::ByteView(data).subspan(served->bodyStart, served->bodyLength);
  const std::string contentType = response->valueForHTTPHeaderField(kContentTypeField).value_or("");
  // Kept before the answer, so a request the answer prompts finds them.
  if (store && served->contentLength > 0) {
    // Stored at the requested offset, since the slice begins exactly there. The resource's full
    // length and its type are stored with it.
    store->write(loadingRequest.request().url, static_cast<std::uint64_t>(range.offset), body,
                 static_cast<std::uint64_t>(served->contentLength), contentType);
  }
  if (const auto information = loadingRequest.contentInformationRequest()) {
    information->setContentLength(served->contentLength);
    // An empty Content-Type leaves the type unset.
    if (!contentType.empty()) information->setContentType(contentType);
    information->setByteRangeAccessSupported(served->byteRangeAccessSupported);
  }
  if (const auto dataRequest = loadingRequest.dataRequest()) dataRequest->respondWithData(body);
  loadingRequest.finishLoading();
}

}  // namespace

void OVAdResourceLoader::resourceLoaderLoadRequest(
    const std::shared_ptr<QNVAssetResourceLoader>& resourceLoader,
    const std::shared_ptr<QNVAssetResourceLoadingRequest>& loadingRequest) {
  if (!loadingRequest) {
    return;
  }
  const RequestedRange range = requestedRangeOf(*loadingRequest);
  platform::URLRequest request = loadingRequest->request();
  // Both range helpers refuse negative offsets, so such a request fails before any network work.
  if (range.offset < 0) {
    loadingRequest->finishLoadingWithError(platform::makeURLError(platform::kURLErrorUnsupportedURL));
    return;
  }
  std::shared_ptr<OVAdByteRangeStore> store = usesRangeStore(*loadingRequest, range) ? rangeStore_ : nullptr;
  if (store) {
    // A store hit answers at once and sends no session request. The read asks for exactly the
    // requested length.
    if (const auto held = store->read(request.url, static_cast<std::uint64_t>(range.offset),
                                      static_cast<std::uint64_t>(range.length))) {
      answerFromStore(*loadingRequest, *held);
      return;
    }
  }
  // With no value (offset 0, whole resource), the request goes out without a Range header.
  if (auto rangeValue = OVAdRangeHeaderValue(range.offset, range.length)) {
    request.setValue(std::move(*rangeValue), kRangeField);
  }

  // The raw pointer serves only as a map key. The handler reaches the request through its weak
  // capture, so a pending reply does not keep the request alive.
  const QNVAssetResourceLoadingRequest* key = loadingRequest.get();
  // The loader is captured weakly too; if it is destroyed before the reply, the handler does
  // nothing.
  auto handler = [weakSelf = weak_from_this(), weakRequest = std::weak_ptr(loadingRequest), key, range,
                  maximumBytes = limits_.maximumResourceBytes, store = std::move(store)](
                     const std::shared_ptr<OVAdURLSessionTaskContainer>& sessionRequest,
                     const std::optional<platform::HTTPURLResponse>& response, const platform::Bytes& data,
                     const std::optional<platform::Error>& error, double) {
    const auto self = weakSelf.lock();
    // A request cancelled meanwhile has no entry any more: it gets no answer.
    if (!self || !self->removeVideoRequestForKey(key, sessionRequest)) {
      return;
    }
    // The entry is removed before answering, so a cancel arriving later finds nothing and cancels
    // no finished task.
    if (const auto pending = weakRequest.lock()) {
      answer(*pending, range, maximumBytes, response, data, error, store.get());
    }
  };
  // Only a QNVDataRequest carries a logged URL for the session; other data requests pass none.
  const auto hints = std::dynamic_pointer_cast<QNVDataRequest>(loadingRequest->dataRequest());
  // The lock spans the hand-over, so the handler (which never runs on this
  // thread) finds the entry in place however fast the answer comes.
  std::lock_guard lock(pendingMutex_);
  const auto sessionRequest = session_->requestWithURLRequest(std::move(request), std::move(handler),
                                                              OVAdURLSession::HandlerThread::DelegateQueue,
                                                              hints ? hints->loggedUrl : std::nullopt);
  // One entry per loading request. The handler and a cancel each try to remove it, and whichever
  // comes first acts.
  pendingVideoRequests_[key] = PendingVideoRequest{loadingRequest, sessionRequest};
}

void OVAdResourceLoader::resourceLoaderCancelLoadingRequest(
    const std::shared_ptr<QNVAssetResourceLoader>& resourceLoader,
    const std::shared_ptr<QNVAssetResourceLoadingRequest>& loadingRequest) {
  if (!loadingRequest) {
    return;
  }
  // A null session request matches whatever entry the key holds. The session task is cancelled
  // only if the entry was still pending, so an answered request is left alone.
  if (const auto pending = removeVideoRequestForKey(loadingRequest.get(), nullptr)) {
    pending->sessionRequest->cancel();
  }
}

// Always false: prefetched data is reported for no URL.
bool OVAdResourceLoader::resourceLoaderHasPrefetchedDataForUrl(
    const std::shared_ptr<QNVAssetResourceLoader>& resourceLoader, const platform::URL& url) {
  return false;
}

std::size_t OVAdResourceLoader::pendingVideoRequestCount() const {
  std::lock_guard lock(pendingMutex_);
  return pendingVideoRequests_.size();
}

// Lookup and erase run under pendingMutex_, so of two racing callers only one receives the entry.
std::optional<OVAdResourceLoader::PendingVideoRequest> OVAdResourceLoader::removeVideoRequestForKey(
    const QNVAssetResourceLoadingRequest* loadingRequest,
    const std::shared_ptr<OVAdURLSessionTaskContainer>& sessionRequest) {
  std::lock_guard lock(pendingMutex_);
  const auto found = pendingVideoRequests_.find(loadingRequest);
  // A given session request must match the stored one. This stops the handler of an earlier
  // session request for the same key from taking a newer entry.
  if (found == pendingVideoRequests_.end() || (sessionRequest && found->second.sessionRequest != sessionRequest)) {
    return std::nullopt;
  }
  PendingVideoRequest pending = std::move(found->second);
  pendingVideoRequests_.erase(found);
  return pending;
}

}  // namespace plexora
