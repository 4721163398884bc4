/*
 * Collects the flat key-to-value pairs of a property list's top-level dict, using expat's
 * streaming callbacks. PlistReader tracks element depth and looks only at elements directly inside
 * the first dict seen. It pairs each key with the string, integer or real that follows it.
 */
#include "platform/folder/metadata/property_list.h"

#include <expat.h>
#include <memory>

namespace keepframe::platform::folder {
namespace {

struct PlistReader {
  int depth = 0;
  int dictDepth = 0;  // depth of the top-level <dict>, 0 until seen
  bool collecting = false;
  bool collectingKey = false;
  std::string text;
  std::string key;
  std::map<std::string, std::string> entries;

  void start(std::string_view name) {
    ++depth;
    if (dictDepth == 0) {
      if (name == "dict") dictDepth = depth;
      return;
    }
    // Elements nested deeper, such as inner dicts or arrays, are skipped.
    if (depth != dictDepth + 1) return;
    collectingKey = name == "key";
    collecting = collectingKey || name == "string" || name == "integer" || name == "real";
    text.clear();
  }

  void end() {
    if (dictDepth != 0 && depth == dictDepth + 1) {
      if (collectingKey) {
        key = text;
      } else {
        // A value of another kind, such as true or an array, stores nothing. It still clears the
        // key, so the key cannot pair with a later value.
        if (collecting && !key.empty()) entries[key] = text;
        key.clear();
      }
      collecting = collectingKey = false;
    }
    --depth;
  }
};

struct ParserDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

std::map<std::string, std::string> parsePropertyListDict(std::string_view xml) {
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return {};
  PlistReader reader;
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(
      parser.get(),
      [](void* data, const XML_Char* name, const XML_Char**) { static_cast<PlistReader*>(data)->start(name); },
      [](void* data, const XML_Char*) { static_cast<PlistReader*>(data)->end(); });
  // expat may deliver one text node in several chunks, so the chunks are appended.
  XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* s, int len) {
    auto* reader = static_cast<PlistReader*>(data);
    if (reader->collecting) reader->text.append(s, static_cast<size_t>(len));
  });
  // XML_TRUE marks this as the whole input. Any parse error throws away the entries collected so
  // far and returns an empty map.
  if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK) return {};
  return std::move(reader.entries);
}

}  // namespace keepframe::platform::folder
