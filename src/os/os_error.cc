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

}  // namespace varsmith
