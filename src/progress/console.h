#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

#include "progress/term_size.h"

namespace keepframe {

// Takes the complete lines written to a console while a footer is shown.
class HistorySink {
 public:
  virtual ~HistorySink() = default;
  // Called with the console's lock held.
  virtual void historyLineLocked(std::string_view line) = 0;
};

// Standard error as the progress display shares it. Every write to the
// stream comes through here under one lock, the lock the display holds for
// its own writes, so a redraw and a line from another thread never mix.
// While a footer is on the screen, each thread's text is held until its
// line is complete and then printed above the footer; otherwise it passes
// straight through.
class Console final : public std::streambuf {
 public:
  using Measure = std::function<std::optional<TermSize>()>;

  // Writes to `target`; `measure` tells whether that is a terminal, and its
  // size. A terminal whose style asks for no footer is treated as none.
  Console(std::streambuf* target, Measure measure, TerminalStyle style = {});
  ~Console() override;

  std::mutex& mutex() { return mu_; }
  // The size of a terminal that takes a footer; none for anything else.
  std::optional<TermSize> measure() const;
  bool colour() const { return style_.colour; }
  // Writes bytes as they are; the lock must be held.
  bool writeLocked(std::string_view bytes);
  // Sends complete lines to `sink` until detachLocked; the lock must be held.
  void attachLocked(HistorySink* sink);
  // Stops sending lines and writes out any text still waiting for the end
  // of its line; the lock must be held.
  void detachLocked();

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool takeLocked(std::string_view bytes);

  std::mutex mu_;
  std::streambuf* target_;
  Measure measure_;
  TerminalStyle style_;
  HistorySink* sink_ = nullptr;
  std::map<std::thread::id, std::string> partial_;
};

// Puts a console for the terminal (or file) on `fd` between `stream` and
// its buffer. Called once by main for standard error before any thread
// starts; the console stays for the rest of the process.
void installConsole(std::ostream& stream, int fd, TerminalStyle style);

// The console behind `stream`, or null when it writes elsewhere.
Console* consoleOf(std::ostream& stream);

// Whether `stream` is a terminal that takes text rewritten in place (a
// carriage return, a footer); a file, a pipe or a dumb terminal does not.
bool rewritesInPlace(std::ostream& stream);

// A stream that takes text and keeps none: what a quiet run says instead of
// its narrative.
class DiscardStream final : public std::ostream {
 public:
  DiscardStream() : std::ostream(&buffer_) {}

 private:
  class Buffer final : public std::streambuf {
   protected:
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  };
  Buffer buffer_;
};

}  // namespace keepframe
