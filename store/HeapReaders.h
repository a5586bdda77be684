#pragma once
// Plain readers of a heap's page map and of BTH property records.
#include "platform/FrameworkLists.h"

#include <cstdint>

// Of the count allocation offsets at rgibAlloc, those that do not exceed
// ibHnpm, in order.
CInt16List ReadHnPageMap(uint16_t ibHnpm, const uint8_t* rgibAlloc, uint32_t count);

// One element per whole 8-byte record from first: wPropId, wPropType and
// dwValueHnid, appended to three parallel lists.
void ReadBthRecords(const uint8_t* first, uint32_t size, CInt16List& propIds, CInt16List& propTypes,
                    CDWordList& hnids);
