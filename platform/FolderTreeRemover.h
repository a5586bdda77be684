#pragma once
// Removal of a folder tree below a trusted folder, done through folder
// handles so that no symbolic link is ever followed: a link met on the way
// down refuses the removal, a link inside the tree is removed as a link. The
// walk keeps no recursion and one open folder at a time, so a tree of any
// depth is removed without exhausting the stack or the handle limit; it stays
// on the file system of the tree's top.
#include <QString>
#include <QStringList>

// Removes base/below[0]/below[1]/... with everything in it; base itself is
// trusted as given. True when the folder itself is gone.
bool RemoveFolderBelow(const QString& base, const QStringList& below);
