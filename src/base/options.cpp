#include "base/options.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

#include "base/fs.h"
#include "base/option_table.h"
#include "base/paths.h"

namespace keepframe {

namespace {

// A configuration is a few lines; anything bigger is not one.
constexpr int64_t kMaxConfigBytes = int64_t{1} << 20;

// A key's value and the line that set it, for messages about it.
struct ConfigSetting {
  std::string value;
  int line = 0;
};
using ConfigSettings = std::map<std::string, ConfigSetting>;

struct ConfigState {
  std::mutex mutex;
  bool loaded = false;
  std::string path;
  ConfigSettings settings;
  std::optional<Error> error;
};

ConfigState& configState() {
  static ConfigState state;
  return state;
}

std::string_view trimSpace(std::string_view text) {
  const char* blanks = " \t\r\n\v\f";
  size_t start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(blanks);
  return text.substr(start, end - start + 1);
}

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "";
}

// The file named by KEEPFRAME_CONFIG, when it names one.
const char* namedConfigPath() {
  const char* path = std::getenv("KEEPFRAME_CONFIG");
  return path && *path ? path : nullptr;
}

std::string configPath() {
  if (const char* path = namedConfigPath()) return path;
  std::string home = homeDirectory();
  return home.empty() ? ".keepframe.toml" : paths::join({home, ".keepframe.toml"});
}

ConfigSettings parseConfigSettings(std::string_view content) {
  ConfigSettings settings;
  size_t start = 0;
  int lineNumber = 0;
  while (start <= content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = trimSpace(content.substr(start, end - start));
    start = end + 1;
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trimSpace(line.substr(0, eq));
    std::string_view value = trimSpace(line.substr(eq + 1));
    while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
    settings[std::string(key)] = {std::string(value), lineNumber};
  }
  return settings;
}

// An optional sign and decimal digits at the start of `text`, within
// [min, max]; `consumed` says how many bytes they took.
std::optional<int64_t> parseSignedDigits(std::string_view text, size_t& consumed, int64_t min, int64_t max) {
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  size_t digitsStart = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  if (pos == digitsStart) return std::nullopt;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data() + digitsStart, text.data() + pos, magnitude);
  if (ec != std::errc() || end != text.data() + pos) return std::nullopt;
  // The most negative value has no positive twin, so the bound on a
  // negative number is taken as a magnitude.
  const uint64_t limit = negative ? uint64_t{0} - static_cast<uint64_t>(min) : static_cast<uint64_t>(max);
  if (magnitude > limit) return std::nullopt;
  consumed = pos;
  return negative ? static_cast<int64_t>(uint64_t{0} - magnitude) : static_cast<int64_t>(magnitude);
}

// The value of an argument written `name=value`.
std::optional<std::string_view> inlineValue(std::string_view arg, std::string_view name) {
  if (arg.size() <= name.size() || !arg.starts_with(name) || arg[name.size()] != '=') return std::nullopt;
  return arg.substr(name.size() + 1);
}

// The configuration, or why the file cannot serve as one. A missing file
// is simply no configuration.
Result<ConfigSettings> readConfigFile(const std::string& path) {
  auto content = fs::readRegularFile(path, kMaxConfigBytes);
  if (content) return parseConfigSettings(*content);
  const Error& e = content.error();
  // Only the default file may be absent: a file named on purpose that is not
  // there is a mistake the user would want to hear about (a typo in a path
  // would otherwise quietly run with defaults).
  if (e.isNotExist() && !namedConfigPath()) return ConfigSettings{};
  if (e.isNotExist()) return errorf("configuration file {} named by KEEPFRAME_CONFIG does not exist", path);
  // Without an errno the message already says what is wrong with the path.
  if (e.sysErrno == 0) return errorf("configuration file {}", e.message);
  return Error{fmt::format("configuration file {}: {}", path, errnoText(e.sysErrno)), e.sysErrno};
}

