/*
 * Walks every node once in document order via QNVNextNodeInDocument, matching elements by local
 * name and the DASH namespace. A misplaced SegmentTemplate or SegmentList, or a second Period
 * under MPD, ends the walk at once. A repeat count is only remembered in `repeated` and returned
 * after the walk finishes.
 */
#include "util/qnv/dash/QNVDashUnreadAddressing.h"

#include <libxml/xpath.h>

#include "util/qnv/dash/QNVDashXPath.h"

namespace plexora {
namespace {

constexpr const char* kSegmentTemplateElement = "SegmentTemplate";
constexpr const char* kSegmentListElement = "SegmentList";
constexpr const char* kRepresentationElement = "Representation";
constexpr const char* kPeriodElement = "Period";
constexpr const char* kMpdElement = "MPD";
constexpr const char* kSegmentElement = "S";
constexpr const char* kRepeatAttribute = "r";

bool isDashElement(const xmlNode* node, const char* name) {
  // Requires the DASH namespace, so an element of another namespace, or of none, never matches
  // even with the same local name.
  return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
         xmlStrEqual(node->ns->href, reinterpret_cast<const xmlChar*>(kQNVDashNamespace)) &&
         xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name));
}

// An r that is present and, as an XPath number, anything but 0: an empty
// or unreadable count is NaN, which is not 0 either.
bool hasRepeatCount(xmlNodePtr segment) {
  xmlChar* text = xmlGetNoNsProp(segment, reinterpret_cast<const xmlChar*>(kRepeatAttribute));
  if (text == nullptr) return false;
  // For example, r="-1" reads as -1 and counts; r="0" and r="0.0" read as 0 and do not.
  const double count = xmlXPathCastStringToNumber(text);
  xmlFree(text);
  return !(count == 0);
}

}  // namespace

QNVDashUnreadFinding QNVFindUnreadAddressing(xmlDocPtr document) {
  if (document == nullptr) return {};
  QNVDashUnreadFinding repeated;
  bool periodSeen = false;
  for (xmlNodePtr node = document->children; node != nullptr; node = QNVNextNodeInDocument(node)) {
    if (node->type != XML_ELEMENT_NODE) continue;
    // A SegmentTemplate at the root has the document node as parent, which is not an element, so
    // it is reported too.
    if (isDashElement(node, kSegmentTemplateElement) && !isDashElement(node->parent, kRepresentationElement)) {
      return {QNVDashUnreadAddressing::kTemplateOutsideRepresentation, node};
    }
    if (isDashElement(node, kSegmentListElement) && !isDashElement(node->parent, kRepresentationElement)) {
      return {QNVDashUnreadAddressing::kListOutsideRepresentation, node};
    }
    if (isDashElement(node, kPeriodElement) && isDashElement(node->parent, kMpdElement)) {
      // Only Periods directly under MPD are counted, and the second one found is the element
      // returned.
      if (periodSeen) return {QNVDashUnreadAddressing::kSeveralPeriods, node};
      periodSeen = true;
    }
    // Once set, `repeated` keeps the first S in document order, and later S elements skip the
    // attribute lookup.
    if (repeated.element == nullptr && isDashElement(node, kSegmentElement) && hasRepeatCount(node)) {
      repeated = {QNVDashUnreadAddressing::kSegmentWithRepeatCount, node};
    }
  }
  return repeated;
}

}  // namespace plexora
