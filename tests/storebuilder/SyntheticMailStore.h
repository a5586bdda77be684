#pragma once
#include "StoreBuilder.h"

#include <cstdint>

// A store of messageCount messages spread over folderCount folders below the
// IPM subtree (some filed inside others), each message with a subject, sender,
// recipients, delivery time and flags.
CStoreImage BuildMailStore(const CStoreBuilderOptions& options, uint32_t folderCount, uint32_t messageCount);
