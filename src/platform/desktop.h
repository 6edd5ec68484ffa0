#pragma once

#include <QUrl>

// Hands addresses to the system's default handlers and starts the program again, so that
// tests can record what would have been opened instead of launching a browser.
class Desktop {
public:
    virtual ~Desktop() = default;

    // A web address in the default browser; false when no handler took it.
    virtual bool open_url(const QUrl& url) = 0;
    // A "mailto:" link in the default mail program.
    virtual bool open_mail_link(const QUrl& mailto) = 0;
    // Starts the program again with the same command line once this run has ended; the caller
    // quits. False when no restart can be arranged.
    virtual bool restart_program() = 0;
};

// The process-wide desktop; the GUI installs the real one at start, tests a recording fake.
Desktop& desktop();
void set_desktop(Desktop* replacement);
