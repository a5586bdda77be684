#include "platform/RichText.h"

#include "platform/RtfReader.h"

void CRichText::SetProperty10(const QString& rtf)
{
    // RTF is 7-bit text; a character outside Latin-1 cannot be an RTF byte
    // and is read as one byte like the rest.
    m_strText = ReadRtf(rtf.toLatin1()).drawnText;
}
