#pragma once
// Rendering of one item (grid rows, value files, preview, item descriptor) as
// the store engine sees it. The rendering subsystem supplies the real one and
// installs it on every store, as the export side installs its writer; the
// store engine itself links neither the property names nor the mail library.
#include <QString>
#include <cstdint>

class COstStore;
class CPropertyList;
struct CItemRowRef;

class CItemRenderer
{
public:
    virtual ~CItemRenderer() = default;
    // What COstStore::ShowItem does for the store: returns the composed EML's
    // path, empty when there is none.
    virtual QString ShowItem(COstStore& store, int reserved, const CItemRowRef& row) = 0;
    // Whether ShowItem may leave the item's property dump for the conversion
    // engine, which the store removes once the item is dispatched; by
    // default it may.
    virtual bool MayWritePropertyDump(const COstStore& /*store*/) const { return true; }
    // The full typed text of a contact or distribution list, for the
    // listing's contact cards as for the preview.
    virtual QString FormatContactText(COstStore& store, const CPropertyList& props, uint64_t bidSub) = 0;
};
