#include "export/GMimeSupport.h"

#include "export/FdStream.h"
#include "platform/BinaryFile.h"
#include "platform/FullDisk.h"
#include "platform/WrittenCopy.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

GMimeFormatOptions* CrLfFormat()
{
    static GMimeFormatOptions* options = [] {
        GMimeFormatOptions* made = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(made, GMIME_NEWLINE_FORMAT_DOS);
        return made;
    }();
    return options;
}

} // namespace

QByteArray FormatMimeObject(GMimeObject* object)
{
    EnsureGMime();
    GOwned<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, CrLfFormat(), stream.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    return QByteArray(reinterpret_cast<const char*>(bytes->data), static_cast<qsizetype>(bytes->len));
}

bool WriteMimeFile(GMimeObject* object, const QString& path, QString& reason, bool overExisting)
{
    EnsureGMime();
    // The files written here are the composition's work files.
    CBinaryFile file;
    const auto create = [&] { return overExisting ? file.CreateOrWriteOver(path) : file.CreateExclusive(path); };
    CWrittenCopy* copy = CWrittenCopy::For(path);
    // Bytes wanted instead of the file: it is made only if they outgrow the request.
    const bool held = copy && copy->m_bInsteadOfFile;
    bool created = !held && create();
    if (!held && !created) {
        reason = WriteFailureText(errno, CWritePlace::WorkFolder,
                                  QStringLiteral("The message file could not be created: ") + path);
        return false;
    }
    bool notCreated = false;
    int createError = 0;
    const std::function<int()> open = [&] {
        created = create();
        notCreated = !created;
        if (notCreated)
            createError = errno;
        return created ? file.GetDescriptor() : -1;
    };
    bool ok = false;
    int error = 0;
    gint64 end = 0;
    {
        // The files written here are work files, read back or copied right
        // after: GMime's file stream syncs the disk at every flush, this one
        // does not (the run syncs its output once). It writes from the
        // file's start and says where it ended, where a file written over is
        // cut.
        GOwned<GMimeStream> out = held ? NewHeldWriteStream(&copy->m_bytes, copy->m_nLimit, &open)
                                       : NewFdWriteStreamOn(file.GetDescriptor(), copy ? &copy->m_bytes : nullptr,
                                                            copy ? copy->m_nLimit : 0);
        errno = 0;
        ok = out && g_mime_object_write_to_stream(object, CrLfFormat(), out.get()) >= 0
             && g_mime_stream_flush(out.get()) == 0;
        error = errno;
        if (out)
            end = g_mime_stream_tell(out.get());
    }
    // An old tail left after the new message would be read as its end.
    if (ok && file.IsOpen()) {
        errno = 0;
        ok = file.CloseAt(static_cast<uint64_t>(end));
        error = errno;
    }
    if (!ok) {
        file.Close();
        if (copy)
            copy->m_bytes.reset();
        if (created)
            QFile::remove(path);
        reason = notCreated ? WriteFailureText(createError, CWritePlace::WorkFolder,
                                               QStringLiteral("The message file could not be created: ") + path)
                            : WriteFailureText(error, CWritePlace::WorkFolder,
                                               QStringLiteral("The message file could not be written: ") + path);
        return false;
    }
    return true;
}

QString DecodeHeaderText(const QByteArray& raw)
{
    EnsureGMime();
    std::unique_ptr<char, decltype(&g_free)> unfolded(g_mime_utils_header_unfold(raw.constData()), &g_free);
    const QString text = QString::fromUtf8(unfolded ? unfolded.get() : raw.constData()).trimmed();
    static const QRegularExpression kEncodedWord(QStringLiteral("=\\?[^?\\s]+\\?[BbQq]\\?[^?\\s]*\\?="));
    QString out;
    qsizetype pos = 0;
    bool afterWord = false;
    for (QRegularExpressionMatchIterator it = kEncodedWord.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch word = it.next();
        const QString between = text.mid(pos, word.capturedStart() - pos);
        // Blanks between two encoded words only separate them.
        if (!(afterWord && between.trimmed().isEmpty()))
            out += between;
        std::unique_ptr<char, decltype(&g_free)> decoded(
            g_mime_utils_header_decode_text(nullptr, word.captured().toLatin1().constData()), &g_free);
        out += QString::fromUtf8(decoded ? decoded.get() : "");
        pos = word.capturedEnd();
        afterWord = true;
    }
    out += text.mid(pos);
    return out;
}

std::optional<GMimeContentEncoding> SevenBitEncodingOf(const QByteArray& content)
{
    // GMime's rule: any NUL, base64; 8-bit bytes, base64 from 17 % of all
    // bytes on, else quoted-printable; a line (CR included) longer than 998
    // bytes, quoted-printable; a line starting "From ", quoted-printable.
    const auto* bytes = reinterpret_cast<const unsigned char*>(content.constData());
    const qsizetype size = content.size();
    qsizetype zeros = 0;
    qsizetype eightBit = 0;
    qsizetype longest = 0;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        if (c == '\n') {
            longest = std::max(longest, i - lineStart);
            lineStart = i + 1;
        } else if (c == 0) {
            ++zeros;
        } else if (c & 0x80) {
            ++eightBit;
        }
    }
    longest = std::max(longest, size - lineStart);
    if (zeros > 0)
        return GMIME_CONTENT_ENCODING_BASE64;
    if (eightBit > 0) {
        // GMime versions compute the threshold in integers or in floating
        // point, which can come out one lower.
        const qsizetype threshold = size * 17 / 100;
        if (eightBit >= threshold)
            return GMIME_CONTENT_ENCODING_BASE64;
        if (eightBit < threshold - 1)
            return GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
        return std::nullopt;
    }
    if (longest > 998)
        return GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
    if (memmem(bytes, static_cast<size_t>(size), "From ", 5))
        return std::nullopt;
    return GMIME_CONTENT_ENCODING_DEFAULT;
}

QByteArray MimeDateText(int64_t unixSeconds, GTimeZone* zone)
{
    using namespace std::chrono;
    // GLib's dates end with the year 9999, in UTC and in the zone alike.
    constexpr int64_t kLastDay = sys_days(year(9999) / December / 31).time_since_epoch().count();
    const int64_t offset = g_time_zone_get_offset(zone, g_time_zone_find_interval(zone, G_TIME_TYPE_UNIVERSAL, unixSeconds));
    const auto dayOf = [](int64_t seconds) { return seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400); };
    const int64_t local = unixSeconds + offset;
    if (dayOf(unixSeconds) > kLastDay || dayOf(local) > kLastDay)
        return {};
    const sys_days day{days(dayOf(local))};
    const year_month_day date(day);
    const hh_mm_ss<seconds> time(seconds(local - dayOf(local) * 86400));
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The offset in whole minutes, as GMime writes it.
    const int64_t magnitude = offset < 0 ? -offset : offset;
    const int64_t zoneText = 100 * (magnitude / 3600) + (magnitude % 3600) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d %c%04d", kDays[weekday(day).c_encoding()],
                  static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                  static_cast<int>(date.year()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                  offset < 0 ? '-' : '+', static_cast<int>(zoneText));
    return QByteArray(text);
}
