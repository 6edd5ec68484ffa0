/*
 * A title field that rests read-only and becomes an editor on a left double-click, if can_edit()
 * allows it. Return or the loss of focus leads to finish_editing(), which stores the trimmed
 * title, locks the field and emits title_edited. While it is locked, the mouse handlers pass on
 * the events that its window needs. Painting goes in two steps: the box, then the text, which
 * comes from a picture shared through QPixmapCache when the field is at rest and from QLineEdit
 * otherwise.
 */
#include "widgets/base/title_line_edit.h"

#include "widgets/base/widget_frame.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>

TitleLineEdit::TitleLineEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    make_read_only();
    setFrame(false);
    follow_style_sheet();
}

void TitleLineEdit::follow_style_sheet() {
    // The box's 1-pixel edge and its 2 by 4 pixels of padding; a style sheet brings its own.
    if (styleSheet().isEmpty())
        setTextMargins(5, 3, 5, 3);
    else
        setTextMargins(0, 0, 0, 0);
}

void TitleLineEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    // Setting or clearing a style sheet sends StyleChange, so the margins follow a change made
    // after construction.
    if (event->type() == QEvent::StyleChange)
        follow_style_sheet();
}

namespace {

// The colours the field paints with now, in every group, so that a field that is not shown
// (and so never active) paints them too.
QPalette flattened(const QPalette& palette) {
    QPalette flat = palette;
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = QPalette::ColorRole(role);
        const QBrush brush = palette.brush(palette.currentColorGroup(), r);
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            flat.setBrush(group, r, brush);
    }
    return flat;
}

// Covers only the current colour group, the one being painted with. A solid opaque red adds
// "ffff0000s"; a brush with a gradient or pattern makes the whole key empty, which means "do not
// cache".
QString palette_key(const QPalette& palette) {
    QString key;
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const QBrush& brush = palette.brush(palette.currentColorGroup(), QPalette::ColorRole(role));
        if (brush.style() != Qt::SolidPattern && brush.style() != Qt::NoBrush)
            return {};
        key += QString::number(brush.color().rgba(), 16) + QLatin1Char(brush.style() ? 's' : 'n');
    }
    return key;
}

// A field never shown, in which the resting titles are painted once.
QLineEdit* stamp() {
    static QPointer<QLineEdit> field;
    if (!field) {
        field = new QLineEdit;
        field->setAttribute(Qt::WA_DontShowOnScreen);
        // Gone with the event loop; a program that quits without one leaves it to the exit.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, field, [] { delete field; });
    }
    return field;
}

} // namespace

// Returns false before painting anything, so the caller can still let QLineEdit draw. The cursor
// must be at 0 because elsewhere a long title may be scrolled, while the picture shows its
// beginning. The style must be the application's because the stamp field is drawn with that one.
bool TitleLineEdit::paint_from_cache() {
    // Only a title at rest: nothing selected, no cursor, no style sheet, drawn like every other.
    if (!isReadOnly() || hasFocus() || hasSelectedText() || !isEnabled() || text().isEmpty() ||
        style() != QApplication::style() || cursorPosition() != 0 || !placeholderText().isEmpty())
        return false;
    const QString colours = palette_key(palette());
    if (colours.isEmpty())
        return false;
    const qreal dpr = devicePixelRatioF();
    const QMargins margins = textMargins();
    // Each property copied to the stamp below has its part in this key; one added there but not
    // here would let titles that look different share a picture. The title is appended after the
    // formatting, so a "%1" in it stays as typed.
    const QString key = QStringLiteral("quorvel-title:%1x%2@%3:%4,%5,%6,%7:%8:%9:%10:%11:%12:")
                            .arg(width())
                            .arg(height())
                            .arg(qRound(dpr * 1000))
                            .arg(margins.left())
                            .arg(margins.top())
                            .arg(margins.right())
                            .arg(margins.bottom())
                            .arg(int(alignment()))
                            .arg(int(layoutDirection()))
                            .arg(hasFrame() ? 1 : 0)
                            .arg(font().key() + font().families().join(QLatin1Char(',')))
                            .arg(colours) +
                        text();
    QPixmap cached;
    QImage picture;
    if (QPixmapCache::find(key, &cached)) {
        picture = cached.toImage();
    } else {
        // The stamp still holds the state of the last title painted with it, so each property is
        // set again before rendering.
        QLineEdit* field = stamp();
        field->setFont(font());
        field->setPalette(flattened(palette()));
        field->setTextMargins(margins);
        field->setAlignment(alignment());
        field->setLayoutDirection(layoutDirection());
        field->setFrame(hasFrame());
        field->setReadOnly(true);
        field->resize(size());
        field->setText(text());
        field->setCursorPosition(0);
        picture = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(dpr);
        picture.fill(Qt::transparent);
        // The empty flags leave out the window background, which would otherwise fill the
        // transparent picture.
        field->render(&picture, QPoint(), QRegion(), {});
        QPixmapCache::insert(key, QPixmap::fromImage(picture));
    }
    QPainter p(this);
    blit_in_bands(p, QPointF(0, 0), picture);
    return true;
}

