// Large buffers that are filled once and read at random (file texts, sort
// records) asked to be backed by huge pages: far fewer page faults and TLB misses.
#pragma once

#include <cstddef>

namespace varsmith {

/// Advises the kernel to back the whole 2 MiB pages inside [data, data + size)
/// with huge pages. Only a hint: does nothing for small buffers or where the
/// system declines.
void advise_huge_pages(void* data, std::size_t size);

}  // namespace varsmith
