/*
 * Forwards the blur calls through a table of function pointers that a separately loaded module
 * hands over. The first call loads the module, checks its version and starts it; the outcome, a
 * table or a reason, stays in one static state that later calls read. vips_ready returns a
 * failure, while the blur functions throw it.
 */
#include "imaging/vips_bridge.h"

#include "imaging/raster.h"
#include "imaging/vips_module.h"
#include "platform/module_loader.h"


#include <stdexcept>

namespace imaging {

namespace {

struct Loaded {
    const VipsModule* module = nullptr;
    QString failure;
};

const Loaded& loaded() {
    // The initialiser runs once, with other threads waiting for it, so a failure is kept too and
    // not retried.
    static const Loaded state = [] {
        Loaded out;
        // Never unloaded: libvips keeps threads and types for the life of the process.
        const auto entry = reinterpret_cast<QuorvelVipsEntry>(
            module_function(QStringLiteral("quorvel_vips"), "quorvel_vips_module", &out.failure));
        const VipsModule* module = entry ? entry() : nullptr;
        if (!entry)
            return out;
        // Compared before start is called, as a table of another version may hold functions with
        // other signatures.
        if (!module || module->version != vips_module_version) {
            out.failure = QStringLiteral("the imaging module does not match this program");
            return out;
        }
        static const VipsHost host{&worker_threads, &parallel_rows};
        QString error;
        if (!module->start(host, &error)) {
            out.failure = error.isEmpty() ? QStringLiteral("libvips could not start") : error;
            return out;
        }
        // Set only once start has succeeded, so a non-null module means libvips is running.
        out.module = module;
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
