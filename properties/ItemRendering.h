#pragma once
// Rendering of one item for the viewer (the advanced-properties grid with its
// value files, the preview) or for a save run (the property dump), and the
// item descriptor both read. Installed on every store as its renderer.
#include "store/ItemRenderer.h"

class CPropertyList;
class CSubnodeList;
class PropNameCatalogue;

class CItemRendering : public CItemRenderer
{
public:
    // names: the property-name dictionary; null shows every id as hex.
    explicit CItemRendering(const PropNameCatalogue* names = nullptr) : m_pNames(names) {}

    QString ShowItem(COstStore& store, int reserved, const CItemRowRef& row) override;
    bool MayWritePropertyDump(const COstStore& store) const override;
    QString FormatContactText(COstStore& store, const CPropertyList& props, uint64_t bidSub) override;

private:
    void FillPropertyGrid(COstStore& store, const CPropertyList& props, const QString& folder) const;
    QString Compose(COstStore& store, const CItemRowRef& row, const CPropertyList& props,
                    const CSubnodeList& subnodes, const QString& folder) const;
    void ShowPreview(COstStore& store, const QString& emlPath) const;
    void SetItemKind(COstStore& store, const CPropertyList& props, uint64_t bidSub);
    void MovePlannerToStart(COstStore& store, const CPropertyList& props) const;

    const PropNameCatalogue* m_pNames;
};
