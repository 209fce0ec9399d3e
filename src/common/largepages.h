// Large pages for big blocks of memory, where the system offers them.
#pragma once

#include <cstddef>
#include <cstdint>

// The size of a large page on the systems that have them.
constexpr size_t LARGEPAGE = size_t(2) << 20;

// Asks for large pages on the whole large pages inside the block: a block
// of many points is then touched at a fraction of the page faults. Only
// advice: nothing changes where it is refused, and a block smaller than two
// large pages is left alone.
void largepages(void* p, size_t bytes);
