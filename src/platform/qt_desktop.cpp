/*
 * Opens links with the desktop's handlers and restarts the program. On Linux restart_program()
 * only records the request, and exec_again() later replaces the process image; elsewhere a
 * detached copy is started at once.
 */
#include "platform/qt_desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

bool QtDesktop::open_url(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

bool QtDesktop::open_mail_link(const QUrl& mailto) {
    return QDesktopServices::openUrl(mailto);
}

bool QtDesktop::restart_program() {
#ifdef Q_OS_LINUX
    restart_requested_ = true;
    return true;
#else
    // Drops the program name, which startDetached takes separately.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    restart_requested_ =
        QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
    return restart_requested_;
#endif
}

void QtDesktop::exec_again(const std::vector<std::string>& arguments) {
#ifdef Q_OS_LINUX
    // Points into the strings of arguments, which stay alive until execv; the closing nullptr
    // marks the end of the list.
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A successful execv discards unwritten stdio buffers.
    std::fflush(stdout);
    std::fflush(stderr);
    // The program's own file by its name, so that the process keeps its name; the link itself
    // when the file was replaced or removed since the start.
    std::error_code code;
    // For a removed file Linux appends " (deleted)" to the link's target, so the access check
    // fails and the link is used instead.
    std::string program = std::filesystem::read_symlink("/proc/self/exe", code).string();
    if (code || program.empty() || ::access(program.c_str(), X_OK) != 0)
        program = "/proc/self/exe";
    ::execv(program.c_str(), argv.data());
    // Reached only when execv failed, as success does not return.
    std::fprintf(stderr, "❌ Error reiniciando: %s\n", std::strerror(errno));
#else
    (void)arguments;
#endif
}
