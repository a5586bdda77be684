#pragma once
// Shared set-up of the user-interface tests: one QApplication on the offscreen
// platform, the program's resources, and a private configuration folder.
#include "platform/TreeCtrl.h"

#include <QApplication>
#include <QTemporaryDir>

QApplication* UiTestApp();

// Processes waiting events, deferred deletes included.
void FlushEvents();

// The EML files in root and every folder below it.
int EmlFileCount(const QString& root);

// The first item of that text below parent in a folder tree, depth first.
HTREEITEM FindFolderNamed(const CTreeCtrl& tree, HTREEITEM parent, const QString& name);
