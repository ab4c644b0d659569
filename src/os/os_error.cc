/*
 * Turns a system error code into an IoError with the system's own description, and renders any
 * IoError as one line: fixed wording for causes the system has no code for, description plus code
 * for the rest.
 */
#include "os/os_error.h"

#include "os/platform.h"

namespace varsmith {

IoError os_error(int code) {
  // Some systems end their descriptions in whitespace or a line break.
  std::string text = os_error_text(code);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t' ||
                           text.back() == '\r')) {
    text.pop_back();
  }
  return IoError::os(code, std::move(text));
}

std::string message(const IoError& error) {
  switch (error.kind) {
    case IoError::Kind::WriteZero:
      return "failed to write whole buffer";
    case IoError::Kind::NotRegularFile:
      return "not a regular file, so it cannot be rewritten in place";
    case IoError::Kind::Replaced:
      return "the file was replaced or removed after it was read; nothing was written";
    case IoError::Kind::Changed:
      return "the file changed after it was read; nothing was written";
    case IoError::Kind::Os:
      break;
  }
  // Only the Os kind reaches here, so the text pairs the system's description with its code.
  return error.description + " (os error " + std::to_string(error.code) + ")";
}

}  // namespace varsmith
