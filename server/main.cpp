#include "cli.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    // Qt SQL loads its drivers through the application object; no event loop is run.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("quorvel-server");
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return quorvel::server::run_command_line(args);
}
