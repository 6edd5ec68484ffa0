#include "imaging/vips_bridge.h"

#include "imaging/raster.h"
#include "imaging/vips_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <stdexcept>

namespace imaging {

namespace {

struct Loaded {
    const VipsModule* module = nullptr;
    QString failure;
};

const Loaded& loaded() {
    static const Loaded state = [] {
        Loaded out;
        // Beside the program first, then where the build put it (tests run from other folders).
        QStringList places;
        if (QCoreApplication::instance())
            places << QCoreApplication::applicationDirPath();
#ifdef QUORVEL_MODULE_DIR
        places << QStringLiteral(QUORVEL_MODULE_DIR);
#endif
        QString reason = QStringLiteral("the imaging module was not found");
        for (const QString& place : places) {
            // Never unloaded: libvips keeps threads and types for the life of the process.
            auto* library = new QLibrary(QDir(place).filePath(QStringLiteral("quorvel_vips")));
            library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
            if (!library->load()) {
                reason = library->errorString();
                delete library;
                continue;
            }
            const auto entry =
                reinterpret_cast<QuorvelVipsEntry>(library->resolve("quorvel_vips_module"));
            const VipsModule* module = entry ? entry() : nullptr;
            if (!module || module->version != vips_module_version) {
                reason = QStringLiteral("the imaging module does not match this program");
                continue;
            }
            static const VipsHost host{&worker_threads, &parallel_rows};
            QString error;
            if (!module->start(host, &error)) {
                out.failure = error.isEmpty() ? QStringLiteral("libvips could not start") : error;
                return out;
            }
            out.module = module;
            return out;
        }
        out.failure = reason;
        return out;
    }();
    return state;
}

const VipsModule& module() {
    const Loaded& state = loaded();
    if (!state.module)
        throw std::runtime_error(state.failure.toStdString());
    return *state.module;
}

} // namespace

bool vips_ready(QString* error) {
    const Loaded& state = loaded();
    if (!state.module && error)
        *error = state.failure;
    return state.module != nullptr;
}

std::vector<std::vector<float>> blur_profiles(const std::vector<std::vector<float>>& profiles,
                                              double sigma) {
    return module().blur_profiles(profiles, sigma);
}

void blur_planes(const uchar* planes, int width, int height, int bands, int at_x, int at_y,
                 int canvas_width, int canvas_height, double sigma, uchar* dst, std::size_t stride,
                 int tile, const std::function<bool(const QRect&)>& needed) {
    module().blur_planes(planes, width, height, bands, at_x, at_y, canvas_width, canvas_height,
                         sigma, dst, stride, tile, needed);
}

} // namespace imaging
