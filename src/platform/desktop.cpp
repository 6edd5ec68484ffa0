#include "platform/desktop.h"

#include "foundation/console.h"

namespace {

// Until the GUI installs the real desktop nothing leaves the process.
class RefusingDesktop : public Desktop {
public:
    bool open_url(const QUrl& url) override { return note(url.toString()); }
    bool open_mail_link(const QUrl& mailto) override { return note(mailto.toString()); }
    bool restart_program() override { return note(QStringLiteral("restart")); }

private:
    static bool note(const QString& what) {
        console(QStringLiteral("⚠️ Escritorio sin interfaz: ") + what);
        return false;
    }
};

Desktop* g_desktop = nullptr;

} // namespace

Desktop& desktop() {
    static RefusingDesktop refusing;
    return g_desktop ? *g_desktop : refusing;
}

// Takes no ownership: the object must outlive its use here. Passing null brings the refusing
// desktop back.
void set_desktop(Desktop* replacement) {
    g_desktop = replacement;
}
