#include "fake_clock.h"
#include "fake_host.h"
#include "test_env.h"
#include "test_widget.h"
#include "widgets/base/title_line_edit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Drives the pointer through the platform, as a person's mouse does: the press goes to the
// widget under it, the window keeps the pointer while the button is held, and the application
// knows which buttons are down. (QTest reads a local (0, 0) as "the centre": avoid it.)
class Pointer {
public:
    explicit Pointer(QWidget* window) : window_(window) {}

    void press(QPoint local) {
        press_global_ = window_->geometry().topLeft() + local;
        QTest::mousePress(handle(), Qt::LeftButton, {}, local);
    }
    void move_by(QPoint delta) { move_to_global(press_global_ + delta); }
    void move_to_global(QPoint global) {
        QTest::mouseMove(handle(), global - window_->geometry().topLeft());
    }
    void release_by(QPoint delta) {
        QTest::mouseRelease(handle(), Qt::LeftButton, {},
                            press_global_ + delta - window_->geometry().topLeft());
    }
    void drag_by(QPoint local, QPoint delta) {
        press(local);
        move_by(delta);
        release_by(delta);
    }

private:
    QWindow* handle() const { return window_->windowHandle(); }
    QWidget* window_;
    QPoint press_global_;
};

bool has_key(const Record& r, const char* key) {
    return r.is_object() && r.contains(key);
}

int position_saves(const FakeHost& host) {
    int n = 0;
    for (const auto& [id, data] : host.updates)
        n += has_key(data, "x") ? 1 : 0;
    return n;
}

int size_saves(const FakeHost& host) {
    int n = 0;
    for (const auto& [id, data] : host.updates)
        n += has_key(data, "width") && !has_key(data, "x") ? 1 : 0;
    return n;
}

} // namespace

// Records the calls that pictures and merging receive from the pointer handling.
class HookWidget : public BaseWidget {
    Q_OBJECT
public:
    HookWidget(const WidgetInit& init, bool task_list) : BaseWidget(init), task_list_(task_list) {
        if (is_postit) {
            text_edit = new QTextEdit(content_area());
            content_layout()->addWidget(text_edit);
        }
    }
    bool has_task_list() const override { return task_list_; }
    void hold_picture_at(const QPoint& pos) override {
        calls << QStringLiteral("hold %1,%2").arg(pos.x()).arg(pos.y());
    }
    void clear_image_selection() override { calls << QStringLiteral("clear picture"); }
    void check_real_time_merge_collision() override { calls << QStringLiteral("highlight"); }
    void check_for_merge() override { calls << QStringLiteral("merge check"); }
    void cleanup_merge_highlights() override { calls << QStringLiteral("cleanup"); }

    QStringList calls;

private:
    bool task_list_;
};

// A window that takes dropped notes, as the teleprompter does.
class DropTarget : public QWidget {
    Q_OBJECT
public:
    explicit DropTarget(bool accept) : accept_(accept) {
        setGeometry(50, 600, 100, 100);
        show();
    }
    Q_INVOKABLE bool check_for_postit_drop(const QPoint& global_pos, BaseWidget* note) {
        offers << qMakePair(global_pos, note);
        return accept_;
    }
    QList<QPair<QPoint, BaseWidget*>> offers;

private:
    bool accept_;
};

class TestPointer : public QObject {
    Q_OBJECT
    TestEnvironment env;

    std::unique_ptr<TestWidget> make(FakeHost* host, QRect geometry = {500, 300, 400, 300}) {
        WidgetInit init;
        init.main_app = host;
        auto w = std::make_unique<TestWidget>(init);
        w->widget_id = QStringLiteral("w1");
        w->ensure_topmost();
        w->setGeometry(geometry);
        w->toggle_pin(false);
        if (!QTest::qWaitForWindowExposed(w.get()))
            qWarning("window not exposed");
        settle_pointer(w.get());
        if (host)
            host->updates.clear();
        return w;
    }

    std::unique_ptr<HookWidget> make_hooked(FakeHost* host, bool note, bool task_list) {
        WidgetInit init;
        init.main_app = host;
        init.is_postit = note;
        auto w = std::make_unique<HookWidget>(init, task_list);
        w->widget_id = QStringLiteral("h1");
        w->ensure_topmost();
        w->setGeometry(500, 300, 400, 300);
        w->toggle_pin(false);
        if (!QTest::qWaitForWindowExposed(w.get()))
            qWarning("window not exposed");
        settle_pointer(w.get());
        w->calls.clear();
        return w;
    }

