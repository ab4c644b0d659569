// Operating-system errors as values: the error code with the system's own
// description, taken where the failing call was made.
#pragma once

#include "varsmith/error.h"

namespace varsmith {

/// The IoError of the system's error code `code` (errno on POSIX, the
/// system's error code on Windows), with the system's description.
IoError os_error(int code);

}  // namespace varsmith
