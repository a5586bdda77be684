#pragma once
// One item of a CTreeCtrl; its address is the item's HTREEITEM handle. Only
// the tree changes it.
#include "platform/Handles.h"
#include "platform/TreeSiblings.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class CTreeNode
{
public:
    const QString& Text() const { return m_text; }
    int Image() const { return m_image; }
    int SelectedImage() const { return m_selectedImage; }
    bool IsBold() const { return m_bold; }
    bool IsExpanded() const { return m_expanded; }
    bool IsChecked() const { return m_checked; }
    uintptr_t Data() const { return m_data; }
    CTreeNode* Parent() const { return m_parent; }
    size_t ChildCount() const { return m_children.Size(); }
    CTreeNode* Child(size_t i) const { return m_children.At(i); }

private:
    friend class CTreeCtrl;
    friend class CTreeSiblings;

    void SetText(const QString& text)
    {
        m_text = text;
        m_sortKey = text.toCaseFolded();
    }

    QString m_text;
    QString m_sortKey;  // the text case-folded, for sorted insertion
    int m_image = 0;
    int m_selectedImage = 0;
    bool m_bold = false;
    bool m_expanded = false;
    bool m_checked = false;
    uintptr_t m_data = 0;
    CTreeNode* m_parent = nullptr;
    CTreeSiblings m_children;
    // Where the item sits among its siblings (kept by the parent's list).
    CTreeSiblingChunk* m_chunk = nullptr;
    size_t m_pos = 0;
    // The children are in sorted order, so a sorted insert may search by halves.
    bool m_childrenSorted = true;
};
