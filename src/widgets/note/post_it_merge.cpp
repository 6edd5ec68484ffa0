// The note as a merge target: it takes in the text and pictures of a note dropped on it.
#include "widgets/note/post_it_widget.h"

#include "foundation/console.h"
#include "widgets/base/merged_text.h"

#include <QImage>
#include <QPixmap>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

namespace {

// A null image counts as no picture at all.
bool holds_picture(const QVariant& resource) {
    switch (resource.typeId()) {
    case QMetaType::QImage:
        return !resource.value<QImage>().isNull();
    case QMetaType::QPixmap:
        return !resource.value<QPixmap>().isNull();
    case QMetaType::QByteArray:
        return !resource.toByteArray().isEmpty();
    default:
        return resource.isValid() && !resource.isNull();
    }
}

// The editor's HTML of an empty document still holds an empty paragraph; such a note
// contributes nothing to a merge.
QString merge_html_of(QTextEdit* edit) {
    return edit->document()->isEmpty() ? QString() : edit->toHtml();
}

} // namespace

bool PostItWidget::merge_with(BaseWidget* other) {
    try {
        if (!other || !other->is_postit) {
            console(QStringLiteral("❌ El origen no es un Post-it"));
            return false;
        }
        if (other == this || other->widget_id == widget_id)
            return false;
        if (!text_edit || !other->text_edit) {
            console(QStringLiteral("❌ Error en merge de Post-its: falta el área de texto"));
            return false;
        }
        const QString source_html = merge_html_of(other->text_edit);
        const QString combined = combine_note_html(merge_html_of(text_edit), source_html);
        // Where the merged text begins: after this note's own text.
        const int merged_from =
            text_edit->document()->isEmpty() ? 0 : text_edit->document()->characterCount() - 1;

        // Pictures inserted since the dragged note was built live only in its document; those
        // loaded from data URIs travel inside the HTML.
        QTextDocument* own = text_edit->document();
        const QTextDocument* theirs = other->text_edit->document();
        for (const QString& name : picture_names_in(source_html)) {
            const QVariant picture = theirs->resource(QTextDocument::ImageResource, QUrl(name));
            if (!holds_picture(picture))
                continue;
            if (!holds_picture(own->resource(QTextDocument::ImageResource, QUrl(name))))
                own->addResource(QTextDocument::ImageResource, QUrl(name), picture);
        }
        if (other->image_sizes.is_object()) {
            if (!image_sizes.is_object())
                image_sizes = Record::object();
            for (const auto& [name, size] : other->image_sizes.items())
                image_sizes[name] = size;
        }

        text_edit->setHtml(combined);
        show_merged_text(text_edit, merged_from);
        deferred_save();
        return true;
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error en merge de Post-its: ") + QString::fromUtf8(e.what()));
        return false;
    }
}
