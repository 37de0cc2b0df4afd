// The error a failed download of a DASH stream reports: the fetcher's own
// error (its domain and code, which the host tells failures apart by) with a
// description that names the request's URL and what went wrong with it, the
// HTTP status the server answered or, without one, the transport's error. A
// URL is formed from manifest text, so it is quoted as log lines quote that
// text.
//
// Thread safety: a pure function, called on the media-state queue by the
// data loaders.
#pragma once

#include "platform/foundation/Error.h"
#include "util/qnv/asset/QNVAssetResourceLoader.h"

namespace plexora {

// `cause`, the error that ended `request`, naming the request.
[[nodiscard]] platform::Error QNVDashDownloadError(const platform::Error& cause, const QNVLoadingRequest& request);

}  // namespace plexora
