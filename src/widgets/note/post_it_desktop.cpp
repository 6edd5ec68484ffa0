// The note's desktop conventions: formatting keys, pictures from a file dialog and from the
// clipboard. Pictures take the same road as dropped files.
#include "widgets/note/post_it_widget.h"

#include "foundation/console.h"
#include "platform/prompts.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QShortcut>
#include <QStandardPaths>
#include <QTextEdit>
#include <QUrl>

void PostItWidget::setup_format_keys() {
    if (format_keys_ready_)
        return;
    format_keys_ready_ = true;
    const std::pair<const char*, void (PostItWidget::*)()> keys[] = {
        {"Ctrl+B", &PostItWidget::toggle_bold},
        {"Ctrl+I", &PostItWidget::toggle_italic},
        {"Ctrl+U", &PostItWidget::toggle_underline}};
    for (const auto& [key, slot] : keys) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(key)), text_edit);
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
    }
}

void PostItWidget::insert_picture_from_dialog() {
    if (!text_edit || text_edit->isReadOnly())
        return;
    // A folder that does not exist would open the dialog elsewhere, with its name typed in as
    // the file name.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString path = prompts().get_open_file_name(
        this, QStringLiteral("Insert Picture"), folder,
        QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
    if (path.isEmpty())
        return;
    if (!is_image_file_name(path)) {
        console(QStringLiteral("⚠️ No es una imagen: ") + path);
        return;
    }
    insert_image_file(path);
}

bool PostItWidget::editor_can_paste_picture(const QMimeData* mime) const {
    if (!mime || !text_edit || text_edit->isReadOnly())
        return false;
    return !first_picture_file(mime).isEmpty() || mime->hasImage();
}

bool PostItWidget::editor_paste_picture(const QMimeData* mime) {
    if (!editor_can_paste_picture(mime))
        return false;
    const QString file = first_picture_file(mime);
    if (!file.isEmpty()) {
        insert_image_file(file);
        return true;
    }
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull())
        return false;
    // Lossless, so that the note's own optimisation is the only loss, as with a file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    insert_image_bytes(bytes, QStringLiteral("clipboard"));
    return true;
}

QString PostItWidget::first_picture_file(const QMimeData* mime) {
    if (!mime || !mime->hasUrls())
        return {};
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && is_image_file_name(url.toLocalFile()))
            return url.toLocalFile();
    return {};
}
