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

// The two failures of a rewrite that leave a copy behind name it, and neither
// reads like a plain failed write.
TEST(ErrorMessages, NameTheCopyARewriteLeftBehind) {
  const std::string full = message(IoError::os(ENOSPC));
  const std::string denied = message(IoError::os(EACCES));
  EXPECT_EQ(message(AppError{FormatError{
                RestoreFailed{IoError::os(ENOSPC), IoError::os(EACCES), "d/.a.env.old-Xc3k9Q"}}}),
            "failed to restore file after a failed write (" + full + "): " + denied +
                "; its old content is kept in d/.a.env.old-Xc3k9Q");
  EXPECT_EQ(message(AppError{FormatError{BackupNotRemoved{IoError::os(EACCES), ".a.env.old-Q"}}}),
            "file rewritten, but the copy of its old content could not be removed (" + denied +
                "): .a.env.old-Q");
}

}  // namespace
}  // namespace varsmith
