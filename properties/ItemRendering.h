#pragma once
// Rendering of one item for the viewer (the advanced-properties grid with its
// value files, the preview) or for a save run (the property dump), and the
// item descriptor both read. Installed on every store as its renderer.
#include "store/ItemRenderer.h"

#include <functional>

class CPropertyList;
class CSubnodeList;
class PropNameCatalogue;

class CItemRendering : public CItemRenderer
{
public:
    // Runs work, the part of the viewer's render that touches no widget or
    // model (reading the item, writing its value and body files, composing
    // its mail and reading back what the preview shows of it), and tells
    // whether the item is still to be shown: the main window runs it beside
    // its thread and keeps serving its events meanwhile, and a newer
    // selection drops the item. What work throws is thrown here.
    using CViewerWorkRunner = std::function<bool(COstStore& store, const std::function<void()>& work)>;

    // names: the property-name dictionary; null shows every id as hex.
    explicit CItemRendering(const PropNameCatalogue* names = nullptr) : m_pNames(names) {}

    QString ShowItem(COstStore& store, int reserved, const CItemRowRef& row) override;
    bool MayWritePropertyDump(const COstStore& store) const override;
    QString FormatContactText(COstStore& store, const CPropertyList& props, uint64_t bidSub) override;

    // Unset, the viewer's work runs on the caller's thread, as a save run's does.
    void SetViewerWorkRunner(CViewerWorkRunner runner) { m_runViewerWork = std::move(runner); }

private:
    struct CItemView;

    void ReadItem(COstStore& store, const CItemRowRef& row, CItemView& view) const;
    void ReadPropertyRows(COstStore& store, const CPropertyList& props, const QString& folder, CItemView& view) const;
    QString Compose(COstStore& store, const CItemRowRef& row, const CPropertyList& props,
                    const CSubnodeList& subnodes, const QString& folder) const;
    void ReadPreview(COstStore& store, CItemView& view) const;
    void ReadItemKind(COstStore& store, const CPropertyList& props, uint64_t bidSub, CItemView& view) const;
    void ShowItemView(COstStore& store, const CItemView& view) const;
    void ShowPreview(COstStore& store, const CItemView& view) const;
    void MovePlannerToStart(COstStore& store) const;

    const PropNameCatalogue* m_pNames;
    CViewerWorkRunner m_runViewerWork;
};
