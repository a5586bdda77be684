/*
 * Requests form a per-thread stack: each new one links to the previous and becomes current, its
 * destructor restores that one, so they must end in reverse order.
 */
#include "platform/WrittenCopy.h"

namespace {

thread_local CWrittenCopy* t_pRequest = nullptr;

} // namespace

CWrittenCopy::CWrittenCopy(const QString& path, qsizetype limit, bool insteadOfFile)
    : m_strPath(path), m_nLimit(limit), m_bInsteadOfFile(insteadOfFile), m_pOuter(t_pRequest)
{
    t_pRequest = this;
}

CWrittenCopy::~CWrittenCopy()
{
    t_pRequest = m_pOuter;
}

CWrittenCopy* CWrittenCopy::For(const QString& path)
{
    // Searches innermost first, so a nested request for the same path hides an outer one.
    for (CWrittenCopy* request = t_pRequest; request; request = request->m_pOuter)
        if (request->m_strPath == path)
            return request;
    return nullptr;
}
