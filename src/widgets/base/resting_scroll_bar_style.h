// A scroll bar look that paints a bar at rest once and blits it after, for text areas of
// which many show at once (a thousand notes of one length share one picture).
#pragma once

#include <QProxyStyle>

class RestingScrollBarStyle : public QProxyStyle {
    Q_OBJECT
public:
    // One for the whole program, drawn like the application's own style.
    static RestingScrollBarStyle* shared();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;

    // How many pictures of bars this style has painted (for tests).
    int pictures_painted() const { return pictures_painted_; }

private:
    RestingScrollBarStyle();
    mutable int pictures_painted_ = 0;
};
