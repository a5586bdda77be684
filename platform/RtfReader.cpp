/*
 * Turns an RTF body into drawn plain text plus either styled HTML, wrapped HTML or wrapped text,
 * in one pass. Run splits the bytes into groups, control words, control symbols, hex escapes and
 * text bytes. A stack of GroupState copies gives each group its own destination flags, code page
 * and formatting, restored at its closing brace. Text bytes are buffered per code page and decoded
 * by FlushBytes. Emit routes each decoded run by the current state, so the buffer is flushed
 * before state changes that would redirect it.
 */
#include "platform/RtfReader.h"

#include "platform/AnsiText.h"
#include "platform/CodePageText.h"

#include <QList>
#include <vector>

namespace {

// Used until \ansicpg names the document's code page, and as the fallback when that value is not
// positive.
constexpr int kDefaultCodePage = 1252;
// Deeper nesting than any real body; beyond it groups are only counted, so a
// crafted "{{{{..." costs no memory.
constexpr int kMaxGroupDepth = 4096;

// Per-group state: copied onto the stack at '{' and restored at '}', so every setting here ends
// with its group.
struct GroupState
{
    bool skip = false;      // an ignored destination
    bool htmlTag = false;   // \*\htmltag: HTML of a wrapped page
    bool htmlRtf = false;   // RTF-only part of a wrapped page
    bool fontTable = false;
    bool colorTable = false;
    int uc = 1;
    int codePage = kDefaultCodePage;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    // Font size in half points; 24 is 12 pt.
    int halfPoints = 24;
    // Index into the colour table; 0 leaves the text colour unset.
    int color = 0;
};

struct Color
{
    int r = 0, g = 0, b = 0;
};

// Maps a font-table \fcharset number to a code page; any number not listed falls back to the
// document's ANSI code page.
int CodePageOfCharset(int charset, int ansiCodePage)
{
    switch (charset) {
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return ansiCodePage;
    }
}

// Destinations whose contents are never text; they are dropped even without a \*.
bool IsSkippedDestination(const QByteArray& word)
{
    static const char* const kDestinations[] = {
        "pict", "object", "info", "stylesheet", "header", "headerl", "headerr", "headerf", "footer",
        "footerl", "footerr", "footerf", "footnote", "fldinst", "themedata", "colorschememapping",
        "datastore", "latentstyles", "xmlnstbl", "listtable", "listoverridetable", "rsidtbl",
        "generator", "filetbl", "revtbl", "pgdsctbl", "author", "operator", "title", "subject",
        "keywords", "comment", "doccomm", "company", "bkmkstart", "bkmkend", "nonshppict", "pn",
        "txe", "xe", "tc", "field_instruction", "atnid", "atnauthor", "annotation", "userprops",
        "shpinst", "mmathPr", "wgrffmtfilter", "blipuid", "panose", "fname", "falt"};
    for (const char* destination : kDestinations)
        if (word == destination)
            return true;
    return false;
}

class CRtfParser
{
public:
    explicit CRtfParser(const QByteArray& rtf) : m_rtf(rtf) {}

    CRtfContent Run();

private:
    void OpenGroup();
    void CloseGroup();
    void ControlWord(const QByteArray& word, bool hasParam, int param);
    void ControlSymbol(char symbol);
    void TextByte(uint8_t byte);
    void TextChar(QChar c) { FlushBytes(); Emit(QString(c)); }
    void Emit(const QString& text);
    void EmitBreak(const char* drawn, const char* html);
    void FlushBytes();
    void FormatChanged();
    QString RichSpanStart() const;

