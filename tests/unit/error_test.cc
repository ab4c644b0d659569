#include "error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace varsmith {
namespace {

TEST(ErrorMessages, ComposeExactly) {
  const InvalidLine twelve{12, "  bad line"};
  struct Case {
    AppError error;
    std::string message;
  };
  const Case cases[] = {
      {CheckError{SchemaReadFailed{IoError::os(ENOENT)}},
       "failed to read schema file: No such file or directory (os error 2)"},
      {CheckError{SchemaReadFailed{IoError::invalid_utf8()}},
       "failed to read schema file: stream did not contain valid UTF-8"},
      {CheckError{SchemaParseFailed{YamlError{"unknown anchor at line 2 column 7"}}},
       "failed to parse schema YAML: unknown anchor at line 2 column 7"},
      {CheckError{InvalidSchemaType{"", "PORT"}},
       "invalid type '' for key 'PORT' (expected: string, int, bool)"},
      {CheckError{CheckEnvFileFailed{twelve}},
       "env file error: invalid line format at line 12:   bad line"},
      {DiffError{DiffParseFailed{twelve}},
       "failed to parse env file: invalid line format at line 12:   bad line"},
      {DiffError{DiffParseFailed{ReadFailed{IoError::os(EACCES)}}},
       "failed to parse env file: failed to read file: Permission denied (os error 13)"},
      {FormatError{FormatParseFailed{ReadFailed{IoError::invalid_utf8()}}},
       "failed to parse env file: failed to read file: stream did not contain valid UTF-8"},
      {FormatError{WriteFailed{IoError::write_zero()}},
       "failed to write file: failed to write whole buffer"},
      {FormatError{WriteFailed{IoError::os(EFBIG)}},
       "failed to write file: File too large (os error 27)"},
  };
  for (const Case& c : cases) EXPECT_EQ(message(c.error), c.message);
}

}  // namespace
}  // namespace varsmith
