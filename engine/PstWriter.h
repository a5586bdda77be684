#pragma once
// The PST file the engine adds items to: Unicode layout, permutation-encoded
// blocks, folders made below the IPM subtree as the program selects them.
// Blocks reach the file as items come; the trees, maps and header are
// written when the file is closed.
#include "engine/EngineItem.h"
#include "engine/MessageProperties.h"

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

class CStoreBuilder;
class CStoreFileWriter;
class CMailStoreWriter;

class CPstWriter
{
public:
    CPstWriter();
    ~CPstWriter();

    // Creates the first free name in folder: name itself, then name with
    // "(1)", "(2)", ... before its extension (NumberedName). An existing
    // file is never touched. path receives the name tried last: the file
    // made, or the one that could not be made. made tells whether Open made
    // a file, also when it fails because not even the file's start could
    // be written to it (a full disk, the file size limit): that file is
    // left as it is, an unfinished one.
    bool Open(const QString& folder, const QString& name, QString& path, bool& made, QString& reason);
    bool IsOpen() const { return m_mail != nullptr; }
    // Items from now on go to this "\"-separated path below the IPM
    // subtree; missing folders are made with the kind's container class.
    void SelectFolder(const QString& folderPath, int folderKind);
    bool AddItem(const CEngineItem& item, QString& reason);
    // Bytes the file holds so far.
    int64_t Size() const;
    // Writes what makes the file whole; the writer is closed either way.
    bool Close(QString& reason);
    const QString& Path() const { return m_path; }

private:
    uint32_t FolderFor(uint32_t parentNid, const QString& name, int folderKind);

    std::unique_ptr<CStoreBuilder> m_builder;
    std::unique_ptr<CStoreFileWriter> m_file;
    std::unique_ptr<CMailStoreWriter> m_mail;
    CNameMap m_names;
    std::map<std::pair<uint32_t, QString>, uint32_t> m_folders;  // (parent, name) -> folder
    uint32_t m_folderNid = 0;
    QString m_path;
};

// The container class of a folder kind (1 mail ... 6 journal).
QString ContainerClassOfKind(int folderKind);
