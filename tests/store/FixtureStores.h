#pragma once
// The sample stores the tests read: every store of the shared fixtures and of
// the folders named in OST_EXTRA_SAMPLES, with what their .expected.tsv and
// the fixtures README say about them.
#include "platform/Handles.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <string>
#include <vector>

class CTreeCtrl;

struct FixtureStore
{
    QString path;
    QString name;            // path relative to its sample folder
    bool hasExpected = false;
    // The reference reader could not open it at all (its .expected.tsv holds
    // only "folder<TAB>export<TAB><no export dir>" and totals of 0): the
    // program must refuse it with its error, not show an empty tree.
    bool unreadable = false;
    QStringList folderPaths; // the folder rows of .expected.tsv
    QList<int> folderItems;  // their item counts, parallel
    QString layout;          // README layout column, empty when not listed
    QString crypt;           // README crypt column
};

std::vector<FixtureStore> FindFixtureStores(const QString& folder);

// For a store the reference reader could not open: the engine gives the
// program what it needs to refuse the file. Either the open fails (its error
// is shown), or the scan marks it invalid, or neither layout gives a folder
// (shown as an invalid file too), with nothing found by the raw search.
void ExpectRefused(const FixtureStore& fixture);
std::vector<FixtureStore> FindExtraSampleStores();

// A gtest case name made of the store's relative path, '_' for anything else.
std::string FixtureTestName(const testing::TestParamInfo<FixtureStore>& info);

// A folder path as the reference reader writes it in .expected.tsv: it shows
// unassigned Windows-1252 bytes as U+FFFD (made '?' here) and writes '@' and
// '~' of folder names as '_'.
QString ComparableFolderPath(QString path);

// A folder of a scanned tree, with its "/name/name" path below the root item.
struct ScannedFolder
{
    HTREEITEM item = nullptr;
    QString path;
    int image = 0;
};

// Every folder below root, parents before their children.
std::vector<ScannedFolder> ScannedFolders(const CTreeCtrl& tree, HTREEITEM root);
