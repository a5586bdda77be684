#pragma once
// The item composer a save run composes with: every item as an EML file.
#include "store/MessageWriter.h"

#include <memory>

class CItemFilter;

// A new composer for one run that asks filter (null: every item passes)
// whether an item is to be saved.
std::unique_ptr<CMessageWriter> MakeItemComposer(CItemFilter* filter);
