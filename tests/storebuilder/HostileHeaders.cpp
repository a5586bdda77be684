/*
 * Builds transport header blocks for stress tests. Repeated grows a short unit to the requested
 * size, and Field wraps that repetition in the header line for each shape. HostileHeaderBlock puts
 * an ordinary From line before the field and a blank line after it. AllHostileHeaders and
 * HostileHeaderName let a test run every shape and label each run.
 */
#include "HostileHeaders.h"

namespace {

// Appends whole units, so the result reaches at least size bytes and overshoots by less than one
// unit; size 0 gives an empty array. Example: unit "abc" with size 7 gives 9 bytes.
QByteArray Repeated(const QByteArray& unit, qsizetype size)
{
    QByteArray bytes;
    bytes.reserve(size + unit.size());
    while (bytes.size() < size)
        bytes += unit;
    return bytes;
}

QByteArray Field(HostileHeader shape, qsizetype size)
{
    switch (shape) {
    case HostileHeader::UnclosedSubject:
        return "Subject: " + Repeated("=?x?B?a", size) + "\r\n";
    case HostileHeader::UnclosedToName:
        return "To: " + Repeated("=?x?B?a", size) + " <bob@example.com>\r\n";
    case HostileHeader::ShortWordsSubject:
        return "Subject: " + Repeated("=?utf-8?B?YWJj?= ", size) + "\r\n";
    case HostileHeader::FoldedSubject:
        // Each unit ends in CRLF and a space, a folded continuation, so "end" closes the last
        // continuation line.
        return "Subject: " + Repeated("folded subject words of one long field\r\n ", size) + "end\r\n";
    case HostileHeader::UnbrokenSubject:
        return "Subject: " + Repeated("unbroken", size) + "\r\n";
    case HostileHeader::EncodedNameList:
        return "To: " + Repeated("=?utf-8?B?QW5uIExlZQ==?= <ann@example.com>,\r\n ", size) + "bob@example.com\r\n";
    case HostileHeader::ManyFields:
        return Repeated("X-Field: a short value\r\n", size);
    }
    // Reached only for a value outside the listed shapes.
    return {};
}

} // namespace

const std::vector<HostileHeader>& AllHostileHeaders()
{
    // Listed in declaration order; a shape added to the enum is covered only once it is added
    // here.
    static const std::vector<HostileHeader> shapes = {
        HostileHeader::UnclosedSubject, HostileHeader::UnclosedToName,  HostileHeader::ShortWordsSubject,
        HostileHeader::FoldedSubject,   HostileHeader::UnbrokenSubject, HostileHeader::EncodedNameList,
        HostileHeader::ManyFields,
    };
    return shapes;
}

const char* HostileHeaderName(HostileHeader shape)
{
    switch (shape) {
    case HostileHeader::UnclosedSubject: return "unclosed_subject";
    case HostileHeader::UnclosedToName: return "unclosed_to_name";
    case HostileHeader::ShortWordsSubject: return "short_words_subject";
    case HostileHeader::FoldedSubject: return "folded_subject";
    case HostileHeader::UnbrokenSubject: return "unbroken_subject";
    case HostileHeader::EncodedNameList: return "encoded_name_list";
    case HostileHeader::ManyFields: return "many_fields";
    }
    return "";
}

QByteArray HostileHeaderBlock(HostileHeader shape, qsizetype size)
{
    // The CRLF after the field's own line ending leaves the empty line that ends the block.
    return "From: \"Ann Lee\" <ann@example.com>\r\n" + Field(shape, size) + "\r\n";
}
