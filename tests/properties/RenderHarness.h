#pragma once
// A sample store opened, scanned and listed as the frame does it, with the
// renderer, the preview and the property grid installed: tests select rows
// and read back what a user would see.
#include "../store/FixtureStores.h"
#include "properties/ItemRendering.h"
#include "properties/PropNameCatalogue.h"
#include "platform/ItemGrid.h"
#include "platform/MailPreviewModel.h"
#include "platform/PropertyGridModel.h"
#include "platform/TreeCtrl.h"
#include "store/OstStore.h"

#include <QString>
#include <memory>
#include <vector>

using RenderFolder = ScannedFolder;

class CRenderHarness
{
public:
    // False when the store does not open.
    bool Open(const QString& storePath);
    std::vector<RenderFolder> Folders() const;
    // The folder whose path ends with the given text; null item when none.
    RenderFolder FindFolder(const QString& pathEnd) const;
    void List(const RenderFolder& folder);
    size_t RowCount() const { return grid.GetRowCount(); }
    CItemRowRef Row(size_t index) const;
    // Renders one listed row as the item-selected handler does (viewer) or
    // as a save run does (saving mode: no grid).
    QString Show(size_t index, bool viewer = true);
    // The engine's own reading of the row's properties.
    void ReadProperties(size_t index, CPropertyList& props);

    static const PropNameCatalogue& Names();

    std::unique_ptr<COstStore> store;
    CTreeCtrl tree;
    CItemGrid grid;
    CMailPreviewModel preview;
    CPropertyGridModel properties;
    CItemRendering renderer{&Names()};
};
