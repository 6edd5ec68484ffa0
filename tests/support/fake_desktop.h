/*
 * Stands in for the desktop: each call is logged and returns `answer`, so setting that to false
 * plays a failed open or restart. Destruction leaves no desktop installed, whatever was there
 * before.
 */
#pragma once

#include "platform/desktop.h"

#include <QList>

// Records what would have been opened. Installs itself.
class FakeDesktop : public Desktop {
public:
    FakeDesktop() { set_desktop(this); }
    ~FakeDesktop() override { set_desktop(nullptr); }

    QList<QUrl> opened;
    QList<QUrl> mail_links;
    int restarts = 0;
    bool answer = true;

    bool open_url(const QUrl& url) override {
        opened.append(url);
        return answer;
    }
    bool open_mail_link(const QUrl& mailto) override {
        mail_links.append(mailto);
        return answer;
    }
    bool restart_program() override {
        ++restarts;
        return answer;
    }
};
