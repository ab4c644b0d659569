// Uses the installed library the way an outside program would: reads two env
// files itself, parses them, formats the first, diffs the two, and shows the
// message of a parse failure.
#include <varsmith/diff.h>
#include <varsmith/error.h>
#include <varsmith/format.h>
#include <varsmith/parser.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

std::optional<std::string> read_whole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: consumer FILE1 FILE2\n", stderr);
    return 2;
  }
  auto first_text = read_whole(argv[1]);
  auto second_text = read_whole(argv[2]);
  if (!first_text || !second_text) {
    print("read failed\n");
    return 1;
  }
  auto first = varsmith::parse_env_text(std::move(*first_text));
  if (!first) {
    print("parse failed: " + varsmith::message(first.error()) + "\n");
    return 1;
  }
  auto second = varsmith::parse_env_text(std::move(*second_text));
  if (!second) {
    print("parse failed: " + varsmith::message(second.error()) + "\n");
    return 1;
  }

  print("== format\n" + varsmith::format_entries(first->entries));
  print("== diff\n" + varsmith::render_diff(varsmith::compute_diff(*first, *second), false));
  auto broken = varsmith::parse_env_text("# fine\nbroken\n");
  print("== error\n" + (broken ? std::string("parsed") : varsmith::message(broken.error())) + "\n");
  return 0;
}
