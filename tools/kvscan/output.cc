// kvscan's writer: one lock for results, messages and the status line.
#include "output.h"

#include "report_format.h"

namespace kv::kvscan {

// The caller must hold mutex_. A status_width_ of 0 means no status line is drawn, so nothing is
// written. For a width of 10, the blank is 12 bytes: CR, 10 spaces, CR. That leaves the cursor at
// column 0 of an empty line.
void Output::ClearStatusLocked() {
  if (status_width_ == 0) return;
  std::string blank(status_width_ + 2, ' ');  // CR, spaces over the line, CR
  blank.front() = '\r';
  blank.back() = '\r';
  std::fwrite(blank.data(), 1, blank.size(), stderr);
  std::fflush(stderr);
  status_width_ = 0;
}

// The status line is wiped first, so a result is never printed on top of a half-drawn status line.
// The caller must hold mutex_.
void Output::WriteResultLocked(const std::string& line) {
  ClearStatusLocked();
  std::fwrite(line.data(), 1, line.size(), results_);
  std::fputc('\n', results_);
}

void Output::Text(const std::string& line) {
  // Text writes only in text mode and Object only in JSON mode, so each result reaches results_ in
  // one form only.
  if (json_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  WriteResultLocked(line);
}

void Output::Object(const Json& object) {
  if (!json_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  WriteResultLocked(JsonLine(object));
}

// results_ is flushed before stderr is written, so results already buffered appear before the
// message that follows them.
void Output::Error(const std::optional<std::string>& path, const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearStatusLocked();
  std::fflush(results_);
  const std::string line = "kvscan: " + (path ? EscapeForText(*path) + ": " : std::string()) +
                           EscapeForText(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // In JSON mode the same error also goes to results_ as an error object, after the stderr line.
  if (json_) WriteResultLocked(JsonLine(ErrorObject(path, message)));
}

void Output::Note(const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearStatusLocked();
  std::fflush(results_);
  const std::string line = "kvscan: " + EscapeForText(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void Output::ShowStatus(const std::string& text, int columns) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::fflush(results_);  // results come before the line that follows them
  // The last column is kept free so that the cursor does not wrap to a new row. For 80 columns, at
  // most 79 characters are shown. Any value of 1 or below still allows 1 character.
  const size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 1;
  std::string line = text.size() > room ? text.substr(0, room) : text;
  std::string draw = "\r";
  draw += line;
  // Padding covers what remains of a longer earlier line. If the previous line was 30 characters
  // and this one is 20, 10 spaces follow it.
  if (line.size() < status_width_) draw += std::string(status_width_ - line.size(), ' ');
  std::fwrite(draw.data(), 1, draw.size(), stderr);
  std::fflush(stderr);
  // After padding, the screen holds max(old, new) characters, so that is the width
  // ClearStatusLocked must later blank.
  status_width_ = std::max(line.size(), status_width_);
}

void Output::ClearStatus() {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearStatusLocked();
}

// Flush takes the lock, so it cannot interleave with a write in progress.
void Output::Flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::fflush(results_);
}

}  // namespace kv::kvscan
