#pragma once
// A store of any size for speed measurements, written straight to a file: a
// small real store at the front, then as many 8 KB data blocks with valid
// trailers as the size asks, with an NBT leaf page of message entries every
// few hundred blocks, as in a long-used file whose trees no longer reach
// them. The blocks hold pseudo-random bytes, like encoded text.
#include "StoreBuilder.h"

#include <QString>
#include <cstdint>

bool WriteLargeStore(const QString& path, uint64_t targetSize, StoreLayout layout = StoreLayout::Unicode);