void loadConfigLocked(ConfigState& state) {
  if (state.loaded) return;
  state.path = configPath();
  auto settings = readConfigFile(state.path);
  if (settings) {
    state.settings = std::move(*settings);
  } else {
    state.error = settings.error();
  }
  state.loaded = true;
}

}  // namespace

std::map<std::string, std::string> parseConfig(std::string_view content) {
  std::map<std::string, std::string> values;
  for (auto& [key, setting] : parseConfigSettings(content)) values[key] = setting.value;
  return values;
}

std::map<std::string, std::string> loadConfigFile() {
  auto settings = readConfigFile(configPath());
  std::map<std::string, std::string> values;
  if (settings) {
    for (auto& [key, setting] : *settings) values[key] = setting.value;
  }
  return values;
}

std::optional<Error> configError() {
  ConfigState& state = configState();
  std::lock_guard lock(state.mutex);
  loadConfigLocked(state);
  return state.error;
}

void resetConfig() {
  ConfigState& state = configState();
  std::lock_guard lock(state.mutex);
  state.loaded = false;
  state.path.clear();
  state.settings.clear();
  state.error.reset();
}

namespace {

std::string_view configKey(std::string_view flag) {
  if (flag.size() > 1 && flag.substr(0, 2) == "--") flag.remove_prefix(2);
  return flag;
}

// Whether the command line itself gives the option.
bool givenOnCommandLine(const Args& args, std::string_view name) {
  return std::any_of(args.begin(), args.end(),
                     [&](const std::string& arg) { return arg == name || inlineValue(arg, name).has_value(); });
}

}  // namespace

std::string configValue(std::string_view flag) {
  ConfigState& state = configState();
  std::lock_guard lock(state.mutex);
  loadConfigLocked(state);
  auto found = state.settings.find(std::string(configKey(flag)));
  return found == state.settings.end() ? std::string() : found->second.value;
}

std::string optionProblem(const Args& args, std::string_view name, std::string_view problem) {
  if (givenOnCommandLine(args, name)) return std::string(problem);
  ConfigState& state = configState();
  std::lock_guard lock(state.mutex);
  loadConfigLocked(state);
  const std::string key(configKey(name));
  auto found = state.settings.find(key);
  if (found == state.settings.end() || found->second.value.empty()) return std::string(problem);
  return fmt::format("{} line {}, key {}: {}", state.path, found->second.line, key, problem);
}

bool hasFlag(const Args& args, std::string_view name) {
  for (const auto& arg : args) {
    if (arg == name) return true;
  }
  std::string value = configValue(name);
  return value == "true" || value == "1" || value == "yes";
}

std::string flagValWithDefault(const Args& args, std::string_view name, std::string_view def) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == name && i + 1 < args.size()) return args[i + 1];
    if (auto value = inlineValue(args[i], name)) return std::string(*value);
  }
  if (std::string value = configValue(name); !value.empty()) return value;
  return std::string(def);
}

std::string flagVal(const Args& args, std::string_view name) { return flagValWithDefault(args, name, ""); }

std::string optionValue(const Args& args, std::string_view name) {
  return flagValWithDefault(args, name, optionDefault(name));
}

std::vector<std::string> flagVals(const Args& args, std::string_view name) {
  std::vector<std::string> values;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == name && i + 1 < args.size()) values.push_back(args[i + 1]);
    if (auto value = inlineValue(args[i], name)) values.emplace_back(*value);
  }
  return values;
}

std::optional<int64_t> scanInt(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  size_t consumed = 0;
  // What "%d" reads into: a value an int cannot hold is no value.
  return parseSignedDigits(text.substr(pos), consumed, std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max());
}

std::optional<int64_t> parseStrictInt(std::string_view text) {
  size_t consumed = 0;
  auto value = parseSignedDigits(text, consumed, std::numeric_limits<int64_t>::min(),
                                 std::numeric_limits<int64_t>::max());
  if (!value || consumed != text.size()) return std::nullopt;
  return value;
}

}  // namespace keepframe
