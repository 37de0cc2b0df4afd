/*
 * Builds the location text for a manifest element that refusal messages carry: the element's
 * quoted name and non-empty id, or else its name and the nearest enclosing element that has one,
 * then libxml2's line number. appendNamed is the one step that reads and frees an id;
 * QNVDashManifestPlace tries it on the element, then on each ancestor in turn.
 */
#include "util/qnv/dash/QNVDashManifestPlace.h"

#include <string_view>

#include "util/qnv/dash/QNVDashManifestQuote.h"

namespace plexora {
namespace {

constexpr const char* kIdAttribute = "id";
constexpr const char* kIdFormat = " id=\"";
constexpr const char* kInside = " in ";
constexpr const char* kLinePrefix = ", line ";

// An XML name holds no control character, but may be of any length.
std::string elementName(xmlNodePtr element) {
  return element->name != nullptr ? QNVDashQuotedManifestText(reinterpret_cast<const char*>(element->name)) : "";
}

// The element's name with its id when it has one; an empty id names nothing.
bool appendNamed(std::string& text, xmlNodePtr element) {
  // The id comes back as a copy the caller must xmlFree; every path past the null check frees it.
  xmlChar* id = xmlGetNoNsProp(element, reinterpret_cast<const xmlChar*>(kIdAttribute));
  if (id == nullptr) return false;
  const std::string_view value(reinterpret_cast<const char*>(id));
  const bool named = !value.empty();
  if (named) text += elementName(element) + kIdFormat + QNVDashQuotedManifestText(value) + "\"";
  xmlFree(id);
  return named;
}

}  // namespace

long QNVDashManifestLine(xmlNodePtr element) {
  // A null element and any non-positive line both become 0, so callers only need to test line > 0.
  const long line = element != nullptr ? xmlGetLineNo(element) : -1;
  return line > 0 ? line : 0;
}

std::string QNVDashManifestPlace(xmlNodePtr element) {
  if (element == nullptr || element->type != XML_ELEMENT_NODE) return {};
  std::string text;
  if (!appendNamed(text, element)) {
    text = elementName(element);
    // The walk stops at the first non-element parent, the document node. For example, a
    // SegmentTemplate in an unnamed Representation inside AdaptationSet id="video" reads
    // SegmentTemplate in AdaptationSet id="video".
    for (xmlNodePtr outer = element->parent; outer != nullptr && outer->type == XML_ELEMENT_NODE;
         outer = outer->parent) {
      std::string named;
      if (appendNamed(named, outer)) {
        text += kInside + named;
        break;
      }
    }
  }
  if (const long line = QNVDashManifestLine(element); line > 0) text += kLinePrefix + std::to_string(line);
  return text;
}

}  // namespace plexora
