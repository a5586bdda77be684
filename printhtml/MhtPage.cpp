#include "printhtml/MhtPage.h"

#include <QStringDecoder>

#include <gmime/gmime.h>

namespace {

template <typename T>
struct GRef
{
    explicit GRef(T* object) : p(object) {}
    ~GRef()
    {
        if (p)
            g_object_unref(p);
    }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    T* p;
};

QByteArray DecodedContent(GMimePart* part)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return {};
    GRef<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, out.p);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.p));
    return QByteArray(reinterpret_cast<const char*>(bytes->data), static_cast<qsizetype>(bytes->len));
}

QString DecodeText(const QByteArray& bytes, const char* charset)
{
    QStringDecoder decoder(charset && *charset ? charset : "UTF-8");
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

struct WalkState
{
    CMhtPage* page;
    bool haveHtml = false;
};

void CollectPart(GMimeObject*, GMimeObject* object, gpointer data)
{
    auto* state = static_cast<WalkState*>(data);
    if (!GMIME_IS_PART(object))
        return;
    GMimePart* part = GMIME_PART(object);
    GMimeContentType* type = g_mime_object_get_content_type(object);
    const QByteArray content = DecodedContent(part);
    if (!state->haveHtml && type && g_mime_content_type_is_type(type, "text", "html")) {
        state->page->html = DecodeText(content, g_mime_content_type_get_parameter(type, "charset"));
        state->haveHtml = true;
        return;
    }
    if (const char* id = g_mime_object_get_content_id(object))
        state->page->parts.insert(QStringLiteral("cid:") + QString::fromUtf8(id).toLower(), content);
    if (const char* location = g_mime_object_get_header(object, "Content-Location"))
        state->page->parts.insert(QString::fromUtf8(location).trimmed(), content);
}

} // namespace

bool UnpackMhtPage(const QByteArray& bytes, CMhtPage& page, QString& reason)
{
    g_mime_init();
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size())));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
    GRef<GMimeMessage> message(g_mime_parser_construct_message(parser.p, nullptr));
    if (!message.p || !g_mime_message_get_mime_part(message.p)) {
        reason = QStringLiteral("The document is no MHT file.");
        return false;
    }
    WalkState state{&page};
    GMimeObject* root = g_mime_message_get_mime_part(message.p);
    if (GMIME_IS_MULTIPART(root))
        g_mime_multipart_foreach(GMIME_MULTIPART(root), CollectPart, &state);
    else
        CollectPart(nullptr, root, &state);
    if (!state.haveHtml) {
        reason = QStringLiteral("The MHT file holds no HTML page.");
        return false;
    }
    return true;
}
