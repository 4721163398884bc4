/*
 * Wraps a libvterm screen so tests can read a terminal as text. Bytes enter through feed. Rows
 * pushed off the top reach pushLine and are stored in scrollback_, while screenRows reads the
 * visible cells on demand. Both record whether a row's last column is taken, and transcript uses
 * this to rejoin wrapped lines.
 */
#include "support/terminal/vterm_screen.h"

#include <cstring>

#include <vterm.h>

#include "base/utf8.h"

namespace keepframe::testing {
namespace {

// One cell's text: a blank for an empty cell, nothing for the right half of
// a wide character.
void appendCell(std::string& out, const VTermScreenCell& cell) {
  if (cell.chars[0] == static_cast<uint32_t>(-1)) return;
  if (cell.chars[0] == 0) {
    out += ' ';
    return;
  }
  // A cell can hold a base character plus combining ones, up to VTERM_MAX_CHARS_PER_CELL, ending
  // at the first zero.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) appendUtf8(out, cell.chars[i]);
}

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

int VtermScreen::pushLine(int cols, const void* cells, void* self) {
  auto* screen = static_cast<VtermScreen*>(self);
  const auto* row = static_cast<const VTermScreenCell*>(cells);
  std::string text;
  for (int col = 0; col < cols; ++col) appendCell(text, row[col]);
  // A row is full when its last cell is not empty; the right half of a wide character (-1) also
  // counts as full.
  const bool full = cols > 0 && (row[cols - 1].chars[0] != 0);
  screen->scrollback_.push_back({trimRight(std::move(text)), full});
  return 1;
}

VtermScreen::VtermScreen(int rows, int cols) : vt_(vterm_new(rows, cols)), rows_(rows), cols_(cols) {
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // The callback table is static and shared by every instance; each screen reaches its own object
  // through the `this` pointer registered with it.
  static VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c;
    std::memset(&c, 0, sizeof c);
    c.sb_pushline = [](int cols, const VTermScreenCell* cells, void* user) { return pushLine(cols, cells, user); };
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

// Only the emulator is resized; rows already in scrollback_ keep the width they had when pushed.
void VtermScreen::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
}

std::vector<VtermScreen::Row> VtermScreen::screenRows() const {
  std::vector<Row> rows;
  for (int r = 0; r < rows_; ++r) {
    std::string text;
    bool full = false;
    for (int col = 0; col < cols_; ++col) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen_, VTermPos{r, col}, &cell);
      appendCell(text, cell);
      if (col == cols_ - 1) full = cell.chars[0] != 0;
    }
    rows.push_back({trimRight(std::move(text)), full});
  }
  return rows;
}

std::vector<std::string> VtermScreen::screen() const {
  std::vector<std::string> lines;
  for (Row& r : screenRows()) lines.push_back(std::move(r.text));
  return lines;
}

std::vector<std::string> VtermScreen::scrollback() const {
  std::vector<std::string> lines;
  for (const Row& r : scrollback_) lines.push_back(r.text);
  return lines;
}

std::vector<std::string> VtermScreen::transcript() const {
  std::vector<Row> rows = scrollback_;
  std::vector<Row> visible = screenRows();
  while (!visible.empty() && visible.back().text.empty()) visible.pop_back();
  rows.insert(rows.end(), visible.begin(), visible.end());
  std::vector<std::string> lines;
  bool joinNext = false;
  for (const Row& r : rows) {
    if (joinNext) {
      lines.back() += r.text;
    } else {
      lines.push_back(r.text);
    }
    // Example: with 10 columns, a 15-character line fills the first row and puts 5 characters on
    // the next, so the two rows join into one 15-character line.
    joinNext = r.full;
  }
  return lines;
}

int VtermScreen::cursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row;
}

int VtermScreen::cursorCol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col;
}

}  // namespace keepframe::testing
