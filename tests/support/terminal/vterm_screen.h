#pragma once

#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace keepframe::testing {

// A terminal emulator (libvterm) fed with a program's output: what a person
// would see on the screen and in the scrollback.
class VtermScreen {
 public:
  VtermScreen(int rows, int cols);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void feed(std::string_view bytes);
  // As a terminal window resized by its user.
  void resize(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Each screen row's text, blanks at the end removed.
  std::vector<std::string> screen() const;
  // The rows that scrolled off the top, oldest first.
  std::vector<std::string> scrollback() const;
  // The scrollback and then the screen down to its last row with text, a
  // row whose last column is taken joined with the next one (so a line
  // that wrapped is whole again).
  std::vector<std::string> transcript() const;
  int cursorRow() const;
  int cursorCol() const;

 private:
  struct Row {
    std::string text;
    bool full = false;  // the last column holds a character
  };
  static int pushLine(int cols, const void* cells, void* self);
  std::vector<Row> screenRows() const;

  VTerm* vt_;
  VTermScreen* screen_;
  int rows_;
  int cols_;
  std::vector<Row> scrollback_;
};

}  // namespace keepframe::testing
