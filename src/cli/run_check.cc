#include <utility>

#include "cli/commands.h"
#include "cli/inputs.h"
#include "cli/terminal_text.h"
#include "varsmith/check.h"

namespace varsmith {

std::expected<bool, AppError> run_check(const std::string& schema_path, const std::string& envfile,
                                        StdStream& out, bool terminal) {
  // The schema comes first: a bad schema is reported even when the env file
  // is missing or malformed, and the env file is not even opened.
  auto schema = load_schema(schema_path);
  if (!schema) return std::unexpected(std::move(schema.error()));
  auto env = parse_env_file_values(envfile);
  if (!env) return std::unexpected(CheckError{CheckEnvFileFailed{std::move(env.error())}});
  const CheckReport report = validate(*schema, env->values);
  write_shown(out, terminal, render_report(report));
  return report.passed();
}

}  // namespace varsmith
