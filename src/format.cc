// Placeholder until the formatter lands.
#include "format.h"

namespace varsmith {

std::string format_entries(const std::vector<EnvEntry>&) { return {}; }

std::expected<bool, AppError> run_format(const std::string& file, bool, StdStream& out) {
  auto env = parse_env_file(file);
  if (!env) return std::unexpected(FormatError{FormatParseFailed{std::move(env.error())}});
  out.write(format_entries(env->entries));
  return true;
}

}  // namespace varsmith
