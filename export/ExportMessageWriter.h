#pragma once
// The export side of the store's writer seam: every item a store composes
// goes through here. One instance serves every store of the program.
#include "store/MessageWriter.h"

class CItemFilter;

class CExportMessageWriter : public CMessageWriter
{
public:
    // Composes the item (top level) into the store's work folder. In saving
    // mode it also adds the recipients the message lacks and removes every
    // other file the composition wrote, so a long run leaves only the
    // message, which the dispatcher deletes once saved. An empty result
    // with store.m_strComposeError empty is an item the filter left out.
    QString ComposeItemEml(COstStore& store, const CItemRowRef& row, const CPropertyList& props,
                           const CSubnodeList& subnodes) override;
    // Everything of a composition lies in the store it is given.
    bool CanComposeConcurrently() const override { return true; }
    // Reads the row's subnodes and properties (into props, which keeps the
    // item's large values in their files until the caller lets them go),
    // clears the store's item info and composes the row as above. For the
    // tools that compose rows one by one outside a listing.
    QString ComposeRow(COstStore& store, const CItemRowRef& row, CPropertyList& props);
    // Saving and delivery are the store's own (the base class's); during a
    // run the run stands in front of this writer.

    // The run's saving filter; null lets every item pass.
    CItemFilter* m_pFilter = nullptr;
};

// The writer the program installs on each store it opens.
CExportMessageWriter& ExportMessageWriter();
