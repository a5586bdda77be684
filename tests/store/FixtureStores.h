#pragma once
// The sample stores the tests read: every store of the shared fixtures and of
// the folders named in OST_EXTRA_SAMPLES, with what their .expected.tsv and
// the fixtures README say about them.
#include <QString>
#include <QStringList>
#include <vector>

struct FixtureStore
{
    QString path;
    QString name;            // path relative to its sample folder
    bool hasExpected = false;
    QStringList folderPaths; // the folder rows of .expected.tsv
    QList<int> folderItems;  // their item counts, parallel
    QString layout;          // README layout column, empty when not listed
    QString crypt;           // README crypt column
};

std::vector<FixtureStore> FindFixtureStores(const QString& folder);
std::vector<FixtureStore> FindExtraSampleStores();
