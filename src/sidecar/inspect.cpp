#include "sidecar/inspect.h"

#include <expat.h>

#include <algorithm>
#include <memory>

#include "base/exit_codes.h"
#include "base/fs.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/options.h"
#include "sidecar/sidecar_data.h"

namespace keepframe {

namespace {

// Expat joins a namespace URI and a local name with this character; a line
// feed can appear in neither, so the split is unambiguous.
constexpr char kNamespaceSeparator = '\n';

using ParserPtr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)>;

void collectAttributes(void* userData, const XML_Char*, const XML_Char** attrs) {
  auto& found = *static_cast<std::map<std::string, std::string>*>(userData);
  for (const XML_Char** attr = attrs; *attr; attr += 2) {
    std::string_view name = attr[0];
    size_t sep = name.rfind(kNamespaceSeparator);
    if (sep == std::string_view::npos || name.substr(0, sep) != keepframeNamespaceURI) continue;
    found[std::string(name.substr(sep + 1))] = attr[1];
  }
}

}  // namespace

Result<std::string> readSidecarFile(FileSystem& fs, const std::string& path) {
  return fs.readRegularFile(path, kMaxSidecarBytes);
}

namespace {

// Feeds the whole of `data` to a parser that collects the keepframe
// attributes into `found`; false at the first malformed token, a document
// cut short (an element left open, nothing at all) included.
bool collectWholeDocument(std::string_view data, std::map<std::string, std::string>& found) {
  ParserPtr parser(XML_ParserCreateNS("UTF-8", kNamespaceSeparator), &XML_ParserFree);
  if (!parser) return false;
  XML_SetUserData(parser.get(), &found);
  XML_SetStartElementHandler(parser.get(), collectAttributes);
  // The last piece, an empty one too, is given as final: only then does
  // Expat check that the document was closed.
  do {
    size_t chunk = std::min<size_t>(data.size(), 1 << 20);
    bool last = chunk == data.size();
    if (XML_Parse(parser.get(), data.data(), static_cast<int>(chunk), last) != XML_STATUS_OK) return false;
    data.remove_prefix(chunk);
  } while (!data.empty());
  return true;
}

}  // namespace

std::map<std::string, std::string> inspectXMP(std::string_view data) {
  // Expat reports the tokens before a malformed one and then stops, which
  // is exactly the partial result wanted; its error is of no interest.
  std::map<std::string, std::string> found;
  (void)collectWholeDocument(data, found);
  return found;
}

bool sidecarIsWhole(std::string_view text, SidecarKind kind) {
  if (kind == SidecarKind::xmp) {
    std::map<std::string, std::string> found;
    return collectWholeDocument(text, found);
  }
  JsonParser parser;
  return parser.parse(text).ok();
}

int cmdSidecar(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  RealFileSystem fs;
  return cmdSidecar(args, out, err, fs);
}

int cmdSidecar(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, FileSystem& fs) {
  if (args.empty() || args[0] != "inspect") {
    err << "error: expected sidecar inspect <file.xmp>\n";
    return exitErr;
  }
  if (args.size() < 2) {
    err << "error: sidecar inspect requires <file.xmp>\n";
    return exitErr;
  }
  const std::string& path = args[1];
  // Options count only after the file name, so "--json" in its place is
  // taken as the file.
  const Args options(args.begin() + 2, args.end());
  bool asJson = hasFlag(options, "--json");

  auto data = readSidecarFile(fs, path);
  if (!data) {
    err << "error: " << data.error().message << "\n";
    return exitErr;
  }
  std::map<std::string, std::string> found = inspectXMP(*data);
  if (found.empty()) {
    err << "error: no keepframe metadata found\n";
    return exitErr;
  }
  if (asJson) {
    out << encodeJsonLine(found);
  } else {
    for (const auto& [name, value] : found) out << name << "\t" << value << "\n";
  }
  return exitOK;
}

}  // namespace keepframe
