#pragma once
// Opaque handles of the platform layer's control models. A null handle means
// "no item", as in the tree control it stands in for.
class CTreeNode;
using HTREEITEM = CTreeNode*;
