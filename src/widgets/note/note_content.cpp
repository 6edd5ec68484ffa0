/*
 * Rewrites the picture sources in a note's HTML as data URIs, and offers small HTML tests and
 * merging helpers beside that. Both embedding methods follow one path: collect the source spans,
 * build a map from source value to data URI, then splice the map into the HTML in a single pass.
 * Spans are offsets into the string they were collected from, so they must be used with that same
 * string. The caches for files and for document resources live across calls, and an entry is
 * reused while its size and time, image key or raw bytes still match.
 */
#include "widgets/note/note_content.h"

#include "foundation/console.h"
#include "widgets/note/note_imaging.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>
#include <vector>

namespace {

// The offsets count characters of the raw HTML while value is unescaped, so the two lengths can
// differ: "a&amp;b" has length 7, but its value "a&b" has 3 characters.
struct SourceSpan {
    qsizetype start; // of the attribute's value
    qsizetype length;
    QString value; // unescaped
};

QString html_unescape(QString text) {
    if (!text.contains(QLatin1Char('&')))
        return text;
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // The ampersand comes last so that one level of escaping is undone and no more: "&amp;lt;"
    // ends as "&lt;". Replaced first, it would go on to become "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

// The "src" values of every image tag, in document order.
std::vector<SourceSpan> image_sources(const QString& html) {
    static const QRegularExpression tag(QStringLiteral("<img\\b[^>]*>"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression src(QStringLiteral("\\bsrc\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"),
                                        QRegularExpression::CaseInsensitiveOption);
    std::vector<SourceSpan> out;
    auto tags = tag.globalMatch(html);
    while (tags.hasNext()) {
        const QRegularExpressionMatch t = tags.next();
        // The search begins at the tag but is not bounded by it, so for a tag without a source it
        // can run on into a later one. The end comparison below discards such a match.
        const QRegularExpressionMatch s =
            src.match(html, t.capturedStart(), QRegularExpression::NormalMatch);
        if (!s.hasMatch() || s.capturedEnd() > t.capturedEnd())
            continue;
        // An unused group reports start -1, while an empty value in double quotes still has a real
        // start. Testing the start rather than the text therefore picks the right quote style for
        // src="" too.
        const int group = s.capturedStart(1) >= 0 ? 1 : 2;
        out.push_back(
            {s.capturedStart(group), s.capturedLength(group), html_unescape(s.captured(group))});
    }
    return out;
}

// The HTML with every listed source whose value has a replacement replaced, in one pass.
QString replace_sources(const QString& html, const std::vector<SourceSpan>& sources,
                        const QHash<QString, QString>& replacements) {
    if (replacements.isEmpty())
        return html;
    QString out;
    // An upper bound for the growth: the replaced text is not subtracted, so the reserved space
    // covers the whole result.
    qsizetype extra = 0;
    for (const SourceSpan& s : sources)
        if (auto it = replacements.constFind(s.value); it != replacements.constEnd())
            extra += it->size();
    out.reserve(html.size() + extra);
    // Marks the end of the input already copied. For <img src="a"> the span is start 10, length 1:
    // characters 0 to 9 are copied, the URI is appended, done becomes 11, and the tail from there
    // follows at the end. This relies on the spans being in document order without overlap.
    qsizetype done = 0;
    for (const SourceSpan& s : sources) {
        auto it = replacements.constFind(s.value);
        if (it == replacements.constEnd())
            continue;
        out += QStringView(html).mid(done, s.start - done);
        out += *it;
        done = s.start + s.length;
    }
    out += QStringView(html).mid(done);
    return out;
}

bool decodes_as_image(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // canRead judges by the start of the data; the full read also turns away bytes that look like
    // a picture but yield no image.
    return reader.canRead() && !reader.read().isNull();
}

} // namespace

QByteArray png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // These bytes are decoded again at once: no compression is the fastest lossless choice.
    if (image.isNull() || !image.save(&buffer, "PNG", 100))
        return {};
    return bytes;
}

bool html_has_images(const QString& html) {
    return html.contains(QLatin1String("<img"), Qt::CaseInsensitive);
}

// The doctype must open the content, after white space, in exactly this spelling; "<html" counts
// at any position and in any case.
bool is_html_content(const QString& content) {
    return content.trimmed().startsWith(QLatin1String("<!DOCTYPE")) ||
           content.contains(QLatin1String("<html"), Qt::CaseInsensitive);
}

QString html_body(const QString& html) {
    static const QRegularExpression open(QStringLiteral("<body\\b[^>]*>"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = open.match(html);
    if (!m.hasMatch())
        return html.trimmed();
    const qsizetype start = m.capturedEnd();
    const qsizetype end = html.indexOf(QLatin1String("</body>"), start, Qt::CaseInsensitive);
    // Without a closing tag the length -1 makes mid take everything up to the end.
    return html.mid(start, end < 0 ? -1 : end - start).trimmed();
}

bool is_blank_note_html(const QString& html) {
    const QString t = html.trimmed();
    return t.isEmpty() || t == QLatin1String("<br>") || t == QLatin1String("<p><br></p>");
}

QString combine_note_html(const QString& target_html, const QString& source_html) {
    // With both sides blank this test wins and the source is returned, blank as it is.
    if (is_blank_note_html(target_html))
        return source_html;
    if (is_blank_note_html(source_html))
        return target_html;
    // Both sides lose their document shell here, so the result is a fragment with one separator
    // and no nested body tags.
    return html_body(target_html) + kMergeSeparatorHtml + html_body(source_html);
}

QStringList picture_names_in(const QString& html) {
    static const QRegularExpression src(QStringLiteral("\\bsrc\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"),
                                        QRegularExpression::CaseInsensitiveOption);
    // Takes the longest run of digits and underscores, wherever it stands in the value:
    // "image_12_3.png" gives "image_12_3".
    static const QRegularExpression name(QStringLiteral("image_[0-9_]+"));
    QStringList out;
    auto sources = src.globalMatch(html);
    while (sources.hasNext()) {
        const QRegularExpressionMatch s = sources.next();
        const QString value = s.captured(s.capturedStart(1) >= 0 ? 1 : 2);
        auto names = name.globalMatch(value);
        while (names.hasNext()) {
            const QString found = names.next().captured(0);
            // The linear search keeps the order of first appearance, which a set would lose.
            if (!out.contains(found))
                out << found;
        }
    }
    return out;
}

// Counts each call, including those where the optimiser hands its input back. Callers come here
// after a cache miss, which makes the counter a measure of cache misses that led to encoding.
QString NoteContentEmbedder::data_uri_for(const QByteArray& encoded) {
    ++encodings_;
    // A picture the optimiser cannot read keeps its bytes, still labelled WebP.
    return kWebpDataUriPrefix + note_imaging::to_base64(note_imaging::optimize(encoded));
}

QString NoteContentEmbedder::embed_files(const QString& html) {
    const std::vector<SourceSpan> sources = image_sources(html);
    QHash<QString, QString> replacements;
    for (const SourceSpan& s : sources) {
        const QString& source = s.value;
        // Data URIs and "image_" names are not files; embed_resources deals with the latter. A
        // source already in the map is skipped, since one entry serves all its occurrences.
        if (source.startsWith(QLatin1String("data:image")) ||
            source.startsWith(QLatin1String("image_")) || replacements.contains(source))
            continue;
        QString path = source;
        if (path.startsWith(QLatin1String("file://")))
            path = path.mid(7);
        const QFileInfo info(path);
        if (path.isEmpty() || !info.exists() || !info.isFile())
            continue;
        // Creates the entry when there is none. Its size of -1 matches no real file, so a new path
        // is always read.
        CachedFile& cached = files_[path];
        if (cached.size != info.size() || cached.modified != info.lastModified()) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                console(QStringLiteral("❌ Error leyendo imagen ") + path + QStringLiteral(": ") +
                        file.errorString());
                // Removing the entry ends the life of the reference cached, so nothing below may
                // touch it; the loop moves on at once.
                files_.remove(path);
                continue;
            }
            const QByteArray bytes = file.readAll();
            cached.size = info.size();
            cached.modified = info.lastModified();
            // A file that is not a picture is never copied into the note.
            cached.uri = decodes_as_image(bytes) ? data_uri_for(bytes) : QString();
        }
        // An empty URI is a remembered answer too: a file that is not a picture is not read again
        // until its size or time changes, and its source stays as written.
        if (!cached.uri.isEmpty())
            replacements.insert(source, cached.uri);
    }
    return replace_sources(html, sources, replacements);
}

QString NoteContentEmbedder::embed_resources(const QString& html, const QTextDocument* document,
                                             int* converted, const QSet<QString>& replaced) {
    // Set before the early return, so the caller gets a defined count on every path.
    if (converted)
        *converted = 0;
    if (!document || !html_has_images(html))
        return html;
    const std::vector<SourceSpan> sources = image_sources(html);
    QHash<QString, QString> replacements;
    // Collects the entries this pass uses and replaces the old cache at the end, which drops those
    // of pictures no longer named.
    QHash<QString, CachedResource> still_used;
    for (const SourceSpan& s : sources) {
        const QString& name = s.value;
        if ((!name.startsWith(QLatin1String("image_")) && !replaced.contains(name)) ||
            replacements.contains(name))
            continue;
        const QVariant resource = document->resource(QTextDocument::ImageResource, QUrl(name));
        if (!resource.isValid()) {
            console(QStringLiteral("⚠️ Imagen no encontrada en el documento: ") + name);
            continue;
        }
        // An unknown name gives an entry with an empty URI, which the tests below treat as
        // changed.
        CachedResource entry = resources_.value(name);
        QByteArray encoded;
        if (resource.typeId() == QMetaType::QByteArray) {
            const QByteArray raw = resource.toByteArray();
            // Raw bytes carry no change key, so the whole array is compared with the copy kept
            // from the last encoding.
            if (entry.uri.isEmpty() || entry.raw != raw) {
                entry = CachedResource{0, raw, {}};
                encoded = raw;
            }
        } else {
            const QImage image = resource.typeId() == QMetaType::QPixmap
                                     ? resource.value<QPixmap>().toImage()
                                     : resource.value<QImage>();
            if (image.isNull()) {
                console(QStringLiteral("❌ Error convirtiendo imagen ") + name);
                continue;
            }
            // The cache key changes when an image's pixels are modified, so an unchanged picture
            // is recognised without compressing or comparing it.
            if (entry.uri.isEmpty() || entry.image_key != image.cacheKey()) {
                entry = CachedResource{image.cacheKey(), {}, {}};
                encoded = png_bytes(image);
                if (encoded.isEmpty()) {
                    console(QStringLiteral("❌ Error convirtiendo imagen ") + name);
                    continue;
                }
            }
        }
        // The URI is empty exactly when a branch above reset the entry, and then encoded has been
        // filled. An unchanged picture arrives with its URI and skips the costly step.
        if (entry.uri.isEmpty())
            entry.uri = data_uri_for(encoded);
        replacements.insert(name, entry.uri);
        still_used.insert(name, entry);
    }
    // Pictures that left the note no longer hold their encoding.
    resources_ = std::move(still_used);
    if (converted)
        *converted = int(replacements.size());
    return replace_sources(html, sources, replacements);
}
