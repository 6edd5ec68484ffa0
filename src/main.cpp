#include "app/message_filter.h"
#include "app/quorvel_app.h"

#include <QStringList>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    install_message_filter();
    apply_profile_from_arguments(arguments);
    QuorvelApp app(argc, argv);
    return app.run();
}
