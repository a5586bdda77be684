// Saving and reloading scan snapshots.
#include "store/OstStore.h"

#include "platform/BinaryFile.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "store/ScanSnapshotFile.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const QString kPartialSuffix = QStringLiteral(".part");

void RemoveFile(const QString& path)
{
    ::unlink(path.toLocal8Bit().constData());
}

} // namespace

void COstStore::EnterRawResultsMode()
{
    m_pRawBlocks = &m_rawScanner;
    m_pRawMessages = &m_rawMessageReader;
    m_bRawResults = true;
}

bool COstStore::ReloadSnapshot(const QString& path)
{
    QString errorText;
    if (!LoadSnapshot(path, errorText)) {
        if (m_pPresentation)
            m_pPresentation->ShowScanWarning(errorText);
        return false;
    }
    EnterRawResultsMode();
    return true;
}

bool COstStore::WriteSnapshotFolders(CSnapshotWriter& writer)
{
    const size_t rows = m_folders.m_names.GetCount();
    bool ok = writer.WriteValue(rows);
    for (size_t i = 0; ok && i < rows; ++i)
        ok = writer.WriteString(m_folders.m_names.GetAt(i)) && writer.WriteString(m_folders.m_classes.GetAt(i))
          && writer.WriteValue(static_cast<uint64_t>(m_folders.m_nids.GetAt(i)))
          && writer.WriteValue(static_cast<uint64_t>(m_folders.m_parentNids.GetAt(i)))
          && writer.WriteValue(m_folders.m_contentCounts.GetAt(i));
    return ok;
}

bool COstStore::ReadSnapshotFolders(CSnapshotReader& reader, bool apply)
{
    uint64_t rows = 0;
    if (!reader.ReadCount(kSnapshotRowFixedSize, rows))
        return false;
    for (uint64_t i = 0; i < rows; ++i) {
        QString name;
        QString containerClass;
        uint64_t nid = 0, parent = 0, count = 0;
        if (!reader.ReadString(name) || !reader.ReadString(containerClass) || !reader.ReadValue(nid)
            || !reader.ReadValue(parent) || !reader.ReadValue(count))
            return false;
        if (!apply)
            continue;
        m_folders.m_names.AddTail(name);
        m_folders.m_classes.AddTail(containerClass);
        m_folders.m_nids.AddTail(static_cast<int64_t>(nid));
        m_folders.m_parentNids.AddTail(static_cast<int64_t>(parent));
        m_folders.m_contentCounts.AddTail(static_cast<uint32_t>(count));
        m_folders.m_treeItems.AddTail(TVI_ROOT);
    }
    return true;
}

bool COstStore::SaveSnapshot(const QString& path, QString& errorText)
{
    for (const QString& stored : {m_strSourcePath, m_strWorkFolder}) {
        if (static_cast<uint64_t>(stored.size()) >= kSnapshotPathUnits) {
            errorText = kSnapshotPathTooLongText.arg(stored);
            return false;
        }
    }
    // Written under a name of its own and renamed into place, so that a
    // failed save never leaves a partial snapshot at path.
    const QString partial = path + QLatin1Char('.') + MakeGuidTempName() + kPartialSuffix;
    CBinaryFile file;
    if (!file.CreateExclusive(partial)) {
        errorText = kSnapshotWriteErrorText.arg(path);
        return false;
    }
    CSnapshotWriter writer(file);
    bool ok = writer.Write(kSnapshotMagic, sizeof kSnapshotMagic) && writer.WritePath(m_strSourcePath)
           && writer.WritePath(m_strWorkFolder) && writer.WriteValue(m_file.Size())
           && writer.WriteValue(static_cast<uint64_t>(static_cast<int64_t>(m_bAnsi)))
           && writer.WriteValue(m_b4KPages ? 1 : 0) && writer.WriteValue(m_bSkipTreeWalk ? 1 : 0)
           && writer.WriteValue(m_folderNids.GetCount());
    for (size_t i = 0; ok && i < m_folderNids.GetCount(); ++i)
        ok = writer.WriteValue(m_folderNids.GetAt(i)) && writer.WriteValue(m_folderBidData.GetAt(i))
          && writer.WriteValue(m_folderBidSub.GetAt(i)) && writer.WriteValue(m_folderParentNids.GetAt(i));
    ok = ok && m_rawScanner.WriteSnapshot(writer) && WriteSnapshotFolders(writer) && writer.Flush();
    file.Close();
    if (!ok || std::rename(partial.toLocal8Bit().constData(), path.toLocal8Bit().constData()) != 0) {
        RemoveFile(partial);
        errorText = kSnapshotWriteErrorText.arg(path);
        return false;
    }
    return true;
}

bool COstStore::LoadSnapshot(const QString& path, QString& errorText)
{
    CBinaryFile file;
    if (!file.OpenRead(path)) {
        errorText = kSnapshotOpenErrorText;
        return false;
    }
    CSnapshotReader header(file, file.GetLength());
    uint8_t magic[4] = {};
    uint64_t sourceSize = 0;
    if (!header.Read(magic, sizeof magic) || std::memcmp(magic, kSnapshotMagic, sizeof magic) != 0) {
        errorText = kSnapshotMagicErrorText;
        return false;
    }
    if (!header.Skip(kSnapshotSourceSizeOffset - sizeof magic) || !header.ReadValue(sourceSize)
        || !header.Skip(kSnapshotFolderCountOffset - kSnapshotSourceSizeOffset - 8)) {
        errorText = kSnapshotDamagedText;
        return false;
    }
    if (sourceSize != m_file.Size()) {
        errorText = kSnapshotSourceChangedText.arg(m_strSourcePath);
        return false;
    }
    // The whole file is checked before anything is added, so a damaged
    // snapshot leaves the store as it was.
    for (const bool apply : {false, true}) {
        if (!file.Seek(kSnapshotFolderCountOffset)) {
            errorText = kSnapshotDamagedText;
            return false;
        }
        CSnapshotReader reader(file, header.BytesLeft());
        if (!ReadSnapshotFolderEntries(reader, apply) || !m_rawScanner.ReadSnapshot(reader, apply)
            || !ReadSnapshotFolders(reader, apply)) {
            errorText = kSnapshotDamagedText;
            return false;
        }
    }
    return true;
}

bool COstStore::ReadSnapshotFolderEntries(CSnapshotReader& reader, bool apply)
{
    uint64_t count = 0;
    if (!reader.ReadCount(kSnapshotFolderRecordSize, count))
        return false;
    if (!apply)
        return reader.Skip(count * kSnapshotFolderRecordSize);
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t v[4];
        for (uint64_t& value : v)
            if (!reader.ReadValue(value))
                return false;
        m_folderNids.AddTail(static_cast<int64_t>(v[0]));
        m_folderBidData.AddTail(static_cast<int64_t>(v[1]));
        m_folderBidSub.AddTail(static_cast<int64_t>(v[2]));
        m_folderParentNids.AddTail(static_cast<int64_t>(v[3]));
    }
    return true;
}
