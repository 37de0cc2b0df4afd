// The Pango calls the text engine lays out and draws text with, resolved
// from the libraries when the first of them is made, not linked: linked,
// Pango and the bidirectional, Thai and trie libraries it needs are six more
// libraries that the dynamic loader maps and relocates before the host's
// main, while a host whose first ad is a web page lays out no text of its
// own. Call them as pango::pango_layout_new() and so on, with the signatures
// of the library's own (OpenedLibrary.h).
//
// Thread safety: any thread; the libraries are opened once, by the first
// call from whichever thread.
// Ownership: the libraries stay open for the process.
#pragma once

#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "platform/foundation/OpenedLibrary.h"

// X(library, name) for every call but the releases below; library is the
// index into the libraries PangoCalls.cpp opens.
#define PLEXORA_PANGO_CALLS(X)                  \
  X(0, pango_context_set_language)              \
  X(0, pango_context_set_round_glyph_positions) \
  X(0, pango_font_description_new)              \
  X(0, pango_font_description_set_absolute_size) \
  X(0, pango_font_description_set_family_static) \
  X(0, pango_font_description_set_weight)       \
  X(0, pango_font_map_create_context)           \
  X(0, pango_language_from_string)              \
  X(0, pango_layout_get_extents)                \
  X(0, pango_layout_get_iter)                   \
  X(0, pango_layout_get_line_readonly)          \
  X(0, pango_layout_iter_get_baseline)          \
  X(0, pango_layout_iter_get_line_extents)      \
  X(0, pango_layout_iter_next_line)             \
  X(0, pango_layout_new)                        \
  X(0, pango_layout_set_alignment)              \
  X(0, pango_layout_set_ellipsize)              \
  X(0, pango_layout_set_font_description)       \
  X(0, pango_layout_set_justify)                \
  X(0, pango_layout_set_single_paragraph_mode)  \
  X(0, pango_layout_set_text)                   \
  X(0, pango_layout_set_width)                  \
  X(0, pango_layout_set_wrap)                   \
  X(1, pango_fc_font_map_set_config)            \
  X(2, pango_cairo_context_set_font_options)    \
  X(2, pango_cairo_font_map_new_for_font_type)  \
  X(2, pango_cairo_show_layout)                 \
  X(2, pango_cairo_show_layout_line)

// The calls that release what their first argument names: through
// ForwardRelease, so that releasing nothing opens nothing.
#define PLEXORA_PANGO_RELEASES(X)        \
  X(0, pango_font_description_free)      \
  X(0, pango_layout_iter_free)

namespace plexora::platform::pango {

struct Calls {
#define PLEXORA_PANGO_MEMBER(library, name) decltype(&::name) name = nullptr;
  PLEXORA_PANGO_CALLS(PLEXORA_PANGO_MEMBER)
  PLEXORA_PANGO_RELEASES(PLEXORA_PANGO_MEMBER)
#undef PLEXORA_PANGO_MEMBER
};

// The resolved calls; the first use opens the libraries.
const Calls& calls();

#define PLEXORA_PANGO_FORWARD(library, name) \
  inline constexpr auto name = &opened::ForwardCall<Calls, calls, decltype(Calls::name)>::call<&Calls::name>;
PLEXORA_PANGO_CALLS(PLEXORA_PANGO_FORWARD)
#undef PLEXORA_PANGO_FORWARD
#define PLEXORA_PANGO_RELEASE(library, name) \
  inline constexpr auto name = &opened::ForwardRelease<Calls, calls, decltype(Calls::name)>::call<&Calls::name>;
PLEXORA_PANGO_RELEASES(PLEXORA_PANGO_RELEASE)
#undef PLEXORA_PANGO_RELEASE

}  // namespace plexora::platform::pango
