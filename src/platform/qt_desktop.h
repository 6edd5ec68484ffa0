/*
 * Declares a stateless Desktop whose three operations go to the operating system.
 */
#pragma once

#include "platform/desktop.h"

// The system's own handlers.
class QtDesktop : public Desktop {
public:
    bool open_url(const QUrl& url) override;
    bool open_mail_link(const QUrl& mailto) override;
    bool restart_program() override;
};
