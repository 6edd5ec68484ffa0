#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class QImage;
class QTextDocument;

// What every saved picture source starts with.
inline const QString kWebpDataUriPrefix = QStringLiteral("data:image/webp;base64,");

// Lossless PNG bytes of a picture, for the steps that pass a picture on as bytes; empty when
// encoding fails.
QByteArray png_bytes(const QImage& image);

// Whether "<img" occurs in the HTML, ignoring case.
bool html_has_images(const QString& html);
// Whether a note's content loads as HTML rather than as plain text.
bool is_html_content(const QString& content);

// --- merging two notes ---

// Sits between the stationary note's text and the text it takes in.
inline const QString kMergeSeparatorHtml = QStringLiteral(
    "<div style=\"margin-top: 15px; margin-bottom: 15px; padding-top: 10px; "
    "padding-bottom: 10px; border-top: 2px dashed rgba(0,0,0,0.2); border-bottom: none; "
    "text-align: center;\"><span style=\"color: rgba(0,0,0,0.5); font-size: 12px; "
    "font-style: italic;\">◦ ◦ ◦</span></div>");
// The text between the opening body tag and "</body>", trimmed; HTML without a body tag whole.
QString html_body(const QString& html);
// Whether the HTML holds nothing worth keeping: empty, "<br>" or "<p><br></p>".
bool is_blank_note_html(const QString& html);
// The target's text, the separator and the source's text; a blank side gives the other whole.
QString combine_note_html(const QString& target_html, const QString& source_html);
// The picture resource names ("image_" followed by digits and underscores) inside the "src"
// attributes of the HTML, in order of first appearance.
QStringList picture_names_in(const QString& html);

// Turns the picture sources of a note's HTML into WebP data URIs. Keeps the data URI of each
// picture until the picture changes, so that saving an unchanged note encodes nothing.
class NoteContentEmbedder {
public:
    // Sources that name local files (optionally as file:// addresses) become data URIs when the
    // file's bytes decode as an image; any other source stays as it is.
    QString embed_files(const QString& html);
    // Sources that name "image_" resources of the document, and the data URIs listed in
    // replaced (pictures whose resource the note has replaced since it loaded them), become
    // data URIs of their resources. *converted receives the number of resources converted.
    QString embed_resources(const QString& html, const QTextDocument* document, int* converted,
                            const QSet<QString>& replaced = {});

    // Pictures encoded since construction; unchanged pictures do not count again.
    int encodings() const { return encodings_; }

private:
    struct CachedResource {
        qint64 image_key = 0; // QImage::cacheKey of an image resource
        QByteArray raw;       // a byte-array resource as it was
        QString uri;
    };
    struct CachedFile {
        qint64 size = -1;
        QDateTime modified;
        QString uri; // empty: not an image
    };

    QString data_uri_for(const QByteArray& encoded);

    QHash<QString, CachedResource> resources_;
    QHash<QString, CachedFile> files_;
    int encodings_ = 0;
};
