#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorvel::server {

// The pages the desktop program opens in a browser; nullopt for an unknown page.
std::optional<QByteArray> site_page(const QString& path);

} // namespace quorvel::server
