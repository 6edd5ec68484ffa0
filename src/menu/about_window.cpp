/*
 * Builds a fixed-size window that presents the program, all in its constructor: one vertical
 * layout filled from top to bottom with icon, name, version, description, feature list and two
 * link buttons. The helpers find the icon and make the centred labels. After construction only the
 * buttons do work, reading the service settings when clicked.
 */
#include "menu/about_window.h"

#include "foundation/service_settings.h"
#include "platform/desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Returns the first candidate that loads, or a null pixmap when none does, which the constructor
// replaces with an emoji.
QPixmap program_icon() {
    // The working directory first, as the program has always looked there; then beside the
    // executable, which is where an installed copy keeps its pictures.
    QStringList candidates = {QStringLiteral("img/icon.png"), QStringLiteral("../img/icon.png"),
                              QStringLiteral("icon.png")};
    candidates
        << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("img/icon.png"));
    for (const QString& name : candidates) {
        // A missing or undecodable file gives a null pixmap, so loading doubles as the existence
        // test and a broken picture falls through to the next name.
        QPixmap pixmap(name);
        if (!pixmap.isNull())
            return pixmap;
    }
    return {};
}

// The label belongs to parent, but the caller still has to add it to a layout.
QLabel* centred(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(style);
    return label;
}

} // namespace

AboutWindow::AboutWindow(QWidget* parent) : PanelWindow(parent) {
    setWindowTitle(QStringLiteral("About Quorvel"));
    setFixedSize(480, 680);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 30, 40, 30);
    // Gaps come from the addSpacing calls instead, so each can have its own size.
    layout->setSpacing(0);
    add_close_row(layout);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("program_icon"));
    icon->setFixedSize(100, 100);
    icon->setAlignment(Qt::AlignCenter);
    const QPixmap pixmap = program_icon();
    if (!pixmap.isNull()) {
        // Fits the picture into 90 x 90 without distortion: 200 x 100 becomes 90 x 45, centred in
        // the 100 px label.
        icon->setPixmap(pixmap.scaled(90, 90, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        icon->setText(QStringLiteral("📝"));
        icon->setStyleSheet(QStringLiteral("font-size: 70px;"));
    }
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(10);

    layout->addWidget(centred(QStringLiteral("Quorvel"),
                              QStringLiteral("color: white; font-size: 32px; font-weight: bold;"),
                              this));
    layout->addSpacing(5);
    layout->addWidget(centred(QStringLiteral("Your Personal Organizer"),
                              QStringLiteral("color: rgba(255,255,255,0.7); font-size: 14px; "
                                             "margin-bottom: 10px;"),
                              this));
    layout->addSpacing(25);
    auto* version = centred(QStringLiteral("Version 2.0.0"),
                            QStringLiteral("color: #3498db; font-size: 13px; font-weight: bold; "
                                           "background: rgba(52, 152, 219, 0.15); "
                                           "border: 1px solid rgba(52, 152, 219, 0.3); "
                                           "border-radius: 8px; padding: 8px 20px;"),
                            this);
    // With an alignment the label keeps its preferred width, so the badge's background hugs the
    // text instead of filling the row.
    layout->addWidget(version, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    auto* description =
        centred(QStringLiteral("Quorvel is a powerful desktop organizer that helps you manage your "
                               "tasks, notes, and ideas with customizable widgets and templates."),
                QStringLiteral("color: rgba(255, 255, 255, 0.9); font-size: 13px; "
                               "background: rgba(255, 255, 255, 0.08); "
                               "border: 1px solid rgba(255, 255, 255, 0.1); border-radius: 12px; "
                               "padding: 15px 20px;"),
                this);
    // The margins leave 480 - 2 * 40 = 400 px, too narrow for this text on one line.
    description->setWordWrap(true);
    layout->addWidget(description);
    layout->addSpacing(20);

    auto* features = new QLabel(QStringLiteral("Key Features"), this);
    features->setStyleSheet(
        QStringLiteral("color: white; font-size: 13px; font-weight: bold; margin-bottom: 10px;"));
    layout->addWidget(features);
    for (const char* line :
         {"✓ Customizable Post-it Notes", "✓ To-Do Lists & Reminders", "✓ AI-Powered Prompter",
          "✓ Interactive Games", "✓ Template Management"}) {
        auto* label = new QLabel(QString::fromUtf8(line), this);
        label->setStyleSheet(
            QStringLiteral("color: rgba(255, 255, 255, 0.85); font-size: 12px; padding: 3px 0;"));
        layout->addWidget(label);
    }
    layout->addSpacing(25);

    // Created without a parent; addLayout below gives it to the outer layout.
    auto* links = new QHBoxLayout;
    links->setSpacing(10);
    auto* website = link_button(QStringLiteral("🌐 Website"), LinkColors::blue, this);
    // The address is looked up at each click, not while the window is built. Passing this as
    // context ends the connection with the window.
    connect(website, &QPushButton::clicked, this,
            [] { desktop().open_url(QUrl(ServiceSettings::load().web_url)); });
    auto* support = link_button(QStringLiteral("📧 Support"), LinkColors::blue, this);
    connect(support, &QPushButton::clicked, this, [] {
        // The scheme is added here, so support_mail has to be a bare address.
        desktop().open_mail_link(
            QUrl(QStringLiteral("mailto:") + ServiceSettings::load().support_mail));
    });
    links->addWidget(website);
    links->addWidget(support);
    layout->addLayout(links);
    // Takes up the leftover height, which would otherwise be spread among the rows above.
    layout->addStretch();
}
