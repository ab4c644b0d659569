// Uses the installed library the way an outside program would: parses the
// env file named first, formats it, parses the second from memory, diffs the
// two, and shows the message of a parse failure.
#include <varsmith/diff.h>
#include <varsmith/error.h>
#include <varsmith/format.h>
#include <varsmith/io.h>
#include <varsmith/parser.h>

#include <cstdio>
#include <string>

namespace {

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: consumer FILE1 FILE2\n", stderr);
    return 2;
  }
  auto first = varsmith::parse_env_file(argv[1]);
  if (!first) {
    print("parse failed: " + varsmith::message(first.error()) + "\n");
    return 1;
  }
  auto second_text = varsmith::read_file(argv[2]);
  if (!second_text) {
    print("read failed: " + varsmith::message(second_text.error()) + "\n");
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
