#include "platform/CodePageText.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iconv.h>
#include <optional>

namespace {

struct CodePageName
{
    uint32_t codePage;
    const char* charset;
};

// Code pages in ascending order, with the names Windows gives them in mail.
constexpr CodePageName kCodePageNames[] = {
    {37, "IBM037"},          {437, "IBM437"},         {500, "IBM500"},        {708, "ASMO-708"},
    {737, "ibm737"},         {775, "ibm775"},         {850, "ibm850"},        {852, "ibm852"},
    {855, "IBM855"},         {857, "ibm857"},         {858, "IBM00858"},      {860, "IBM860"},
    {861, "ibm861"},         {862, "DOS-862"},        {863, "IBM863"},        {864, "IBM864"},
    {865, "IBM865"},         {866, "cp866"},          {869, "ibm869"},        {874, "windows-874"},
    {875, "cp875"},          {932, "shift_jis"},      {936, "gb2312"},        {949, "ks_c_5601-1987"},
    {950, "big5"},           {1026, "IBM1026"},       {1047, "IBM01047"},     {1250, "windows-1250"},
    {1251, "windows-1251"},  {1252, "windows-1252"},  {1253, "windows-1253"}, {1254, "windows-1254"},
    {1255, "windows-1255"},  {1256, "windows-1256"},  {1257, "windows-1257"}, {1258, "windows-1258"},
    {1361, "Johab"},         {10000, "macintosh"},    {10007, "x-mac-cyrillic"}, {20127, "us-ascii"},
    {20866, "koi8-r"},       {20932, "EUC-JP"},       {21866, "koi8-u"},      {28591, "iso-8859-1"},
    {28592, "iso-8859-2"},   {28593, "iso-8859-3"},   {28594, "iso-8859-4"},  {28595, "iso-8859-5"},
    {28596, "iso-8859-6"},   {28597, "iso-8859-7"},   {28598, "iso-8859-8"},  {28599, "iso-8859-9"},
    {28603, "iso-8859-13"},  {28605, "iso-8859-15"},  {38598, "iso-8859-8-i"}, {50220, "iso-2022-jp"},
    {50221, "csISO2022JP"},  {50222, "iso-2022-jp"},  {50225, "iso-2022-kr"}, {51932, "euc-jp"},
    {51936, "EUC-CN"},       {51949, "euc-kr"},       {52936, "hz-gb-2312"},  {54936, "GB18030"},
    {65000, "utf-7"},        {65001, "utf-8"},
};

// Korean mail names its code page after the standard, which no converter
// takes as a charset name; its real encoding is EUC-KR's superset.
QByteArray ConverterName(QByteArrayView charset)
{
    const QByteArray name = charset.toByteArray().trimmed().toLower();
    if (name == "ks_c_5601-1987")
        return "cp949";
    return name;
}

// Opening a converter costs more than most texts it decodes; a listing
// decodes a store's texts in one charset over and over.
// (Built in place: a moved ICU-backed decoder does not keep its state.)
struct DecoderCache
{
    QByteArray name;
    std::optional<QStringDecoder> decoder;
};

bool DecodeWithQt(QByteArrayView bytes, const QByteArray& name, QString& text, bool& clean)
{
    thread_local DecoderCache cache;
    if (!cache.decoder || cache.name != name) {
        cache.decoder.reset();
        cache.decoder.emplace(name.constData());
        cache.name = name;
    }
    QStringDecoder& decoder = *cache.decoder;
    if (!decoder.isValid())
        return false;
    decoder.resetState();
    text = decoder.decode(bytes);
    clean = !decoder.hasError();
    decoder.resetState();
    return true;
}

bool DecodeWithIconv(QByteArrayView bytes, const QByteArray& name, QString& text, bool& clean)
{
    iconv_t cd = iconv_open("UTF-16LE", name.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    clean = true;
    QByteArray out;
    std::array<char, 4096> chunk{};
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = static_cast<size_t>(bytes.size());
    while (inLeft > 0) {
        char* outPtr = chunk.data();
        size_t outLeft = chunk.size();
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(chunk.data(), static_cast<qsizetype>(chunk.size() - outLeft));
        if (rc != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // An invalid or cut sequence: one replacement character, then on
        // from the next byte.
        clean = false;
        out.append("\xFD\xFF", 2);
        ++in;
        --inLeft;
        // A stateful charset starts over in its initial shift state.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    text = QString::fromUtf16(reinterpret_cast<const char16_t*>(out.constData()), out.size() / 2);
    return true;
}

} // namespace

QByteArray CharsetFromCodePage(uint32_t codePage)
{
    const auto* end = std::end(kCodePageNames);
    const auto* it = std::lower_bound(std::begin(kCodePageNames), end, codePage,
                                      [](const CodePageName& entry, uint32_t cp) { return entry.codePage < cp; });
    if (it == end || it->codePage != codePage)
        return {};
    return QByteArray(it->charset);
}

bool DecodeCharset(QByteArrayView bytes, QByteArrayView charset, QString& text, bool* clean)
{
    const QByteArray name = ConverterName(charset);
    bool valid = true;
    text.clear();
    if (name.isEmpty())
        return false;
    if (!DecodeWithQt(bytes, name, text, valid) && !DecodeWithIconv(bytes, name, text, valid))
        return false;
    if (clean)
        *clean = valid;
    return true;
}

bool IsKnownCharset(QByteArrayView charset)
{
    QString text;
    return DecodeCharset(QByteArrayView("a"), charset, text);
}
