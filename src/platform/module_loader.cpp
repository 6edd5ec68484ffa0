#include "platform/module_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>

#include <mutex>

namespace {

struct Loaded {
    QLibrary* library = nullptr; // never unloaded: callers keep its code and objects
    QString failure;
};

std::mutex g_mutex;

QHash<QString, Loaded>& modules() {
    static QHash<QString, Loaded> loaded;
    return loaded;
}

Loaded load(const QString& module) {
    QStringList places;
    if (QCoreApplication::instance())
        places << QCoreApplication::applicationDirPath();
#ifdef QUORVEL_MODULE_DIR
    places << QStringLiteral(QUORVEL_MODULE_DIR);
#endif
    Loaded out;
    out.failure = QStringLiteral("the module %1 was not found").arg(module);
    for (const QString& place : places) {
        auto* library = new QLibrary(QDir(place).filePath(module));
        // Every symbol bound now: a module built against other libraries fails here, not at
        // its first call.
        library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (library->load()) {
            out.library = library;
            out.failure.clear();
            return out;
        }
        // A file that is there but does not load says more than one that is missing.
        if (QFileInfo::exists(QDir(place).filePath(QStringLiteral("lib") + module +
                                                   QStringLiteral(".so"))))
            out.failure = library->errorString();
        delete library;
    }
    return out;
}

} // namespace

QFunctionPointer module_function(const QString& module, const char* symbol, QString* error) {
    std::lock_guard lock(g_mutex);
    auto found = modules().find(module);
    if (found == modules().end())
        found = modules().insert(module, load(module));
    if (!found->library) {
        if (error)
            *error = found->failure;
        return nullptr;
    }
    const QFunctionPointer function = found->library->resolve(symbol);
    if (!function && error)
        *error = QStringLiteral("the module %1 does not match this program").arg(module);
    return function;
}

bool module_loaded(const QString& module) {
    std::lock_guard lock(g_mutex);
    const auto found = modules().constFind(module);
    return found != modules().constEnd() && found->library;
}
