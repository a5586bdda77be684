#include "FixtureStores.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QTextStream>

#include <cctype>

namespace {

const QString kExpectedSuffix = QStringLiteral(".expected.tsv");

QStringList ReadLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

void ReadExpectedFolders(const QString& tsv, FixtureStore& store)
{
    for (const QString& line : ReadLines(tsv)) {
        const QStringList cells = line.split('\t');
        if (cells.size() >= 3 && cells[0] == QStringLiteral("folder") && cells[1].startsWith('/')) {
            store.folderPaths.append(cells[1]);
            store.folderItems.append(cells[2].toInt());
        }
    }
}

// README rows look like "| `folder/file` | licence | size | layout | crypt | ...".
QHash<QString, QStringList> ReadmeRows(const QString& folder)
{
    QHash<QString, QStringList> rows;
    for (const QString& line : ReadLines(folder + QStringLiteral("/README.md"))) {
        QStringList cells = line.split('|');
        if (cells.size() < 7 || !cells[1].trimmed().startsWith('`'))
            continue;
        for (QString& cell : cells)
            cell = cell.trimmed();
        rows.insert(cells[1].mid(1, cells[1].size() - 2), cells);
    }
    return rows;
}

bool IsStoreCandidate(const QString& path)
{
    if (path.endsWith(kExpectedSuffix) || path.endsWith(QStringLiteral(".md")))
        return false;
    const QString lower = path.toLower();
    return lower.endsWith(QStringLiteral(".pst")) || lower.endsWith(QStringLiteral(".ost"))
        || QFile::exists(path + kExpectedSuffix);
}

} // namespace

std::vector<FixtureStore> FindFixtureStores(const QString& folder)
{
    const QHash<QString, QStringList> readme = ReadmeRows(folder);
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (IsStoreCandidate(path))
            files.append(path);
    }
    files.sort();
    std::vector<FixtureStore> stores;
    for (const QString& path : files) {
        FixtureStore store;
        store.path = path;
        store.name = QDir(folder).relativeFilePath(path);
        store.hasExpected = QFile::exists(path + kExpectedSuffix);
        if (store.hasExpected)
            ReadExpectedFolders(path + kExpectedSuffix, store);
        const auto row = readme.find(store.name);
        if (row != readme.end()) {
            store.layout = row->at(4);
            store.crypt = row->at(5);
        }
        stores.push_back(store);
    }
    return stores;
}

std::vector<FixtureStore> FindExtraSampleStores()
{
    std::vector<FixtureStore> stores;
    for (const QString& folder : qEnvironmentVariable("OST_EXTRA_SAMPLES").split(':', Qt::SkipEmptyParts)) {
        std::vector<FixtureStore> found = FindFixtureStores(folder);
        stores.insert(stores.end(), found.begin(), found.end());
    }
    return stores;
}

std::string FixtureTestName(const testing::TestParamInfo<FixtureStore>& info)
{
    std::string name;
    for (char c : info.param.name.toStdString())
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

QString ComparableFolderPath(QString path)
{
    for (QChar& c : path) {
        if (c.unicode() == 0xFFFD || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            c = QLatin1Char('?');
        else if (c == QLatin1Char('@') || c == QLatin1Char('~'))
            c = QLatin1Char('_');
    }
    return path;
}
