/*
 * Reads a mail file into memory and has GMime parse it as a message under strict RFC 2047 rules.
 * It returns the subject and the display name of each To address. If the file cannot be opened or
 * the parse fails, parsed stays false and the fields stay empty.
 */
#include "StrictHeaderReader.h"

#include <QFile>
#include <gmime/gmime.h>

CStrictHeaders ReadHeadersStrictly(const QString& emlPath)
{
    CStrictHeaders headers;
    QFile file(emlPath);
    if (!file.open(QIODevice::ReadOnly))
        return headers;
    const QByteArray bytes = file.readAll();
    g_mime_init();
    GMimeParserOptions* options = g_mime_parser_options_new();
    // Strict mode decodes an encoded word only where RFC 2047 allows one, so the subject and names
    // can differ from what a lenient reader returns.
    g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_STRICT);
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size()));
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    // message is null when the bytes do not parse as a message; then only the parser, stream and
    // options are released below.
    GMimeMessage* message = g_mime_parser_construct_message(parser, options);
    if (message) {
        headers.parsed = true;
        headers.subject = QString::fromUtf8(g_mime_message_get_subject(message));
        InternetAddressList* to = g_mime_message_get_to(message);
        // Adds one name per address in list order, so toNames lines up by index with the To list.
        for (int i = 0; i < internet_address_list_length(to); ++i)
            headers.toNames << QString::fromUtf8(internet_address_get_name(internet_address_list_get_address(to, i)));
        g_object_unref(message);
    }
    g_object_unref(parser);
    g_object_unref(stream);
    g_mime_parser_options_free(options);
    return headers;
}
