/*
 * Holds a progress range, position and step; positions are clamped or wrapped into the range, and
 * posChanged fires only when the position actually moves.
 */
#include "platform/ProgressCtrl.h"

#include <algorithm>

bool CProgressCtrl::SetRange(int lower, int upper)
{
    if (lower >= upper)
        return false;
    m_lower = lower;
    m_upper = upper;
    emit rangeChanged(lower, upper);
    // A narrowed range pulls the current position inside it.
    MoveTo(std::clamp(m_pos, m_lower, m_upper));
    return true;
}

void CProgressCtrl::GetRange(int& lower, int& upper) const
{
    lower = m_lower;
    upper = m_upper;
}

int CProgressCtrl::SetPos(int pos)
{
    const int previous = m_pos;
    MoveTo(std::clamp(pos, m_lower, m_upper));
    return previous;
}

int CProgressCtrl::SetStep(int step)
{
    const int previous = m_step;
    m_step = step;
    return previous;
}

int CProgressCtrl::StepIt()
{
    const int previous = m_pos;
    const long long span = static_cast<long long>(m_upper) - m_lower;
    long long next = static_cast<long long>(m_pos) + m_step;
    // Example: range 0 to 100, step 10, position 95 gives 105, which wraps to 0 + 105 % 100 = 5;
    // step -10 from 5 gives -5, which wraps to 100 - 105 % 100 = 95.
    if (next > m_upper)
        next = m_lower + (next - m_lower) % span;
    else if (next < m_lower)
        next = m_upper - (m_upper - next) % span;
    MoveTo(static_cast<int>(next));
    return previous;
}

void CProgressCtrl::MoveTo(int pos)
{
    if (pos == m_pos)
        return;
    m_pos = pos;
    emit posChanged(m_pos);
}
