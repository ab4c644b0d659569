// Uses the installed library the way a program that honours the user's
// locale would: it calls setlocale(LC_ALL, "") first, then loads schemas
// whose scalars are numbers, checks and compares env files and formats one,
// and prints every text the library hands back. Under any locale the output
// is the same bytes as under "C".
#include <varsmith/check.h>
#include <varsmith/diff.h>
#include <varsmith/error.h>
#include <varsmith/format.h>
#include <varsmith/parser.h>
#include <varsmith/schema.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

varsmith::EnvFile parsed(const char* text) {
  auto env = varsmith::parse_env_text(text);
  if (!env) {
    print("parse failed: " + varsmith::message(env.error()) + "\n");
    std::exit(1);
  }
  return std::move(*env);
}

}  // namespace

int main() {
  std::setlocale(LC_ALL, "");
  // Says which decimal point the caller's locale has, so that a run in a
  // locale that did not take effect is seen.
  print(std::string("locale decimal point: ") + std::localeconv()->decimal_point + "\n");

  print("== schemas\n");
  const char* schemas[] = {"1.5\n",
                           "-2.5e-3\n",
                           "1e400\n",
                           "0x1F\n",
                           "A: 1.5\n",
                           "PORT: int\nRATE: 1.5\n",
                           "PORT: int\nDEBUG: bool\n"};
  for (const char* text : schemas) {
    auto schema = varsmith::load_schema_text(text);
    print(schema ? "loaded " + std::to_string(schema->entries().size()) + " keys\n"
                 : varsmith::message(schema.error()) + "\n");
  }

  auto schema = varsmith::load_schema_text("PORT: int\nDEBUG: bool\nNAME: string\n");
  if (!schema) return 1;
  const varsmith::EnvFile first = parsed("PORT=1.5\nDEBUG=yes\nEXTRA=1,5\n");
  const varsmith::EnvFile second = parsed("PORT=8080\nDEBUG=true\nNAME=demo\n");
  print("== check\n" + varsmith::render_report(varsmith::validate(*schema, first)));
  print("== check passing\n" + varsmith::render_report(varsmith::validate(*schema, second)));
  print("== diff\n" + varsmith::render_diff(varsmith::compute_diff(first, second), false));
  print("== format\n" + varsmith::format_entries(first.entries));
  auto broken = varsmith::parse_env_text(std::string(11, '\n') + "broken\n");
  print("== error\n" + (broken ? std::string("parsed") : varsmith::message(broken.error())) + "\n");
  return 0;
}
