#pragma once
// The rebuilt folder table: parallel lists, row i of each describes folder i.
#include "platform/FrameworkLists.h"

class CFolderTable
{
public:
    CStringList m_names;
    CStringList m_classes;
    CInt64List m_nids;
    CInt64List m_parentNids;
    CDWordList m_contentCounts;
    CTreeItemList m_treeItems;
};
