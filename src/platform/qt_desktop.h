#pragma once

#include "platform/desktop.h"

#include <string>
#include <vector>

// The system's own handlers.
class QtDesktop : public Desktop {
public:
    bool open_url(const QUrl& url) override;
    bool open_mail_link(const QUrl& mailto) override;
    // On Linux only arms the restart: main() re-executes the program after its event loop has
    // ended and everything is shut down, so the process id stays (whoever waits for the
    // program keeps waiting). Elsewhere a detached copy is started now.
    bool restart_program() override;

    bool restart_requested() const { return restart_requested_; }
    // Replaces this process with a new run of the program with these arguments (argv[0]
    // first); returns only when that failed.
    static void exec_again(const std::vector<std::string>& arguments);

private:
    bool restart_requested_ = false;
};
