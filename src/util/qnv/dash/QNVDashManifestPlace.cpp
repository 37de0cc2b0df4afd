#include "util/qnv/dash/QNVDashManifestPlace.h"

#include <string_view>

namespace plexora {
namespace {

constexpr const char* kIdAttribute = "id";
constexpr const char* kIdFormat = " id=\"";
constexpr const char* kInside = " in ";
constexpr const char* kLinePrefix = ", line ";
// A manifest's id is untrusted text: a message quotes no more of it.
constexpr size_t kLongestQuotedId = 64;

std::string elementName(xmlNodePtr element) {
  return element->name != nullptr ? reinterpret_cast<const char*>(element->name) : "";
}

// A C0 or C1 control or DEL, whose byte (or, for C1, UTF-8 lead and
// continuation bytes) starts at `at`: a newline would carry the text after it
// into a log line or a description as if it were the system's own.
bool isControlAt(std::string_view value, size_t at) {
  const auto byte = static_cast<unsigned char>(value[at]);
  if (byte < 0x20 || byte == 0x7F) return true;
  return byte == 0xC2 && at + 1 < value.size() && static_cast<unsigned char>(value[at + 1]) < 0xA0;
}

// `value` up to its first control character and at most kLongestQuotedId
// bytes, cut before a character rather than inside one, so the message
// stays UTF-8 and on one line.
std::string_view quotable(std::string_view value) {
  size_t end = 0;
  while (end < value.size() && end < kLongestQuotedId && !isControlAt(value, end)) ++end;
  if (end < value.size()) {
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
  }
  return value.substr(0, end);
}

// The element's name with its id when it has one; an empty id names nothing.
bool appendNamed(std::string& text, xmlNodePtr element) {
  xmlChar* id = xmlGetNoNsProp(element, reinterpret_cast<const xmlChar*>(kIdAttribute));
  if (id == nullptr) return false;
  const std::string_view value(reinterpret_cast<const char*>(id));
  const bool named = !value.empty();
  if (named) text += elementName(element) + kIdFormat + std::string(quotable(value)) + "\"";
  xmlFree(id);
  return named;
}

}  // namespace

long QNVDashManifestLine(xmlNodePtr element) {
  const long line = element != nullptr ? xmlGetLineNo(element) : -1;
  return line > 0 ? line : 0;
}

std::string QNVDashManifestPlace(xmlNodePtr element) {
  if (element == nullptr || element->type != XML_ELEMENT_NODE) return {};
  std::string text;
  if (!appendNamed(text, element)) {
    text = elementName(element);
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