    const QByteArray& m_rtf;
    qsizetype m_pos = 0;
    GroupState m_state;
    std::vector<GroupState> m_stack;
    // Groups opened past kMaxGroupDepth, counted so that their closing braces do not pop tracked
    // state.
    int m_overflow = 0;
    // A \* just read: the group's destination is ignored unless we know it.
    bool m_starPending = false;
    // The first control word of a group names its destination.
    bool m_groupStart = false;
    int m_skipUnits = 0;
    int m_ansiCodePage = kDefaultCodePage;
    int m_defaultFont = 0;
    // Font number and code page pairs from the font table, searched at each \f in the body.
    QList<std::pair<int, int>> m_fontCodePages;
    // Font number of the font-table entry being read; -1 outside the table.
    int m_tableFont = -1;
    QList<Color> m_colors;
    Color m_colorBuilding;
    bool m_fromHtml = false;
    bool m_fromText = false;
    QByteArray m_bytes;
    int m_bytesCodePage = kDefaultCodePage;
    QString m_drawn;
    QString m_wrapped;
    // HTML of the drawn text, held in styled spans.
    QString m_rich;
    bool m_spanOpen = false;
    bool m_formatDirty = true;
};

void CRtfParser::OpenGroup()
{
    // Pending bytes belong to the enclosing group and are decoded under its state first.
    FlushBytes();
    // Past the limit no state is pushed; the matching '}' only lowers the count.
    if (static_cast<int>(m_stack.size()) >= kMaxGroupDepth) {
        ++m_overflow;
        return;
    }
    m_stack.push_back(m_state);
    m_groupStart = true;
    m_skipUnits = 0;
}

void CRtfParser::CloseGroup()
{
    FlushBytes();
    m_groupStart = false;
    m_starPending = false;
    m_skipUnits = 0;
    if (m_overflow > 0) {
        --m_overflow;
        return;
    }
    // A closing brace without an open group is ignored.
    if (m_stack.empty())
        return;
    const bool wasFontTable = m_state.fontTable;
    m_state = m_stack.back();
    m_stack.pop_back();
    if (wasFontTable && !m_state.fontTable)
        m_tableFont = -1;
    // The restored formatting may differ, so the next text opens a fresh span.
    m_formatDirty = true;
}

void CRtfParser::FormatChanged()
{
    m_formatDirty = true;
}

QString CRtfParser::RichSpanStart() const
{
    // Half points are halved, e.g. 24 gives 12pt and 21 gives 10.5pt.
    QString style = QStringLiteral("font-size:%1pt;").arg(m_state.halfPoints / 2.0);
    if (m_state.bold)
        style += QStringLiteral("font-weight:bold;");
    if (m_state.italic)
        style += QStringLiteral("font-style:italic;");
    if (m_state.underline)
        style += QStringLiteral("text-decoration:underline;");
    if (m_state.color > 0 && m_state.color < m_colors.size()) {
        const Color& c = m_colors[m_state.color];
        // Each component is masked to one byte and written as two lowercase hex digits, e.g. 255,
        // 0, 128 gives #ff0080.
        style += QStringLiteral("color:#%1%2%3;")
                     .arg(c.r & 0xFF, 2, 16, QLatin1Char('0'))
                     .arg(c.g & 0xFF, 2, 16, QLatin1Char('0'))
                     .arg(c.b & 0xFF, 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("<span style=\"") + style + QStringLiteral("\">");
}

void CRtfParser::Emit(const QString& text)
{
    // Skipped destinations and the font and colour tables add text to no output.
    if (m_state.skip || m_state.fontTable || m_state.colorTable || text.isEmpty())
        return;
    // \htmltag content is HTML for the wrapped output only, never drawn text.
    if (!m_state.htmlTag) {
        m_drawn += text;
        if (m_formatDirty || !m_spanOpen) {
            if (m_spanOpen)
                m_rich += QStringLiteral("</span>");
            m_rich += RichSpanStart();
            m_spanOpen = true;
            m_formatDirty = false;
        }
        m_rich += text.toHtmlEscaped();
    }
    // The wrapped output takes text outside \htmlrtf parts and all \htmltag content.
    if (!m_state.htmlRtf || m_state.htmlTag)
        m_wrapped += text;
}

void CRtfParser::EmitBreak(const char* drawn, const char* html)
{
    FlushBytes();
    if (m_state.skip || m_state.fontTable || m_state.colorTable)
        return;
    if (!m_state.htmlTag) {
        m_drawn += QLatin1String(drawn);
        // A break closes the open span, so the next text starts a new one with the current
        // formatting.
        if (m_spanOpen) {
            m_rich += QStringLiteral("</span>");
            m_spanOpen = false;
        }
        m_rich += QLatin1String(html);
    }
    if (!m_state.htmlRtf || m_state.htmlTag)
        m_wrapped += QLatin1String(drawn);
}

void CRtfParser::FlushBytes()
{
    if (m_bytes.isEmpty())
        return;
    // The buffer is copied and cleared before Emit, so it is empty whatever Emit does.
    const QByteArray bytes = m_bytes;
    m_bytes.clear();
    Emit(CodePageToText(bytes, m_bytesCodePage));
}

void CRtfParser::TextByte(uint8_t byte)
{
    // Outside the document's group (a body often ends in a NUL) nothing is text.
    if (byte == 0 || (m_stack.empty() && m_overflow == 0))
        return;
    if (m_skipUnits > 0) {
        --m_skipUnits;
        return;
    }
    if (m_state.fontTable || m_state.colorTable) {
        // In the colour table each ';' ends an entry, so "\colortbl;\red255;" gives entry 0 all
        // zero and entry 1 red; font names are dropped.
        if (byte == ';' && m_state.colorTable) {
            m_colors.append(m_colorBuilding);
            m_colorBuilding = Color();
        }
        return;
    }
    if (m_state.skip)
        return;
    // A run is decoded with a single code page, so a change of code page flushes what came before.
    if (!m_bytes.isEmpty() && m_bytesCodePage != m_state.codePage)
        FlushBytes();
    m_bytesCodePage = m_state.codePage;
    m_bytes.append(static_cast<char>(byte));
}

void CRtfParser::ControlSymbol(char symbol)
{
    switch (symbol) {
    case '\\':
    case '{':
    case '}':
        // Escaped braces and backslash are literal text bytes.
        TextByte(static_cast<uint8_t>(symbol));
        break;
    case '~':
        TextChar(QChar(0x00A0));
        break;
    case '_':
        TextChar(QChar(0x2011));
        break;
    case '*':
        // Marks the next control word as an optional destination.
        m_starPending = true;
        break;
    case '\r':
    case '\n':
        // A backslash before a raw line break is a paragraph break.
        EmitBreak("\r\n", "<br>");
        break;
    case '\t':
        EmitBreak("\t", "\t");
        break;
    default:
        break;
    }
}

void CRtfParser::ControlWord(const QByteArray& word, bool hasParam, int param)
{
    // The group-start and star flags apply to this word only and are cleared whatever it is.
    const bool destinationStart = m_groupStart;
    const bool starred = m_starPending;
    m_groupStart = false;
    m_starPending = false;
    if (destinationStart) {
        // These names are tested before the star, so \*\htmltag is kept although starred.
        if (word == "htmltag") {
            FlushBytes();
            m_state.htmlTag = true;
            return;
        }
        if (word == "fonttbl") {
            m_state.fontTable = true;
            return;
        }
        if (word == "colortbl") {
            m_state.colorTable = true;
            m_colors.clear();
            m_colorBuilding = Color();
            return;
        }
        // A starred destination not recognised above, or a listed one, is dropped along with its
        // nested groups, which inherit skip.
        if (starred || IsSkippedDestination(word)) {
            FlushBytes();
            m_state.skip = true;
            return;
        }
    }
    // \binN is followed by N raw bytes; they are stepped over unparsed, limited to the end of the
    // body.
    if (word == "bin") {
        // Binary data is never text, wherever it lies.
        FlushBytes();
        const qsizetype count = hasParam && param > 0 ? param : 0;
        m_pos = std::min(m_rtf.size(), m_pos + count);
        return;
    }
    if (word == "u") {
        if (!m_state.skip && !m_state.fontTable && !m_state.colorTable)
            TextChar(QChar(static_cast<char16_t>(param < 0 ? param + 65536 : param)));
        // The fallback is skipped even when the character itself was suppressed.
        m_skipUnits = m_state.uc;
        return;
    }
    if (word == "uc") {
        // Kept in the group state, so the count reverts at the group's end.
        m_state.uc = std::clamp(param, 0, 16);
        return;
    }
    if (m_state.fontTable) {
        if (word == "f")
            m_tableFont = param;
        else if (word == "fcharset" && m_tableFont >= 0)
            m_fontCodePages.append({m_tableFont, CodePageOfCharset(param, m_ansiCodePage)});
        else if (word == "cpg" && m_tableFont >= 0 && param > 0)
            m_fontCodePages.append({m_tableFont, param});
        return;
    }
    if (m_state.colorTable) {
        if (word == "red")
            m_colorBuilding.r = param;
        else if (word == "green")
            m_colorBuilding.g = param;
        else if (word == "blue")
            m_colorBuilding.b = param;
        return;
    }
    if (word == "par" || word == "line" || word == "row" || word == "sect" || word == "page") {
        EmitBreak("\r\n", "<br>");
    } else if (word == "tab") {
        EmitBreak("\t", "\t");
    } else if (word == "cell") {
        EmitBreak("\t", "\t");
    } else if (word == "fromhtml") {
        m_fromHtml = true;
    } else if (word == "fromtext") {
        m_fromText = true;
    } else if (word == "htmlrtf") {
        FlushBytes();
        // \htmlrtf or \htmlrtf1 starts an RTF-only part; \htmlrtf0 ends it.
        m_state.htmlRtf = !hasParam || param != 0;
    } else if (word == "ansicpg") {
        // Also sets the current group's code page for text that comes before any \f.
        m_ansiCodePage = param > 0 ? param : kDefaultCodePage;
        m_state.codePage = m_ansiCodePage;
    } else if (word == "deff") {
        m_defaultFont = param;
    } else if (word == "f") {
        // A font without a charset or \cpg entry uses the ANSI code page; with several entries for
        // one font, the last one wins.
        int codePage = m_ansiCodePage;
        for (const auto& [font, page] : m_fontCodePages)
            if (font == param)
                codePage = page;
        m_state.codePage = codePage;
    } else if (word == "plain") {
        m_state.bold = m_state.italic = m_state.underline = false;
        m_state.halfPoints = 24;
        m_state.color = 0;
        FormatChanged();
    } else if (word == "b") {
        m_state.bold = !hasParam || param != 0;
        FormatChanged();
    } else if (word == "i") {
        m_state.italic = !hasParam || param != 0;
        FormatChanged();
    } else if (word == "ul") {
        m_state.underline = !hasParam || param != 0;
        FormatChanged();
    } else if (word == "ulnone") {
        m_state.underline = false;
        FormatChanged();
    } else if (word == "fs") {
        // Sizes outside 1 to 3275 half points fall back to 24.
        m_state.halfPoints = hasParam && param > 0 && param < 3276 ? param : 24;
        FormatChanged();
    } else if (word == "cf") {
        m_state.color = param;
        FormatChanged();
    } else if (word == "emdash") {
        TextChar(QChar(0x2014));
    } else if (word == "endash") {
        TextChar(QChar(0x2013));
    } else if (word == "bullet") {
        TextChar(QChar(0x2022));
    } else if (word == "lquote") {
        TextChar(QChar(0x2018));
    } else if (word == "rquote") {
        TextChar(QChar(0x2019));
    } else if (word == "ldblquote") {
        TextChar(QChar(0x201C));
    } else if (word == "rdblquote") {
        TextChar(QChar(0x201D));
    }
}

CRtfContent CRtfParser::Run()
{
    const qsizetype size = m_rtf.size();
    while (m_pos < size) {
        const char c = m_rtf[m_pos++];
        if (c == '{') {
            OpenGroup();
        } else if (c == '}') {
            CloseGroup();
        } else if (c == '\\') {
            if (m_pos >= size)
                break;
            const char next = m_rtf[m_pos];
            // \'hh gives one text byte; the two characters are stepped over even when they are not
            // hex, and the escape ends the group's destination position.
            if (next == '\'') {
                m_pos++;
                const QByteArray digits = m_rtf.mid(m_pos, 2);
                bool ok = digits.size() == 2 && std::isxdigit(static_cast<unsigned char>(digits[0]))
                          && std::isxdigit(static_cast<unsigned char>(digits[1]));
                const int value = ok ? digits.toInt(&ok, 16) : 0;
                m_pos = std::min(size, m_pos + 2);
                if (ok)
                    TextByte(static_cast<uint8_t>(value));
                m_groupStart = false;
                continue;
            }
            if (!std::isalpha(static_cast<unsigned char>(next))) {
                m_pos++;
                // \* leaves the group start standing, so the word after it is still read as the
                // destination name.
                if (next != '*')
                    m_groupStart = false;
                ControlSymbol(next);
                continue;
            }
            const qsizetype start = m_pos;
            // Letters beyond 32 stay for the main loop, which reads them as text.
            while (m_pos < size && m_pos - start < 32 && std::isalpha(static_cast<unsigned char>(m_rtf[m_pos])))
                m_pos++;
            const QByteArray word = m_rtf.mid(start, m_pos - start);
            bool hasParam = false;
            int param = 0;
            const qsizetype paramStart = m_pos;
            // The parameter is at most 11 characters including a sign, clamped to the int range,
            // e.g. \cf99999999999 gives 2147483647; a lone '-' parses as no parameter.
            if (m_pos < size && (m_rtf[m_pos] == '-' || std::isdigit(static_cast<unsigned char>(m_rtf[m_pos])))) {
                m_pos++;
                while (m_pos < size && m_pos - paramStart < 11 && std::isdigit(static_cast<unsigned char>(m_rtf[m_pos])))
                    m_pos++;
                const qlonglong value = m_rtf.mid(paramStart, m_pos - paramStart).toLongLong(&hasParam);
                param = static_cast<int>(std::clamp<qlonglong>(value, INT32_MIN, INT32_MAX));
            }
            // One space after a control word is its delimiter, not text.
            if (m_pos < size && m_rtf[m_pos] == ' ')
                m_pos++;
            ControlWord(word, hasParam, param);
        } else if (c == '\r' || c == '\n') {
            continue;
        } else {
            m_groupStart = false;
            TextByte(static_cast<uint8_t>(c));
        }
    }
    FlushBytes();
    if (m_spanOpen)
        m_rich += QStringLiteral("</span>");

    CRtfContent content;
    content.drawnText = m_drawn;
    // \fromhtml wins when both flags appear.
    if (m_fromHtml) {
        content.kind = CRtfContent::Kind::Html;
        content.html = m_wrapped;
    } else if (m_fromText) {
        content.kind = CRtfContent::Kind::Text;
        content.text = m_wrapped;
    } else {
        content.kind = CRtfContent::Kind::Rich;
        // pre-wrap keeps the tabs and runs of spaces of the drawn text.
        content.html = QStringLiteral("<div style=\"white-space:pre-wrap\">") + m_rich + QStringLiteral("</div>");
    }
    return content;
}

} // namespace

QString CodePageToText(const QByteArray& bytes, int codePage)
{
    if (bytes.isEmpty())
        return {};
    // 1252 and non-positive pages go straight to the 8-bit decoder.
    if (codePage == 1252 || codePage <= 0)
        return AnsiToText(bytes);
    // A code page outside the mail table may still be one the converter
    // knows by its Windows number.
    QByteArray charset = CharsetFromCodePage(static_cast<uint32_t>(codePage));
    if (charset.isEmpty())
        charset = "CP" + QByteArray::number(codePage);
    QString text;
    // If the named decoder fails too, the bytes fall back to AnsiToText.
    if (DecodeCharset(bytes, charset, text))
        return text;
    return AnsiToText(bytes);
}

CRtfContent ReadRtf(const QByteArray& rtf)
{
    // Each call runs a fresh parser, which refers to rtf for the duration of Run.
    return CRtfParser(rtf).Run();
}
