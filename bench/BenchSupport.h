// Helpers the benchmark programs share; header-only because each .cpp in
// bench/ builds into a program of its own.
#pragma once

#include "NodeContent.h"

#include "platform/TreeCtrl.h"
#include "TestPaths.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QString>

// The largest .pst/.ost among the sample stores, or empty when there is none.
inline QString LargestFixture()
{
    QString best;
    qint64 bestSize = -1;
    QDirIterator it(QStringLiteral(OST_FIXTURES_DIR), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString suffix = info.suffix().toLower();
        if ((suffix == "pst" || suffix == "ost") && info.size() > bestSize) {
            best = info.filePath();
            bestSize = info.size();
        }
    }
    return best;
}

// A mail folder's property context: display name, item count, container class.
inline CNodeContent NamedFolder(const QString& name, uint32_t count)
{
    CNodeContent node;
    node.SetString(0x3001, name, false);
    node.SetInt32(0x3602, count);
    node.SetString(0x3613, QStringLiteral("IPF.Note"), false);
    return node;
}

// The first folder of that name below parent in a folder tree, depth first.
inline HTREEITEM FindFolderNamed(const CTreeCtrl& tree, HTREEITEM parent, const QString& name)
{
    for (HTREEITEM child = tree.GetChildItem(parent); child; child = tree.GetNextSiblingItem(child)) {
        if (tree.GetItemText(child) == name)
            return child;
        if (HTREEITEM found = FindFolderNamed(tree, child, name))
            return found;
    }
    return nullptr;
}
