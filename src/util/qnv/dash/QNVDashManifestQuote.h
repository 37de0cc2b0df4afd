// Manifest text as a message quotes it. A manifest is untrusted: a control
// character in an id or a mime type would carry the text after it into a
// log line or an error's description as if it were the system's own, and a
// long one would swamp the message. A whole document a log line shows is
// escaped instead, so that it stays whole and on one line.
//
// Thread safety: a pure function.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plexora {

// `text` up to its first C0 or C1 control or DEL and at most 64 bytes, cut
// before a character rather than inside one, so the message stays UTF-8 and
// on one line.
[[nodiscard]] std::string QNVDashQuotedManifestText(std::string_view text);

// A URL quoted as above, but one longer than the bound keeps its end as
// well as its start, "…" between them, within the same 64 bytes: the end
// of a long URL (a file name, a segment's time) is what tells one request
// from another. A query too long to leave the path's last segment in that
// end is kept by its own end, after the segment's (at most 26 bytes of
// it) and a second "…".
[[nodiscard]] std::string QNVDashQuotedUrl(std::string_view url);

// `text` quoted as above, or `absent` as it stands when there is none.
[[nodiscard]] std::string QNVDashQuotedManifestText(const std::optional<std::string>& text, std::string_view absent);

// `text` whole, as one line of UTF-8: each C0 or C1 control and DEL written
// \u00XX, each byte that is no part of a well-formed UTF-8 character \xXX
// (hexadecimal, upper case), and a backslash \\, so that an escape is told
// apart from text that spells one.
[[nodiscard]] std::string QNVDashEscapedManifestText(std::string_view text);

}  // namespace plexora
