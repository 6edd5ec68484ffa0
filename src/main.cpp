#include "app/quorvel_app.h"
#include "app/test_control.h"
#include "foundation/message_filter.h"
#include "platform/desktop.h"
#include "platform/keychain_secrets.h"
#include "platform/prompts.h"
#include "platform/qt_desktop.h"
#include "platform/qt_prompts.h"
#include "platform/secrets.h"

#include <QStringList>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    QStringList arguments;
    // Kept before Qt takes its own options out of argv: a restart repeats the command line.
    std::vector<std::string> original_argv;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
        original_argv.emplace_back(argv[i]);
    }
    install_message_filter();
    apply_profile_from_arguments(arguments);
    QtDesktop system_desktop;
    int code = 0;
    {
        QuorvelApp app(argc, argv);
        TestControl control;
        control.start_from_environment();
        QtPrompts dialogs;
        set_prompts(&dialogs);
        set_desktop(&system_desktop);
        KeychainSecrets keychain;
        set_secrets(&keychain);
        code = app.run();
        set_secrets(nullptr);
        set_desktop(nullptr);
        set_prompts(nullptr);
    }
    // Everything of this run is shut down (files written, windows gone) before the new run.
    if (system_desktop.restart_requested())
        QtDesktop::exec_again(original_argv);
    return code;
}
