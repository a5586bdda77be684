#pragma once
// Every message of a store composed as a save run composes it: through the
// export writer in saving mode, each EML then moved out of the work folder.
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class COstStore;
class CPropertyList;
struct CItemRowRef;

struct CComposedRow
{
    uint32_t nid = 0;
    QString messageClass;
    QString eml;    // in outDir, named <nid in hex>.eml; empty when none came
    QString error;  // the writer's reason when none came
};

// beforeMove, when set, sees each composed EML in the work folder first (as
// the saver's steps after composition do). False when the store cannot be
// opened.
using ComposedItemHook = std::function<void(COstStore& store, const CPropertyList& props, const CItemRowRef& row,
                                            const QString& eml)>;
bool ComposeEveryItem(const QString& storePath, const QString& workFolder, const QString& outDir,
                      std::vector<CComposedRow>& items, const ComposedItemHook& beforeMove = {});
