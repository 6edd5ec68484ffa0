#include "menu/arrangement.h"

#include <algorithm>
#include <numeric>

namespace arrangement {

namespace {

// Indices of the widgets ordered by one coordinate; ties keep the given order.
std::vector<size_t> order_by(const std::vector<QRect>& widgets, bool by_y) {
    std::vector<size_t> order(widgets.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return by_y ? widgets[a].y() < widgets[b].y() : widgets[a].x() < widgets[b].x();
    });
    return order;
}

QPoint on_screen(QPoint p, const QSize& size, const QSize& screen) {
    p.setX(std::clamp(p.x(), 0, std::max(0, screen.width() - size.width())));
    p.setY(std::clamp(p.y(), 0, std::max(0, screen.height() - size.height())));
    return p;
}

} // namespace

std::vector<QPoint> arrange(Edge edge, const std::vector<QRect>& widgets, const QSize& screen,
                            const MenuBand& menu) {
    std::vector<QPoint> targets(widgets.size());
    if (widgets.empty())
        return targets;
    const int W = screen.width();
    const int H = screen.height();
    const bool columns = edge == Edge::Right || edge == Edge::Left;
    const std::vector<size_t> order = order_by(widgets, columns);

    if (columns) {
        // Distance of the current column from its edge; the first column leaves the menu free
        // when the menu docks at that edge.
        int first = GAP;
        if (edge == Edge::Left && menu.position == QLatin1String("left"))
            first = GAP + menu.size.width() + GAP;
        if (edge == Edge::Right && menu.position == QLatin1String("right"))
            first = GAP + menu.size.width() + GAP;
        int from_edge = first;
        int y = FIRST_ROW;
        int widest = 0;
        int in_line = 0;
        for (size_t i : order) {
            const int w = widgets[i].width();
            const int h = widgets[i].height();
            if (in_line > 0 && y + h > H - GAP) {
                y = FIRST_ROW;
                in_line = 0;
                // With no room for another column the rest stays in this last one: going back
                // to the edge would cover the first column.
                if (from_edge + widest + GAP + w <= W) {
                    from_edge += widest + GAP;
                    widest = 0;
                }
            }
            const int x = edge == Edge::Right ? W - w - from_edge : from_edge;
            targets[i] = on_screen({x, y}, widgets[i].size(), screen);
            y += h + GAP;
            widest = std::max(widest, w);
            ++in_line;
        }
        return targets;
    }

    int first = FIRST_ROW;
    if (edge == Edge::Top && menu.horizontal && menu.position == QLatin1String("top"))
        first += menu.size.height();
    if (edge == Edge::Bottom)
        first =
            GAP +
            (menu.horizontal && menu.position == QLatin1String("bottom") ? menu.size.height() : 0);
    int from_edge = first;
    int x = GAP;
    int tallest = 0;
    int in_line = 0;
    for (size_t i : order) {
        const int w = widgets[i].width();
        const int h = widgets[i].height();
        if (in_line > 0 && x + w > W - GAP) {
            x = GAP;
            in_line = 0;
            if (from_edge + tallest + GAP + h <= H) {
                from_edge += tallest + GAP;
                tallest = 0;
            }
        }
        const int y = edge == Edge::Top ? from_edge : H - h - from_edge;
        targets[i] = on_screen({x, y}, widgets[i].size(), screen);
        x += w + GAP;
        tallest = std::max(tallest, h);
        ++in_line;
    }
    return targets;
}

} // namespace arrangement