void TitleLineEdit::paintEvent(QPaintEvent* event) {
    if (styleSheet().isEmpty()) {
        // This painter must end with the block: the text step opens its own on the same widget,
        // and a widget takes only one active painter at a time.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Hovering lightens the box (over the focus tint too); focus draws a blue edge.
        const bool hover = underMouse();
        const bool focus = hasFocus();
        if (hover || focus) {
            QColor fill(255, 255, 255);
            fill.setAlphaF(hover ? 0.05f : 0.1f);
            QColor edge(59, 130, 246);
            edge.setAlphaF(focus ? 0.5f : 0.0f);
            p.setPen(focus ? QPen(edge, 1) : QPen(Qt::NoPen));
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        }
    }
    // Laying out a title each paint reloads a colour emoji's glyph from its PNG every time.
    last_paint_shared_ = paint_from_cache();
    if (!last_paint_shared_)
        QLineEdit::paintEvent(event);
}

void TitleLineEdit::enterEvent(QEnterEvent* event) {
    QLineEdit::enterEvent(event);
    update();
}

void TitleLineEdit::leaveEvent(QEvent* event) {
    QLineEdit::leaveEvent(event);
    update();
}

// Without a focus policy neither a click nor Tab gives the resting title the focus. The cursor
// goes back to 0 to show the start of a long title, which paint_from_cache() also requires.
void TitleLineEdit::make_read_only() {
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    setCursorPosition(0);
}

void TitleLineEdit::start_editing() {
    if (!can_edit())
        return;
    editing_ = true;
    setReadOnly(false);
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::MouseFocusReason);
    selectAll();
}

void TitleLineEdit::finish_editing() {
    if (!editing_)
        return;
    // Cleared first because clearFocus() below re-enters through focusOutEvent(); the second call
    // then returns at the check above, and title_edited is emitted once.
    editing_ = false;
    // "  News " is stored as "News"; a title of spaces only gets the default one.
    QString title = text().trimmed();
    if (title.isEmpty())
        title = QStringLiteral("🌐 Widget");
    setText(title);
    make_read_only();
    clearFocus();
    // Emitted last, when the field is locked and holds the final text, and also when the title has
    // not changed.
    emit title_edited(title);
}

void TitleLineEdit::mousePressEvent(QMouseEvent* event) {
    // Only the left button is passed on here; other presses go to QLineEdit even while the title
    // is locked.
    if (isReadOnly() && event->button() == Qt::LeftButton) {
        clearFocus();
        deselect();
        event->ignore(); // reaches the window, which drags
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void TitleLineEdit::mouseMoveEvent(QMouseEvent* event) {
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    QLineEdit::mouseMoveEvent(event);
}

void TitleLineEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (isReadOnly()) {
        event->ignore(); // the window ends its drag on it
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TitleLineEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    if (isReadOnly() && event->button() == Qt::LeftButton) {
        start_editing();
        // Accepted even if can_edit() refused, so the double-click goes no further.
        event->accept();
        return;
    }
    QLineEdit::mouseDoubleClickEvent(event);
}

void TitleLineEdit::contextMenuEvent(QContextMenuEvent* event) {
    if (isReadOnly()) {
        event->ignore(); // the window opens its own menu
        return;
    }
    QLineEdit::contextMenuEvent(event);
}

void TitleLineEdit::keyPressEvent(QKeyEvent* event) {
    if (!isReadOnly() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // The key is not handed to QLineEdit, so returnPressed is not emitted for it.
        finish_editing();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TitleLineEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Leaving the field keeps what was typed. For a title not being edited this does nothing,
    // since editing_ is false.
    finish_editing();
}
