/*
 * Lets menu tests run a MainApp over a templates file of their own and look at the results: menu
 * entries as text, standard output as lines, records in memory and on disk. A test calls fresh()
 * first, since reopen() and the accessors rely on the file and app it sets. References taken from
 * the fixture end with the next fresh(), reopen() or reset(), which destroy the app.
 */
#pragma once

#include "app/main_app.h"
#include "foundation/config_manager.h"
#include "menu/floating_menu.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QTemporaryFile>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

// A menu's entries as a person reads them, separators as "—".
inline QStringList entries(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return out;
}

// Compares the whole text and looks at the menu's own entries, not into submenus. The first match
// wins; nullptr means there is none.
inline QAction* action_named(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// What the program prints on standard output while f runs, one entry per line.
inline QStringList capture_console(const std::function<void()>& f) {
    QTemporaryFile file;
    if (!file.open())
        return {QStringLiteral("(no capture file)")};
    // Sends text printed earlier to the real output, so that it does not land in the file. The
    // second flush, before the descriptor goes back, does the reverse for what f printed.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(file.handle(), STDOUT_FILENO);
    f();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    QFile in(file.fileName());
    in.open(QIODevice::ReadOnly);
    return QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A controller for user "7" over a fresh templates file in the test folder.
class MenuFixture {
public:
    explicit MenuFixture(TestEnvironment& env) : env_(env) {}

    // Takes a new folder on each call, m1, m2 and so on, so what one test leaves beside its
    // templates file does not show up beside the next.
    MainApp& fresh(const QByteArray& initial = {}) {
        reset();
        file = env_.file(QStringLiteral("m%1/templates_guest.json").arg(++n_));
        if (!initial.isEmpty())
            write_file(file, initial);
        app = std::make_unique<MainApp>(QVariantMap{{"id", "7"}, {"nombre", "Ana"}}, file);
        return *app;
    }
    // The next start over the same templates file.
    MainApp& reopen() {
        reset();
        app = std::make_unique<MainApp>(QVariantMap{{"id", "7"}, {"nombre", "Ana"}}, file);
        return *app;
    }
    void reset() {
        app.reset();
        // No event loop may be running between tests, so the deletions the app left posted are
        // carried out here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        menu_position_settings()->clear();
    }
    FloatingMenu& menu() { return *app->floating_menu(); }
    Record& templates() { return app->store().templates_data; }
    Record& widgets_of(const char* id) { return templates()[id]["widgets"]; }
    // Changes the store in memory; the file keeps its old content until a save.
    void add_template(const char* id, const char* name, const char* color = nullptr) {
        templates()[id] = {{"name", name}, {"widgets", Record::array()}};
        if (color)
            templates()[id]["color"] = color;
    }
    Record file_json() const { return read_json_file(file); }

    std::unique_ptr<MainApp> app;
    QString file;

private:
    TestEnvironment& env_;
    int n_ = 0;
};
