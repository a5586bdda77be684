/*
 * Creates a run's composer as a CExportMessageWriter holding the given filter.
 */
#include "export/ItemComposer.h"

#include "export/ExportMessageWriter.h"

std::unique_ptr<CMessageWriter> MakeItemComposer(CItemFilter* filter)
{
    auto composer = std::make_unique<CExportMessageWriter>();
    composer->m_pFilter = filter;
    // The caller owns the composer through its CMessageWriter base.
    return composer;
}
