#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorvel::server {

// libsodium must be initialised once before any other call here.
bool crypto_init();

// argon2id through crypto_pwhash_str; the result carries its own salt and parameters.
std::optional<QString> hash_password(const QByteArray& password);
bool verify_password(const QString& stored_hash, const QByteArray& password);
// Spends the same work as a real check, so that an unknown account answers no faster.
void waste_password_check(const QByteArray& password);

// 32 random bytes, base64url without padding.
QString random_token();
QString sha256_hex(const QByteArray& data);
// Constant-time comparison of two secrets of any length.
bool secrets_equal(const QByteArray& a, const QByteArray& b);

} // namespace quorvel::server
