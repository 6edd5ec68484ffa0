#pragma once

#include <QPushButton>

// A button of a widget's header (settings, close), painted by itself in its widget's text
// colour: every window shares this one look instead of parsing and caching a style sheet for
// each of its buttons. A widget type that gives the button a style sheet of its own gets the
// style sheet's look instead.
class HeaderButton : public QPushButton {
public:
    // The hover tint: blue for settings, red for closing.
    enum class Accent { blue, red };
    HeaderButton(const QString& glyph, Accent accent, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Accent accent_;
};
