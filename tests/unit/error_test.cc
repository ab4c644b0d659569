#include "cli/app_error.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "os/os_error.h"
#include "varsmith/error.h"

namespace varsmith {
namespace {

// What the system says for `code`, as a message shows it: descriptions differ
// between C libraries and codes between systems, so both come from here.
std::string os(int code) {
  std::string text = std::strerror(code);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text + " (os error " + std::to_string(code) + ")";
}

TEST(ErrorMessages, ComposeExactly) {
  const EnvParseError twelve = InvalidLine{12, "  bad line"};
  struct Case {
    AppError error;
    std::string message;
  };
  const Case cases[] = {
      {CheckError{SchemaReadFailed{os_error(ENOENT)}}, "failed to read schema file: " + os(ENOENT)},
      {CheckError{SchemaError{InvalidUtf8{}}},
       "failed to read schema file: stream did not contain valid UTF-8"},
      {CheckError{SchemaError{SchemaParseFailed{YamlError{"unknown anchor at line 2 column 7"}}}},
       "failed to parse schema YAML: unknown anchor at line 2 column 7"},
      {CheckError{SchemaError{InvalidSchemaType{"", "PORT"}}},
       "invalid type '' for key 'PORT' (expected: string, int, bool)"},
      {CheckError{CheckEnvFileFailed{twelve}},
       "env file error: invalid line format at line 12:   bad line"},
      {CheckError{CheckEnvFileFailed{EnvParseError{InvalidUtf8{}}}},
       "env file error: failed to read file: stream did not contain valid UTF-8"},
      {DiffError{DiffParseFailed{twelve}},
       "failed to parse env file: invalid line format at line 12:   bad line"},
      {DiffError{DiffParseFailed{ReadFailed{os_error(EACCES)}}},
       "failed to parse env file: failed to read file: " + os(EACCES)},
      {FormatError{FormatParseFailed{EnvParseError{InvalidUtf8{}}}},
       "failed to parse env file: failed to read file: stream did not contain valid UTF-8"},
      {FormatError{WriteFailed{IoError::write_zero()}},
       "failed to write file: failed to write whole buffer"},
      {FormatError{WriteFailed{os_error(EFBIG)}}, "failed to write file: " + os(EFBIG)},
  };
  for (const Case& c : cases) EXPECT_EQ(message(c.error), c.message);
}

// The core's own failures read without the command line's context: text that
// is not UTF-8 was given, not read from a file.
TEST(ErrorMessages, CoreFailuresStandAlone) {
  EXPECT_EQ(message(EnvParseError{InvalidUtf8{}}), "not valid UTF-8");
  EXPECT_EQ(message(EnvParseError{InvalidLine{3, "oops"}}), "invalid line format at line 3: oops");
  EXPECT_EQ(message(SchemaError{InvalidUtf8{}}), "schema is not valid UTF-8");
  EXPECT_EQ(message(SchemaError{SchemaParseFailed{YamlError{"x"}}}),
            "failed to parse schema YAML: x");
  EXPECT_EQ(message(SchemaError{InvalidSchemaType{"float", "PORT"}}),
            "invalid type 'float' for key 'PORT' (expected: string, int, bool)");
}

// The two failures of a rewrite that leave a copy behind name it, and neither
// reads like a plain failed write.
TEST(ErrorMessages, NameTheCopyARewriteLeftBehind) {
  const std::string full = message(os_error(ENOSPC));
  const std::string denied = message(os_error(EACCES));
  EXPECT_EQ(message(AppError{FormatError{
                RestoreFailed{os_error(ENOSPC), os_error(EACCES), "d/.a.env.old-Xc3k9Q"}}}),
            "failed to restore file after a failed write (" + full + "): " + denied +
                "; its old content is kept in d/.a.env.old-Xc3k9Q");
  EXPECT_EQ(message(AppError{FormatError{BackupNotRemoved{os_error(EACCES), ".a.env.old-Q"}}}),
            "file rewritten, but the copy of its old content could not be removed (" + denied +
                "): .a.env.old-Q");
}

TEST(ErrorMessages, UnknownCodeStillReadsAsOneLineWithItsNumber) {
  // No system defines these; each C library has its own words for that.
  for (int code : {-1, 9999, 123456}) {
    const std::string text = message(os_error(code));
    const std::string tail = " (os error " + std::to_string(code) + ")";
    ASSERT_GT(text.size(), tail.size()) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_NE(text[text.size() - tail.size() - 1], ' ') << text;
  }
}

}  // namespace
}  // namespace varsmith
