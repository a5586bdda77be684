#pragma once
// A small stand-in composer for testing save runs before and beside the real
// one: each item becomes a plain MIME message with its subject, sender, date
// and plain body, written with CR LF. Items whose subject holds failSubject
// are refused with a reason, as a failed composition is.
#include "export/ItemFilter.h"
#include "store/MessageWriter.h"

#include <QString>
#include <QTemporaryDir>

class CTestComposer : public CMessageWriter
{
public:
    QString ComposeItemEml(COstStore& store, const CItemRowRef& row, const CPropertyList& props,
                           const CSubnodeList& subnodes) override;

    QString m_strFailSubject;
    // Asked as the real composer asks it; null lets every item pass.
    CItemFilter* m_pFilter = nullptr;
    int m_nComposed = 0;

private:
    QTemporaryDir m_dir;
};
