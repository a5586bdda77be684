#include "properties/TypedItemText.h"

#include "platform/BinaryFile.h"
#include "platform/WorkFolders.h"
#include "store/OstStore.h"

void ExtractContactAttachments(COstStore& store, const CSubnodeList* subnodes, QStringList& paths)
{
    if (!subnodes)
        return;
    const QString folder = GetTempWorkFolder(store.m_strWorkFolder);
    if (folder.isEmpty())
        return;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (size_t i = 0; i < subnodes->GetCount(); ++i) {
        const QString path = prefix + MakeGuidTempName() + QStringLiteral(".Bin");
        CBinaryFile file;
        if (!file.CreateExclusive(path))
            return;
        paths.append(path);
        uint64_t bidSubOut = 0;
        store.FindSubnode(static_cast<uint32_t>(subnodes->m_nids.GetAt(i)), *subnodes, file, bidSubOut);
        const bool empty = file.GetLength() == 0;
        file.Close();
        if (empty)
            return;
    }
}
