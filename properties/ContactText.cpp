#include "properties/TypedItemText.h"

#include "properties/OneOffEntryIds.h"
#include "platform/BinaryFile.h"
#include "store/ItemKind.h"
#include "store/OstStore.h"

#include <QFile>

namespace {

constexpr uint16_t kPropMessageClass = 0x001A;
constexpr uint32_t kLidDistListOneOffMembers = 0x8054;
const QString kMemberLabel = QStringLiteral("CONTACT DL ITEM");

enum class Source : uint8_t { Lid, Tag, TagDate };

struct ContactField
{
    const char* label;
    uint16_t id;
    Source source;
    // A second LID read when the first gives an empty text.
    uint16_t fallbackLid = 0;
};

// Labels as the engine and the non-mail composer expect them, odd spellings
// and doubled blanks included.
constexpr ContactField kContactFields[] = {
    {"YOMI COMPANY NAME", 0x8002, Source::Lid},
    {"FILE UNDER", 0x8005, Source::Lid},
    {"DEPARTMENT", 0x8010, Source::Lid},
    {"HOME ADDRESS", 0x801A, Source::Lid},
    {"WORK ADDRESS", 0x801B, Source::Lid},
    {"OTHER ADDRESS", 0x801C, Source::Lid},
    {"POSTAL ADDRESS ID", 0x8022, Source::Lid},
    {"HTML WEBPAGE", 0x802B, Source::Lid},
    {"YOMI FIRST NAME", 0x802C, Source::Lid},
    {"YOMI LAST NAME", 0x802D, Source::Lid},
    {"WORK ADDRESS STREET", 0x8045, Source::Lid},
    {"WORK ADDRESS CITY", 0x8046, Source::Lid},
    {"WORK ADDRESS STATE", 0x8047, Source::Lid},
    {"WORK ADDRESS POSTAL CODE", 0x8048, Source::Lid},
    {"WORK ADDRESS COUNTRY", 0x8049, Source::Lid},
    {"WORK ADDRESS POST OFFICE BOX", 0x804A, Source::Lid},
    {"CONTACT USER FIELD1", 0x804F, Source::Lid},
    {"CONTACT USER FIELD2", 0x8050, Source::Lid},
    {"CONTACT USER FIELD3", 0x8051, Source::Lid},
    {"CONTACT USER FIELD4", 0x8052, Source::Lid},
    {"DISTRIBUTION LIST", 0x8053, Source::Lid},
    {"INSTANT MESSAGING ADDRESS", 0x8062, Source::Lid},
    {"EMAIL1 DISPLAY NAME", 0x80A9, Source::Lid, 0x8080},
    {"EMAIL1 ADDRESS TYPE", 0x8082, Source::Lid},
    {"EMAIL1 EMAIL ADDRESS", 0x8083, Source::Lid},
    {"EMAIL1 ORIGINAL DISPLAY NAME", 0x8084, Source::Lid},
    {"EMAIL1 EMAIL TYPE", 0x8087, Source::Lid},
    {"EMAIL2 DISPLAY NAME", 0x80AA, Source::Lid, 0x8090},
    {"EMAIL2 ADDRESS TYPE", 0x8092, Source::Lid},
    {"EMAIL2 EMAIL ADDRESS", 0x8093, Source::Lid},
    {"EMAIL2 ORIGINAL DISPLAY NAME", 0x8094, Source::Lid},
    {"EMAIL3 DISPLAY NAME", 0x80AB, Source::Lid, 0x80A0},
    {"EMAIL3 ADDRESS TYPE", 0x80A2, Source::Lid},
    {"EMAIL3 EMAIL ADDRESS", 0x80A3, Source::Lid},
    {"EMAIL3 ORIGINAL DISPLAY NAME", 0x80A4, Source::Lid},
    {"FAX1 ADDRESS TYPE", 0x80B2, Source::Lid},
    {"FAX1 EMAIL ADDRESS", 0x80B3, Source::Lid},
    {"FAX1 ORIGINAL DISPLAY NAME", 0x80B4, Source::Lid},
    {"FAX2 ADDRESS TYPE FAX2", 0x80C2, Source::Lid},
    {"FAX2 EMAIL ADDRESS FAX2", 0x80C3, Source::Lid},
    {"FAX2 ORIGINAL DISPLAY NAME FAX2", 0x80C4, Source::Lid},
    {"FAX3 ADDRESS TYPE FAX3 ADDRESS", 0x80D2, Source::Lid},
    {"FAX3 EMAIL ADDRESS FAX3", 0x80D3, Source::Lid},
    {"FAX3 ORIGINAL DISPLAY NAME", 0x80D4, Source::Lid},
    {"FREE BUSY LOCATION", 0x80D8, Source::Lid},
    {"HOME ADDRESS COUNTRY CODE", 0x80DA, Source::Lid},
    {"WORK ADDRESS COUNTRY CODE", 0x80DB, Source::Lid},
    {"OTHER ADDRESS COUNTRY CODE", 0x80DC, Source::Lid},
    {"ADDRESS COUNTRY CODE", 0x80DD, Source::Lid},
    {"ACCOUNT", 0x3A00, Source::Tag},
    {"CALLBACK TELEPHONE NUMBER", 0x3A02, Source::Tag},
    {"GENERATION", 0x3A05, Source::Tag},
    {"GIVEN NAME", 0x3A06, Source::Tag},
    {"GOVERNMENT ID NUMBER", 0x3A07, Source::Tag},
    {"BUSINESS TELEPHONE NUMBER", 0x3A08, Source::Tag},
    {"OFFICE TELEPHONE NUMBER", 0x3A08, Source::Tag},
    {"HOME TELEPHONE NUMBER", 0x3A09, Source::Tag},
    {"INITIALS", 0x3A0A, Source::Tag},
    {"KEYWORD", 0x3A0B, Source::Tag},
    {"LANGUAGE", 0x3A0C, Source::Tag},
    {"LOCATION", 0x3A0D, Source::Tag},
    {"MHS COMMON NAME", 0x3A0F, Source::Tag},
    {"ORGANIZATIONAL ID NUMBER", 0x3A10, Source::Tag},
    {"SURNAME", 0x3A11, Source::Tag},
    {"ORIGINAL DISPLAY NAME", 0x3A13, Source::Tag},
    {"POSTAL ADDRESS", 0x3A15, Source::Tag},
    {"COMPANY NAME", 0x3A16, Source::Tag},
    {"TITLE", 0x3A17, Source::Tag},
    {"DEPARTMENT NAME", 0x3A18, Source::Tag},
    {"OFFICE LOCATION", 0x3A19, Source::Tag},
    {"PRIMARY TELEPHONE NUMBER", 0x3A1A, Source::Tag},
    {"BUSINESS2 TELEPHONE NUMBER", 0x3A1B, Source::Tag},
    {"OFFICE2 TELEPHONE NUMBER", 0x3A1B, Source::Tag},
    {"MOBILE TELEPHONE NUMBER", 0x3A1C, Source::Tag},
    {"CELLULAR TELEPHONE NUMBER", 0x3A1C, Source::Tag},
    {"RADIO TELEPHONE NUMBER", 0x3A1D, Source::Tag},
    {"CAR TELEPHONE NUMBER", 0x3A1E, Source::Tag},
    {"OTHER TELEPHONE NUMBER", 0x3A1F, Source::Tag},
    {"TRANSMITABLE DISPLAY NAME", 0x3A20, Source::Tag},
    {"PAGER TELEPHONE NUMBER", 0x3A21, Source::Tag},
    {"BEEPER TELEPHONE NUMBER", 0x3A21, Source::Tag},
    {"PRIMARY FAX NUMBER", 0x3A23, Source::Tag},
    {"BUSINESS FAX NUMBER", 0x3A24, Source::Tag},
    {"HOME FAX NUMBER", 0x3A25, Source::Tag},
    {"COUNTRY", 0x3A26, Source::Tag},
    {"BUSINESS ADDRESS COUNTRY", 0x3A26, Source::Tag},
    {"LOCALITY", 0x3A27, Source::Tag},
    {"BUSINESS ADDRESS CITY", 0x3A27, Source::Tag},
    {"STATE OR PROVINCE", 0x3A28, Source::Tag},
    {"BUSINESS ADDRESS  STATE OR PROVINCE", 0x3A28, Source::Tag},
    {"STREET ADDRESS", 0x3A29, Source::Tag},
    {"BUSINESS ADDRESS STREET", 0x3A29, Source::Tag},
    {"POSTAL CODE", 0x3A2A, Source::Tag},
    {"BUSINESS ADDRESS POSTAL CODE", 0x3A2A, Source::Tag},
    {"POST OFFICE BOX", 0x3A2B, Source::Tag},
    {"BUSINESS ADDRESS POST OFFICE BOX", 0x3A2B, Source::Tag},
    {"TELEX NUMBER", 0x3A2C, Source::Tag},
    {"ISDN NUMBER", 0x3A2D, Source::Tag},
    {"ASSISTANT TELEPHONE NUMBER", 0x3A2E, Source::Tag},
    {"HOME2 TELEPHONE NUMBER", 0x3A2F, Source::Tag},
    {"ASSISTANT", 0x3A30, Source::Tag},
    {"HOBBIES", 0x3A43, Source::Tag},
    {"MIDDLE NAME", 0x3A44, Source::Tag},
    {"DISPLAY NAME PREFIX", 0x3A45, Source::Tag},
    {"PROFESSION", 0x3A46, Source::Tag},
    {"PREFERRED BY NAME", 0x3A47, Source::Tag},
    {"SPOUSE NAME", 0x3A48, Source::Tag},
    {"COMPUTER NETWORK NAME", 0x3A49, Source::Tag},
    {"CUSTOMER ID", 0x3A4A, Source::Tag},
    {"TTYTDD PHONE NUMBER", 0x3A4B, Source::Tag},
    {"FTP SITE", 0x3A4C, Source::Tag},
    {"MANAGER NAME", 0x3A4E, Source::Tag},
    {"NICKNAME", 0x3A4F, Source::Tag},
    {"PERSONAL HOME PAGE", 0x3A50, Source::Tag},
    {"BUSINESS HOME PAGE", 0x3A51, Source::Tag},
    {"COMPANY MAIN PHONE NUMBER", 0x3A57, Source::Tag},
    {"HOME ADDRESS CITY", 0x3A59, Source::Tag},
    {"HOME ADDRESS COUNTRY", 0x3A5A, Source::Tag},
    {"HOME ADDRESS POSTAL CODE", 0x3A5B, Source::Tag},
    {"HOME ADDRESS STATE OR PROVINCE", 0x3A5C, Source::Tag},
    {"HOME ADDRESS STREET", 0x3A5D, Source::Tag},
    {"HOME ADDRESS POST OFFICE BOX", 0x3A5E, Source::Tag},
    {"OTHER ADDRESS CITY", 0x3A5F, Source::Tag},
    {"OTHER ADDRESS COUNTRY", 0x3A60, Source::Tag},
    {"OTHER ADDRESS POSTAL CODE", 0x3A61, Source::Tag},
    {"OTHER ADDRESS STATE OR PROVINCE", 0x3A62, Source::Tag},
    {"OTHER ADDRESS STREET", 0x3A63, Source::Tag},
    {"OTHER ADDRESS POST OFFICE BOX", 0x3A64, Source::Tag},
    {"WEDDING_ANNIVERSARY", 0x3A41, Source::TagDate},
    {"BIRTHDAY", 0x3A42, Source::TagDate},
};

// Where a list keeps its members. The plain ids stand as they are; older
// stores wrote the one-off entries there without a named-property entry.
constexpr uint16_t kPlainMemberIdsBefore[] = {0x8083, 0x8100};
constexpr uint16_t kPlainMemberIdsAfter[] = {0x803D, 0x8105};

// A LID the map does not list names no property of the item.
QString NamedString(const CPropertyList& props, const CNamedPropMap& map, uint32_t lid)
{
    const uint16_t propId = map.PropIdFromLid(lid);
    return propId == kNoNamedPropId ? QString() : props.GetString(propId, false);
}

QString ContactFieldValue(const COstStore& store, const CPropertyList& props, const ContactField& field)
{
    const CNamedPropMap& map = store.m_namedProps;
    switch (field.source) {
    case Source::Tag:
        return props.GetString(field.id, false);
    case Source::TagDate:
        return props.GetTimeText(field.id, store.m_pItemGrid == nullptr);
    case Source::Lid:
        break;
    }
    QString value = NamedString(props, map, field.id);
    if (value.isEmpty() && field.fallbackLid != 0)
        value = NamedString(props, map, field.fallbackLid);
    return value;
}

bool MembersFromProperties(const COstStore& store, const CPropertyList& props, QStringList& names,
                           QStringList& types, QStringList& addresses)
{
    for (uint16_t id : kPlainMemberIdsBefore)
        if (GetOneOffEntryIds(props, id, names, types, addresses))
            return true;
    const uint16_t namedMembers = store.m_namedProps.PropIdFromLid(kLidDistListOneOffMembers);
    if (namedMembers != kNoNamedPropId && GetOneOffEntryIds(props, namedMembers, names, types, addresses))
        return true;
    for (uint16_t id : kPlainMemberIdsAfter)
        if (GetOneOffEntryIds(props, id, names, types, addresses))
            return true;
    return false;
}

// Each subnode file read as one list of one-off entries. Every file goes,
// the ones that could not be read back included, so none stays behind.
void MembersFromSubnodes(COstStore& store, uint64_t bidSub, QStringList& names, QStringList& types,
                         QStringList& addresses)
{
    CSubnodeList subnodes;
    store.LoadSubnodeList(bidSub, subnodes);
    QStringList paths;
    ExtractContactAttachments(store, &subnodes, paths);
    for (const QString& path : paths) {
        CBinaryFile file;
        if (file.OpenRead(path)) {
            const uint64_t length = file.GetLength();
            if (length > 0 && length < UINT32_MAX) {
                CPropertyItem item;
                item.value.assign(length + 2, 0);
                if (file.ReadExact(item.value.data(), length)) {
                    item.cb = static_cast<uint32_t>(length);
                    ParseOneOffEntryIds(&item, names, types, addresses);
                }
            }
            file.Close();
        }
        QFile::remove(path);
    }
}

} // namespace

QString FormatContactText(COstStore& store, const CPropertyList& props, uint64_t bidSub)
{
    QString text;
    for (const ContactField& field : kContactFields)
        text = store.AppendItemLine(text, ContactFieldValue(store, props, field), QLatin1String(field.label));
    if (ItemKindFromMessageClass(props.GetString(kPropMessageClass, false)) != kItemKindDistList)
        return text;
    QStringList names;
    QStringList types;
    QStringList addresses;
    if (!MembersFromProperties(store, props, names, types, addresses))
        MembersFromSubnodes(store, bidSub, names, types, addresses);
    for (qsizetype i = 0; i < names.size() && i < types.size() && i < addresses.size(); ++i)
        text = store.AppendItemLine(text,
                                    QLatin1Char(' ') + names[i] + QStringLiteral(" TYPE : ") + types[i]
                                        + QStringLiteral(" EMAIL ID : ") + addresses[i],
                                    kMemberLabel);
    return text;
}

QStringList ContactTimeLabels()
{
    QStringList labels;
    for (const ContactField& field : kContactFields)
        if (field.source == Source::TagDate)
            labels.append(QLatin1String(field.label));
    return labels;
}
