#pragma once

#include <QLabel>

// A label that may be narrower than its text: it paints the text cut at the right end with an
// ellipsis. The text is never read as markup.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    // What the label paints at its current width.
    QString elided_text() const;
    // The width is the layout's to give; only the height is asked of the font.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