    // A window shown under the offscreen platform counts as under the pointer until the pointer
    // has left it once.
    static void settle_pointer(QWidget* w) {
        pointer_over(w, true);
        pointer_over(w, false);
    }

    // Moves the pointer onto or off the window; the platform sends the enter and leave.
    static void pointer_over(QWidget* w, bool over) {
        QCursor::setPos(over ? w->geometry().center() : QPoint(5, 5));
        QCoreApplication::processEvents();
    }

private slots:
    void init() {
        QCursor::setPos(5, 5); // away from every window
        QCoreApplication::processEvents();
    }
    void initTestCase() {
        // The offscreen platform cannot raise windows, and drags past the screen edge take the
        // pointer outside the window on purpose.
        static QtMessageHandler forward = nullptr;
        forward = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                if (text.contains(QLatin1String("does not support raise()")) ||
                    text.contains(QLatin1String("occurs outside target window")))
                    return;
                forward(type, context, text);
            });
        register_test_widget_types();
        QCursor::setPos(5, 5);
    }

    void zones_data() {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<Qt::CursorShape>("cursor");
        // A 400 x 300 window: corners reach 16 px, edges 6 px.
        QTest::newRow("top-left corner") << QPoint(1, 1) << "top-left" << Qt::SizeFDiagCursor;
        QTest::newRow("top-left limit") << QPoint(16, 16) << "top-left" << Qt::SizeFDiagCursor;
        QTest::newRow("past top-left x") << QPoint(17, 16) << "" << Qt::OpenHandCursor;
        QTest::newRow("past top-left y") << QPoint(16, 17) << "" << Qt::OpenHandCursor;
        // The close button covers x 364-388, y 10-34 of the header: these points miss it.
        QTest::newRow("top-right x limit") << QPoint(384, 5) << "top-right" << Qt::SizeBDiagCursor;
        QTest::newRow("top-right y limit") << QPoint(395, 16) << "top-right" << Qt::SizeBDiagCursor;
        QTest::newRow("past top-right x") << QPoint(383, 9) << "" << Qt::OpenHandCursor;
        QTest::newRow("past top-right y") << QPoint(395, 17) << "right" << Qt::SizeHorCursor;
        QTest::newRow("bottom-left limit")
            << QPoint(16, 284) << "bottom-left" << Qt::SizeBDiagCursor;
        QTest::newRow("bottom-right limit")
            << QPoint(384, 284) << "bottom-right" << Qt::SizeFDiagCursor;
        QTest::newRow("bottom-right far")
            << QPoint(399, 299) << "bottom-right" << Qt::SizeFDiagCursor;
        QTest::newRow("top limit") << QPoint(200, 6) << "top" << Qt::SizeVerCursor;
        QTest::newRow("past top") << QPoint(200, 7) << "" << Qt::OpenHandCursor;
        QTest::newRow("bottom limit") << QPoint(200, 294) << "bottom" << Qt::SizeVerCursor;
        QTest::newRow("past bottom") << QPoint(200, 293) << "" << Qt::OpenHandCursor;
        QTest::newRow("left limit") << QPoint(6, 150) << "left" << Qt::SizeHorCursor;
        QTest::newRow("past left") << QPoint(7, 150) << "" << Qt::OpenHandCursor;
        QTest::newRow("right limit") << QPoint(394, 150) << "right" << Qt::SizeHorCursor;
        QTest::newRow("past right") << QPoint(393, 150) << "" << Qt::OpenHandCursor;
    }
    void zones() {
        QFETCH(QPoint, pos);
        QFETCH(QString, zone);
        QFETCH(Qt::CursorShape, cursor);
        FakeHost host;
        auto w = make(&host);
        QCOMPARE(w->corner_or_edge_at_pos(pos), zone);
        // A left press there grabs that zone, or starts a drag.
        Pointer pointer(w.get());
        pointer.press(pos);
        QCOMPARE(w->resize_dir, zone);
        QCOMPARE(w->resizing, !zone.isEmpty());
        QCOMPARE(w->dragging, zone.isEmpty());
        pointer.release_by({0, 0});
        QVERIFY(!w->resizing);
        QVERIFY(!w->dragging);
        QCOMPARE(w->geometry(), QRect(500, 300, 400, 300));
        // Moving onto it with a button held (but no gesture) shows the zone's cursor.
        QWindow* window = w->windowHandle();
        QTest::mousePress(window, Qt::RightButton, {}, QPoint(200, 150));
        QTest::mouseMove(window, pos);
        QCOMPARE(w->cursor().shape(), cursor);
        QTest::mouseRelease(window, Qt::RightButton, {}, pos);
    }

    void press_depth_below_the_top() {
        FakeHost host;
        auto w = make(&host);
        Pointer pointer(w.get());
        pointer.press({200, 3}); // on the header, but within the top edge
        QVERIFY(w->resizing);
        QCOMPARE(w->resize_dir, QStringLiteral("top"));
        pointer.release_by({0, 0});
        pointer.press({200, 10}); // on the title, away from the corners
        QVERIFY(w->dragging);
        QVERIFY(!w->resizing);
        pointer.release_by({0, 0});
        pointer.press({10, 10}); // near a top corner the header still resizes
        QCOMPARE(w->resize_dir, QStringLiteral("top-left"));
        pointer.release_by({0, 0});
    }

    void pointer_resizing_data() {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QRect>("geometry");
        // Starting from 400 x 300 at (500, 300): right edge 900, bottom edge 600.
        QTest::newRow("right wider")
            << QPoint(397, 150) << QPoint(50, 0) << QRect(500, 300, 450, 300);
        QTest::newRow("left 300 in keeps the right edge")
            << QPoint(3, 150) << QPoint(300, 0) << QRect(750, 300, 150, 300);
        QTest::newRow("left 100 out")
            << QPoint(3, 150) << QPoint(-100, 0) << QRect(400, 300, 500, 300);
        QTest::newRow("top 100 in keeps the bottom edge")
            << QPoint(200, 3) << QPoint(0, 100) << QRect(500, 400, 400, 200);
        QTest::newRow("bottom down")
            << QPoint(200, 297) << QPoint(0, 40) << QRect(500, 300, 400, 340);
        QTest::newRow("bottom-right far out stops at 800")
            << QPoint(397, 297) << QPoint(2000, 2000) << QRect(500, 300, 800, 800);
        QTest::newRow("bottom-right far in stops at 150")
            << QPoint(397, 297) << QPoint(-2000, -2000) << QRect(500, 300, 150, 150);
        QTest::newRow("top-left far out")
            << QPoint(3, 3) << QPoint(-2000, -2000) << QRect(100, -200, 800, 800);
        QTest::newRow("top-left far in")
            << QPoint(3, 3) << QPoint(2000, 2000) << QRect(750, 450, 150, 150);
        QTest::newRow("top-right")
            << QPoint(397, 3) << QPoint(30, -20) << QRect(500, 280, 430, 320);
        QTest::newRow("bottom-left")
            << QPoint(3, 297) << QPoint(-30, 20) << QRect(470, 300, 430, 320);
    }
    void pointer_resizing() {
        QFETCH(QPoint, press);
        QFETCH(QPoint, delta);
        QFETCH(QRect, geometry);
        FakeHost host;
        auto w = make(&host);
        Pointer pointer(w.get());
        pointer.press(press);
        pointer.move_by(delta);
        QCOMPARE(w->geometry(), geometry);
        pointer.release_by(delta);
        QCOMPARE(w->geometry(), geometry);
        QVERIFY(!w->resizing);
        // The end of the resize hands the geometry to the controller.
        QVERIFY(!host.updates.isEmpty());
        const Record& last = host.updates.last().second;
        QCOMPARE(rec::integer(last["position"], "x", -1), geometry.x());
        QCOMPARE(rec::integer(last["size"], "width", -1), geometry.width());
        QCOMPARE(rec::integer(last["size"], "height", -1), geometry.height());
    }

    void drag_is_clamped_to_the_screens_data() {
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QPoint>("pos");
        // Screens A (0,0 1920x1040) and B (1920,0 1280x1024) side by side; window 300 x 200
        // starting at (1700, 100).
        QTest::newRow("within A") << QPoint(-200, 50) << QPoint(1500, 150);
        QTest::newRow("across onto B") << QPoint(600, 0) << QPoint(2300, 100);
        QTest::newRow("past B's right edge") << QPoint(5000, 0) << QPoint(2890, 100);
        QTest::newRow("past the bottom") << QPoint(0, 5000) << QPoint(1700, 830);
        QTest::newRow("past the top left") << QPoint(-5000, -5000) << QPoint(10, 10);
    }
    void drag_is_clamped_to_the_screens() {
        QFETCH(QPoint, delta);
        QFETCH(QPoint, pos);
        QCOMPARE(QGuiApplication::screens().size(), 2);
        FakeHost host;
        auto w = make(&host, {1700, 100, 300, 200});
        Pointer pointer(w.get());
        pointer.press({150, 20});
        QVERIFY(w->dragging);
        pointer.move_by(delta);
        QCOMPARE(w->pos(), pos);
        pointer.release_by(delta);
        QVERIFY(!w->dragging);
        QCOMPARE(w->pos(), pos);
    }

    void drag_ends_on_a_release_outside_the_window() {
        FakeHost host;
        auto w = make(&host);
        Pointer pointer(w.get());
        pointer.press({200, 20});
        QVERIFY(w->drag_watchdog()->isActive());
        pointer.move_by({-30, 40});
        QCOMPARE(w->pos(), QPoint(470, 340));
        host.updates.clear();
        // Far below the screens: the window stops 10 px above the bottom, the pointer goes on.
        pointer.release_by({-30, 3000});
        QVERIFY(!w->dragging);
        QVERIFY(!w->drag_watchdog()->isActive());
        QCOMPARE(w->pos(), QPoint(470, 730));
        // The forced position save, then the geometry from the end of the drag and from the
        // release handler.
        QVERIFY(host.updates.size() >= 2);
        const Record& forced = host.updates.first().second;
        QCOMPARE(rec::integer(forced, "x", -1), 470);
        QCOMPARE(rec::integer(forced, "y", -1), 730);
        const Record& last = host.updates.last().second;
        QCOMPARE(
            rec::dump(last, -1),
            std::string(R"({"position":{"x":470,"y":730},"size":{"width":400,"height":300}})"));
        QVERIFY(w->save_timer()->isActive() || w->is_saving());
    }

    void watchdog_ends_a_drag_whose_release_was_lost() {
        FakeHost host;
        auto w = make(&host);
        Pointer pointer(w.get());
        pointer.press({200, 20});
        QTimer* watchdog = w->drag_watchdog();
        QCOMPARE(watchdog->interval(), 50);
        QVERIFY(!watchdog->isSingleShot());
        // While the button is held the watchdog keeps the drag going.
        QVERIFY(QMetaObject::invokeMethod(watchdog, "timeout"));
        QVERIFY(w->dragging);
        pointer.release_by({0, 0});

        // The button comes up over another application: the window never sees the release.
        host.updates.clear();
        QWidget elsewhere;
        elsewhere.setGeometry(1500, 800, 100, 100);
        elsewhere.show();
        pointer.press({200, 20});
        pointer.move_by({10, 10});
        QTest::mouseRelease(&elsewhere, Qt::LeftButton, {}, QPoint(50, 50));
        QVERIFY(w->dragging);
        QVERIFY(!QGuiApplication::mouseButtons().testFlag(Qt::LeftButton));
        QTRY_VERIFY_WITH_TIMEOUT(!w->dragging, 1000);
        QVERIFY(!watchdog->isActive());
        QCOMPARE(position_saves(host), 1);
        QCOMPARE(rec::integer(host.updates.last().second["position"], "x", -1), 510);

        // Without a drag under way it only stops itself.
        host.updates.clear();
        watchdog->start();
        QVERIFY(QMetaObject::invokeMethod(watchdog, "timeout"));
        QVERIFY(!watchdog->isActive());
        QVERIFY(host.updates.isEmpty());
    }

    void move_without_the_left_button_ends_the_drag() {
        FakeHost host;
        auto w = make(&host);
        Pointer pointer(w.get());
        pointer.press({200, 20});
        QVERIFY(w->dragging);
        // The left release was lost; the right button is down, so moves still arrive.
        QMouseEvent move(QEvent::MouseMove, QPointF(230, 30), w->mapToGlobal(QPointF(230, 30)),
                         Qt::NoButton, Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w->title_edit(), &move);
        QVERIFY(!w->dragging);
        QCOMPARE(w->pos(), QPoint(500, 300));
        QCOMPARE(position_saves(host), 1);
        pointer.release_by({0, 0});
    }

    void pinned_widget() {
        FakeHost host;
        auto w = make(&host);
        w->toggle_pin(true);
        Pointer pointer(w.get());
        // In the body, even in a corner: nothing moves or resizes.
        pointer.press({397, 297});
        QVERIFY(!w->dragging);
        QVERIFY(!w->resizing);
        pointer.move_by({50, 50});
        QCOMPARE(w->geometry(), QRect(500, 300, 400, 300));
        QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
        pointer.release_by({50, 50});
        // On the header, even at its top edge: a drag, never a resize.
        pointer.press({200, 3});
        QVERIFY(w->dragging);
        QVERIFY(!w->resizing);
        pointer.move_by({40, 30});
        QCOMPARE(w->geometry(), QRect(540, 330, 400, 300));
        pointer.release_by({40, 30});
        QVERIFY(!w->dragging);
        // Moving with the button held shows the hand over the header, the arrow elsewhere.
        pointer.press({200, 150});
        pointer.move_by({0, -140});
        QCOMPARE(w->cursor().shape(), Qt::OpenHandCursor);
        pointer.move_by({0, 0});
        QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
        pointer.release_by({0, 0});
        QCOMPARE(w->geometry(), QRect(540, 330, 400, 300));
    }

    void forced_saves_are_throttled() {
        FakeClock clock;
        FakeHost host;
        auto w = make(&host);
        Pointer pointer(w.get());
        pointer.press({200, 20});
        pointer.move_by({1, 0}); // the first drag move only starts the clock
        QCOMPARE(position_saves(host), 0);
        clock.advance_ms(300);
        pointer.move_by({2, 0});
        QCOMPARE(position_saves(host), 0); // not more than 0.3 s yet
        clock.advance_ms(1);
        pointer.move_by({3, 0});
        QCOMPARE(position_saves(host), 1);
        const Record& saved = host.updates.last().second;
        QCOMPARE(rec::integer(saved, "x", -1), 503);
        QVERIFY(rec::boolean(saved, "is_widget", false)); // the full record
        pointer.move_by({4, 0});
        QCOMPARE(position_saves(host), 1);
        clock.advance_ms(301);
        pointer.move_by({5, 0});
        QCOMPARE(position_saves(host), 2);
        pointer.release_by({5, 0});
        QCOMPARE(position_saves(host), 3); // the end of the drag saves once more

        // The size clock is its own, 0.5 s.
        host.updates.clear();
        pointer.press({397, 150});
        pointer.move_by({10, 0});
        QCOMPARE(size_saves(host), 0);
        clock.advance_ms(500);
        pointer.move_by({20, 0});
        QCOMPARE(size_saves(host), 0);
        clock.advance_ms(1);
        pointer.move_by({30, 0});
        QCOMPARE(size_saves(host), 1);
        QCOMPARE(rec::integer(host.updates.last().second, "width", -1), 430);
        pointer.move_by({40, 0});
        QCOMPARE(size_saves(host), 1);
        pointer.release_by({40, 0});
        QCOMPARE(size_saves(host), 1);
        QCOMPARE(position_saves(host), 0);

        // A later drag saves on its first move when the last save is long past.
        clock.advance_ms(5000);
        host.updates.clear();
        pointer.press({200, 20});
        pointer.move_by({1, 1});
        QCOMPARE(position_saves(host), 1);
        pointer.release_by({1, 1});
    }

    void note_drag_hooks() {
        FakeHost host;
        auto w = make_hooked(&host, true, false);
        Pointer pointer(w.get());
        pointer.press({200, 20});
        QCOMPARE(w->calls, (QStringList{"clear picture", "hold 200,20"}));
        w->calls.clear();
        for (int i = 1; i <= 7; ++i)
            pointer.move_by({i, 0});
        QCOMPARE(w->calls, (QStringList{"highlight", "highlight"})); // moves 3 and 6
        w->calls.clear();
        pointer.release_by({7, 0});
        // The drop is tested once, when the drag ends.
        QCOMPARE(w->calls, (QStringList{"cleanup", "merge check"}));
    }

    void todo_drop_is_tested_at_the_release() {
        FakeHost host;
        auto w = make_hooked(&host, false, true);
        Pointer pointer(w.get());
        pointer.press({200, 20}); // on the title, which passes the release on as well
        QCOMPARE(w->calls, QStringList{"clear picture"}); // no picture to hold
        w->calls.clear();
        for (int i = 1; i <= 3; ++i)
            pointer.move_by({0, i});
        QCOMPARE(w->calls, QStringList{"highlight"});
        w->calls.clear();
        pointer.release_by({0, 3});
        QCOMPARE(w->calls, (QStringList{"cleanup", "merge check"}));
        QCOMPARE(w->drag_start_position, QPoint(500, 300));

        // A plain widget neither highlights nor tests a drop.
        auto plain = make_hooked(&host, false, false);
        Pointer other(plain.get());
        other.press({200, 20});
        for (int i = 1; i <= 6; ++i)
            other.move_by({i, 0});
        other.release_by({6, 0});
        QCOMPARE(plain->calls, (QStringList{"clear picture", "cleanup"}));
        // Without a controller there is nothing to merge into.
        auto lone = make_hooked(nullptr, true, false);
        Pointer alone(lone.get());
        alone.press({200, 20});
        for (int i = 1; i <= 6; ++i)
            alone.move_by({i, 0});
        alone.release_by({6, 0});
        QCOMPARE(lone->calls, (QStringList{"clear picture", "hold 200,20", "cleanup"}));
    }

    void dropped_note_is_offered_to_windows_that_take_it() {
        FakeHost host;
        DropTarget refusing(false);
        DropTarget first(true);
        DropTarget second(true);
        auto note = make_hooked(&host, true, false);
        Pointer pointer(note.get());
        pointer.press({200, 20});
        pointer.move_by({-100, 200});
        QCursor::setPos(QPoint(610, 530));
        pointer.release_by({-100, 200});
        // Offered window by window until one takes it.
        QVERIFY(refusing.offers.size() <= 1);
        QCOMPARE(first.offers.size() + second.offers.size(), 1);
        const auto offer = first.offers.isEmpty() ? second.offers.first() : first.offers.first();
        QCOMPARE(offer.first, QPoint(610, 530));
        QCOMPARE(offer.second, note.get());

        // Other widgets are not offered.
        const int asked = refusing.offers.size() + first.offers.size() + second.offers.size();
        auto list = make_hooked(&host, false, true);
        Pointer other(list.get());
        other.drag_by({200, 20}, {5, 5});
        QCOMPARE(refusing.offers.size() + first.offers.size() + second.offers.size(), asked);
    }

    void header_hides_and_comes_back() {
        FakeHost host;
        auto w = make(&host);
        pointer_over(w.get(), false);
        QTimer* hide = w->header_hide_timer();
        QTimer* show = w->header_show_timer();
        QCOMPARE(hide->interval(), 500);
        QCOMPARE(show->interval(), 200);
        const int content_height = w->content_area()->height();

        // Switched on away from the window: a fresh header is not hidden yet, because the
        // framework does not count it as shown until the pointer has been over it.
        w->toggle_auto_hide_header();
        QVERIFY(w->auto_hide_header);
        QVERIFY(hide->isActive());
        QVERIFY(QMetaObject::invokeMethod(hide, "timeout"));
        QVERIFY(w->header()->isVisible());

        pointer_over(w.get(), true);
        QVERIFY(show->isActive());
        QVERIFY(QMetaObject::invokeMethod(show, "timeout"));
        QVERIFY(w->header_visible);
        pointer_over(w.get(), false);
        QVERIFY(hide->isActive());
        QVERIFY(QMetaObject::invokeMethod(hide, "timeout"));
        QVERIFY(!w->header()->isVisible());
        QVERIFY(!w->header_visible);
        // The window keeps its size; the content takes the height.
        QCOMPARE(w->size(), QSize(400, 300));
        QTRY_COMPARE(w->content_area()->height(), content_height + 44);

        // Entering shows it 200 ms later.
        pointer_over(w.get(), true);
        QVERIFY(show->isActive());
        QVERIFY(w->header()->isHidden());
        QVERIFY(QMetaObject::invokeMethod(show, "timeout"));
        QVERIFY(w->header()->isVisible());
    }

    void leaving_and_coming_back_within_500_ms() {
        FakeHost host;
        auto w = make(&host);
        w->set_header_always_visible(false);
        w->show_header_immediately();
        pointer_over(w.get(), true);
        pointer_over(w.get(), false);
        QTimer* hide = w->header_hide_timer();
        QVERIFY(hide->isActive());
        pointer_over(w.get(), true); // back before the 500 ms are up
        QVERIFY(hide->isActive());
        QVERIFY(!w->header_show_timer()->isActive());
        // It still hides at the 500 ms mark, with the pointer over the window.
        QTRY_VERIFY_WITH_TIMEOUT(w->header()->isHidden(), 2000);
        QVERIFY(w->underMouse());
        // The next press shows it at once.
        QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(200, 150));
        QVERIFY(w->header()->isVisible());
        QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(200, 150));
        // So does a move with the button held, which also stops a pending hide.
        w->hide_header_immediately();
        hide->start();
        QTest::mousePress(w->content_area(), Qt::LeftButton, {}, QPoint(100, 100));
        w->hide_header_immediately();
        hide->start();
        QTest::mouseMove(w->content_area(), QPoint(110, 100));
        QVERIFY(w->header()->isVisible());
        QVERIFY(!hide->isActive());
        QTest::mouseRelease(w->content_area(), Qt::LeftButton, {}, QPoint(110, 100));
    }

    void header_rules_that_keep_it_shown() {
        FakeHost host;
        auto w = make(&host);
        w->set_header_always_visible(false);
        QVERIFY(w->auto_hide_header);
        QVERIFY(w->header()->isHidden());
        w->set_header_always_visible(true);
        QVERIFY(!w->auto_hide_header);
        QVERIFY(w->header()->isVisible());

        // A pinned widget never hides it.
        w->toggle_auto_hide_header();
        w->toggle_pin(true);
        pointer_over(w.get(), true);
        pointer_over(w.get(), false);
        QVERIFY(QMetaObject::invokeMethod(w->header_hide_timer(), "timeout"));
        QVERIFY(w->header()->isVisible());
        w->toggle_pin(false);

        // Nor does a widget being resized.
        Pointer pointer(w.get());
        pointer.press({397, 150});
        QVERIFY(QMetaObject::invokeMethod(w->header_hide_timer(), "timeout"));
        QVERIFY(w->header()->isVisible());
        pointer.release_by({0, 0});

        // Switching auto-hide off brings a hidden header back.
        w->hide_header_immediately();
        w->toggle_auto_hide_header();
        QVERIFY(!w->auto_hide_header);
        QVERIFY(w->header()->isVisible());
    }

    void focus_rules() {
        FakeHost host;
        auto w = make(&host);
        QCOMPARE(w->focusPolicy(), Qt::NoFocus);
        w->set_header_always_visible(false);
        QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(w.get(), &in);
        QVERIFY(w->header()->isVisible());
        // Losing the focus starts the hide even with the pointer over the window.
        pointer_over(w.get(), true);
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(w.get(), &out);
        QVERIFY(w->header_hide_timer()->isActive());
        QVERIFY(QMetaObject::invokeMethod(w->header_hide_timer(), "timeout"));
        QVERIFY(w->header()->isHidden());
        pointer_over(w.get(), false);
    }

    void restored_header_state() {
        FakeHost host;
        auto w = make(&host);
        w->set_widget_data(Record{{"is_widget", true},
                                  {"is_pinned", false},
                                  {"auto_hide_header", true},
                                  {"header_visible", true}});
        QVERIFY(w->header()->isVisible());
        QVERIFY(w->header_visible);
        w->set_widget_data(Record{{"is_widget", true},
                                  {"is_pinned", false},
                                  {"auto_hide_header", true},
                                  {"header_visible", false}});
        QVERIFY(w->header()->isHidden());
        const Record r = w->get_widget_data();
        QVERIFY(rec::boolean(r, "auto_hide_header", false));
        QVERIFY(!rec::boolean(r, "header_visible", true));
    }
};

QTEST_MAIN(TestPointer)
#include "test_pointer.moc"
