#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

// Where the widgets on screen go when they are lined up along one screen edge. No windows:
// the caller hands the geometries in and moves the windows itself.
namespace arrangement {

enum class Edge { Right, Left, Top, Bottom };

constexpr int GAP = 20;       // between widgets and from the screen edges
constexpr int FIRST_ROW = 70; // the gap plus 50 from the top

// The floating menu as the arrangement sees it: the edge it docks at and its size.
struct MenuBand {
    QString position; // "top", "bottom", "left", "right"
    bool horizontal = true;
    QSize size;
};

// Targets (top-left corners) for widgets of these geometries, in the order given (registry
// order), on a screen of this size seen from (0, 0). Columns fill top to bottom and rows left
// to right in order of the widgets' current y (columns) or x (rows); a new column or row moves
// on by the widest or tallest widget of the one before, so that nothing overlaps while the
// screen has room. When it has none, the remaining widgets stay in the last line that fits
// (overlapping it, never the lines before it) and every target stays on screen.
std::vector<QPoint> arrange(Edge edge, const std::vector<QRect>& widgets, const QSize& screen,
                            const MenuBand& menu);

} // namespace arrangement
