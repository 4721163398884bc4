#include "cli/command_line.h"

#include <algorithm>
#include <numeric>

#include "base/quote.h"

namespace keepframe {

namespace {

// Levenshtein distance, with a swap of two neighbours counted as one edit
// ("--dyr-run").
size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

bool isHelp(std::string_view arg) { return arg == "-h" || arg == "--help"; }

// A word that stands where an option would: "--anything", or a single dash
// and one letter ("-n"). "-1" and "-" are values.
bool looksLikeOption(std::string_view arg) {
  if (arg.size() > 2 && arg.starts_with("--")) return true;
  return arg.size() == 2 && arg[0] == '-' && ((arg[1] >= 'a' && arg[1] <= 'z') || (arg[1] >= 'A' && arg[1] <= 'Z'));
}

Error unknownOption(const CommandSpec& command, std::string_view name) {
  std::vector<std::string_view> names;
  for (const OptionSpec& option : command.options) names.push_back(option.name);
  std::string message = fmt::format("unknown option {} for {}", quote(name), command.word);
  if (std::string_view near = nearestWord(name, names); !near.empty()) message += fmt::format("; did you mean {}?", near);
  return Error{message};
}

const OptionSpec* findShort(const CommandSpec& command, char letter) {
  auto found = std::find_if(command.options.begin(), command.options.end(),
                            [&](const OptionSpec& o) { return o.shortName == letter; });
  return found == command.options.end() ? nullptr : &*found;
}

}  // namespace

std::string_view nearestWord(std::string_view word, const std::vector<std::string_view>& candidates) {
  std::string_view best;
  size_t bestDistance = 0;
  for (std::string_view candidate : candidates) {
    const size_t distance = editDistance(word, candidate);
    if (best.empty() || distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  // Beyond a third of the word, the nearest is a guess, not a correction.
  if (best.empty() || bestDistance > std::max<size_t>(2, word.size() / 3)) return {};
  return best;
}

Result<CommandLine> parseCommandLine(const CommandSpec& command, const std::vector<std::string>& args) {
  CommandLine line;
  // Help is asked for before anything is checked: "--help" must answer even
  // when the rest of the line is incomplete.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (isHelp(arg)) {
      line.help = true;
      return line;
    }
  }
  int words = 0;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded || !looksLikeOption(arg)) {
      if (++words > command.words) {
        return errorf("unexpected argument {} for {}", quote(arg), command.word);
      }
      line.args.push_back(arg);
      continue;
    }
    const OptionSpec* option = nullptr;
    std::string_view name = arg;
    if (!arg.starts_with("--")) {
      option = findShort(command, arg[1]);
      if (!option) return unknownOption(command, arg);
    } else {
      const size_t eq = name.find('=');
      if (eq != std::string_view::npos) name = name.substr(0, eq);
      option = findOption(command, name);
      if (!option) return unknownOption(command, name);
      if (eq != std::string_view::npos) {
        if (option->kind == OptionKind::flag) return errorf("{} takes no value, got {}", name, quote(arg));
        line.args.push_back(arg);
        continue;
      }
    }
    line.args.emplace_back(option->name);
    if (option->kind == OptionKind::flag) continue;
    // The next word is the value, unless there is none or it is an option:
    // "--size --dry-run" would otherwise take "--dry-run" for a size.
    if (i + 1 >= args.size() || looksLikeOption(args[i + 1]) || args[i + 1] == "--") {
      return errorf("{} needs a value {}", option->name, option->placeholder);
    }
    line.args.push_back(args[++i]);
  }
  return line;
}

}  // namespace keepframe
