#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorvel::server {

// The pages the desktop program opens in a browser; nullopt for an unknown page.
std::optional<QByteArray> site_page(const QString& path);

// The registration pages of invitation links; every value shown is escaped.
QByteArray registration_form_page(const QString& email, const QString& invite, const QString& name,
                                  const QString& username, const QString& error);
QByteArray registration_done_page(const QString& name);
QByteArray registration_page_without_invitation(bool invalid_link);
QByteArray registration_page_unavailable();

} // namespace quorvel::server
