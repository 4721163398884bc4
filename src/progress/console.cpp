/*
 * Implements Console, a streambuf that routes every write to its target through one mutex. While a
 * HistorySink is attached, it keeps each thread's text apart until a newline and hands whole lines
 * to the sink. overflow and xsputn both feed takeLocked. detachLocked flushes leftovers straight
 * to the target, and installConsole wraps a stream's buffer once for the process.
 */
#include "progress/console.h"

namespace keepframe {

Console::Console(std::streambuf* target, Measure measure, TerminalStyle style)
    : target_(target), measure_(std::move(measure)), style_(style) {}

std::optional<TermSize> Console::measure() const {
  // A style without a footer reports no terminal even where measure_ would find one.
  if (!style_.footer) return std::nullopt;
  return measure_();
}

Console::~Console() {
  std::lock_guard lock(mu_);
  detachLocked();
}

// Succeeds only when the target took every byte; an empty write succeeds without touching it.
bool Console::writeLocked(std::string_view bytes) {
  if (bytes.empty()) return true;
  return target_->sputn(bytes.data(), static_cast<std::streamsize>(bytes.size())) ==
         static_cast<std::streamsize>(bytes.size());
}

void Console::attachLocked(HistorySink* sink) { sink_ = sink; }

void Console::detachLocked() {
  sink_ = nullptr;
  // Unfinished lines are written raw, without a newline, in thread-id order.
  for (const auto& [thread, text] : partial_) writeLocked(text);
  partial_.clear();
  target_->pubsync();
}

bool Console::takeLocked(std::string_view bytes) {
  if (!sink_) return writeLocked(bytes);
  // Keyed by thread so two threads' half-lines never join. For example, "ab" then "c\nd" from one
  // thread sends "abc" to the sink and keeps "d".
  std::string& pending = partial_[std::this_thread::get_id()];
  pending.append(bytes);
  size_t start = 0;
  for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
    sink_->historyLineLocked(std::string_view(pending).substr(start, end - start));
    start = end + 1;
  }
  pending.erase(0, start);
  // Drops the entry of a thread whose text ended in a newline, so the map does not grow with
  // finished threads.
  if (pending.empty()) partial_.erase(std::this_thread::get_id());
  return true;
}

Console::int_type Console::overflow(int_type ch) {
  // EOF asks for no write; not_eof reports success without taking the lock.
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  std::lock_guard lock(mu_);
  return takeLocked(std::string_view(&c, 1)) ? ch : traits_type::eof();
}

std::streamsize Console::xsputn(const char* s, std::streamsize n) {
  std::lock_guard lock(mu_);
  return takeLocked(std::string_view(s, static_cast<size_t>(n))) ? n : 0;
}

int Console::sync() {
  std::lock_guard lock(mu_);
  return target_->pubsync();
}

void installConsole(std::ostream& stream, int fd, TerminalStyle style) {
  // Built on the first call only and never deleted, so it stays valid for streams still using it
  // at exit.
  static Console* installed = new Console(
      stream.rdbuf(), [fd] { return terminalSize(fd); }, style);
  stream.rdbuf(installed);
}

Console* consoleOf(std::ostream& stream) { return dynamic_cast<Console*>(stream.rdbuf()); }

bool rewritesInPlace(std::ostream& stream) {
  const Console* console = consoleOf(stream);
  return console && console->measure().has_value();
}

}  // namespace keepframe
