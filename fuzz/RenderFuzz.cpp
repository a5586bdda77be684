// Item rendering's readers on arbitrary bytes. The first byte picks the
// reader: compressed RTF, a one-off entry list, the RTF reader, the mail
// page unpacker, or the grid's value text of a property of any type (the
// next two bytes give the type).
#include "platform/RtfReader.h"
#include "properties/CompressedRtf.h"
#include "properties/OneOffEntryIds.h"
#include "properties/PreviewPage.h"
#include "properties/PropertyValueText.h"
#include "store/PropertyList.h"

#include <QUrl>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t* bytes = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 5) {
    case 0: {
        QByteArray rtf;
        bool crcOk = false;
        if (DecompressRtfBytes(bytes, length, rtf, &crcOk))
            ReadRtf(rtf);
        break;
    }
    case 1: {
        CPropertyList props;
        props.AddValue(0x8054, 0x1102, bytes, static_cast<uint32_t>(length));
        QStringList names, types, addresses;
        GetOneOffEntryIds(props, 0x8054, names, types, addresses);
        break;
    }
    case 2:
        ReadRtf(QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length)));
        break;
    case 3: {
        if (length < 2)
            break;
        const uint16_t type = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
        CPropertyList props;
        props.AddValue(0x6001, type, bytes + 2, static_cast<uint32_t>(length - 2));
        FormatPropValue(*props.head, props, 0x6001, type);
        FormatHexDump(*props.head);
        GetPropTypeName(type);
        break;
    }
    default: {
        const CPreviewPage page =
            UnpackMimePage(QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length)));
        page.Resource(QUrl(QStringLiteral("cid:a")));
        page.Resource(QUrl(QStringLiteral("image001.png")));
        break;
    }
    }
    return 0;
}
