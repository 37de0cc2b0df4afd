// The error a failed download of a DASH stream reports: the fetcher's own
// error (its domain and code, which the host tells failures apart by) with a
// description that names the request's URL and what went wrong with it, the
// HTTP status the server answered or, without one, the transport's error. A
// URL is formed from manifest text, so it is quoted as log lines quote that
// text, within the same bound, but a long one keeps its start, its file
// name, which tells the request from the others, and its query's end.
//
// A download whose body ended before the boxes in it do (a host that
// answers a file cut short, its Content-Length saying so) fails the asset's
// parse instead: its error keeps the asset's domain and code, and its
// description names the request's URL and the bytes received of those the
// boxes declare.
//
// Thread safety: pure functions, called on the media-state queue by the
// data loaders and the asset.
#pragma once

#include <cstdint>

#include "platform/foundation/Error.h"
#include "util/qnv/asset/QNVAssetResourceLoader.h"
#include "util/qnv/dash/QNVDashDownloadTracker.h"

namespace plexora {

// `cause`, the error that ended `request`, naming the request.
[[nodiscard]] platform::Error QNVDashDownloadError(const platform::Error& cause, const QNVLoadingRequest& request);

// The asset's error `code` for the tracker's previous request, whose boxes
// end at `declaredEnd` (an offset of the tracker's byte space). Bare, as
// the asset's parse errors are, when the body reached that end or the
// request had no URL (inline data).
[[nodiscard]] platform::Error QNVDashShortBodyError(int64_t code, const QNVDashDownloadTracker& tracker,
                                                    uint64_t declaredEnd);

}  // namespace plexora
