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

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    install_message_filter();
    apply_profile_from_arguments(arguments);
    QuorvelApp app(argc, argv);
    TestControl control;
    control.start_from_environment();
    QtPrompts dialogs;
    set_prompts(&dialogs);
    QtDesktop system_desktop;
    set_desktop(&system_desktop);
    KeychainSecrets keychain;
    set_secrets(&keychain);
    const int code = app.run();
    set_secrets(nullptr);
    set_desktop(nullptr);
    set_prompts(nullptr);
    return code;
}
