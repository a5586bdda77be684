/*
 * Encodes runs of non-printable-ASCII UTF-16 units as '&', then base64 with ',' instead of '/',
 * then '-'. For example, "é" (U+00E9) becomes "&AOk-" and '&' becomes "&-". Decoding reverses this
 * and rejects malformed input.
 */
#include "platform/ModifiedUtf7.h"

namespace {

// The base64 alphabet with ',' in place of '/'.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int AlphabetIndex(char c)
{
    for (int i = 0; i < 64; ++i)
        if (kAlphabet[i] == c)
            return i;
    return -1;
}

// The 16-bit units are packed back to back, with no per-character padding; only the run's final
// group is zero-padded up to 6 bits.
void FlushShifted(QByteArray& out, const QString& run)
{
    if (run.isEmpty())
        return;
    out += '&';
    uint32_t bits = 0;
    int count = 0;
    for (QChar ch : run) {
        bits = (bits << 16) | ch.unicode();
        count += 16;
        while (count >= 6) {
            count -= 6;
            out += kAlphabet[(bits >> count) & 0x3F];
        }
    }
    if (count > 0)
        out += kAlphabet[(bits << (6 - count)) & 0x3F];
    out += '-';
}

} // namespace

QByteArray EncodeModifiedUtf7(const QString& name)
{
    QByteArray out;
    QString shifted;
    for (QChar ch : name) {
        const ushort u = ch.unicode();
        // Printable ASCII ends the current shifted run, so a run is flushed before each plain
        // character and once more after the loop.
        if (u >= 0x20 && u <= 0x7E) {
            FlushShifted(out, shifted);
            shifted.clear();
            out += static_cast<char>(u);
            if (u == '&')
                out += '-';
        } else {
            shifted += ch;
        }
    }
    FlushShifted(out, shifted);
    return out;
}

bool DecodeModifiedUtf7(const QByteArray& encoded, QString& name)
{
    name.clear();
    QString out;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        // Any byte outside printable ASCII fails the whole decode, and name stays empty.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return false;
        if (c != '&') {
            out += QLatin1Char(c);
            continue;
        }
        const qsizetype end = encoded.indexOf('-', i + 1);
        if (end < 0)
            return false;
        // An empty shift, "&-", stands for a literal '&'.
        if (end == i + 1) {
            out += QLatin1Char('&');
            i = end;
            continue;
        }
        uint32_t bits = 0;
        int count = 0;
        for (qsizetype j = i + 1; j < end; ++j) {
            const int v = AlphabetIndex(encoded[j]);
            if (v < 0)
                return false;
            bits = (bits << 6) | static_cast<uint32_t>(v);
            count += 6;
            // A character is emitted as soon as 16 bits have gathered. For "AOk", the values 0, 14
            // and 36 give 18 bits, which yield U+00E9 and leave 2 zero bits.
            if (count >= 16) {
                count -= 16;
                out += QChar(static_cast<char16_t>((bits >> count) & 0xFFFF));
            }
        }
        // Leftover bits must be padding zeros, never part of a character.
        if (count >= 6 || (bits & ((1u << count) - 1)) != 0)
            return false;
        i = end;
    }
    name = out;
    return true;
}
