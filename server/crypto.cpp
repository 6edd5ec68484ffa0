/*
 * Wraps libsodium for password hashes, random tokens and digests. Text from hash_password is what
 * verify_password expects back. waste_password_check runs that same verification against a hash of
 * a random token, made once per process. secrets_equal compares fixed-size digests, so its inputs
 * may differ in length.
 */
#include "crypto.h"

#include <mutex>
#include <sodium.h>

namespace quorvel::server {

bool crypto_init() {
    // sodium_init returns 0 the first time, 1 when already initialised and -1 on failure, so
    // repeated calls succeed.
    return sodium_init() >= 0;
}

std::optional<QString> hash_password(const QByteArray& password) {
    char out[crypto_pwhash_STRBYTES];
    // Fails mainly when the memory the limit asks for cannot be allocated; callers must handle the
    // empty result.
    if (crypto_pwhash_str(out, password.constData(), quint64(password.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;
    return QString::fromLatin1(out);
}

bool verify_password(const QString& stored_hash, const QByteArray& password) {
    const QByteArray hash = stored_hash.toLatin1();
    return crypto_pwhash_str_verify(hash.constData(), password.constData(),
                                    quint64(password.size())) == 0;
}

void waste_password_check(const QByteArray& password) {
    static std::once_flag once;
    static QString dummy;
    // Threads that arrive together wait here for one shared hash.
    std::call_once(once, [] { dummy = hash_password(random_token().toLatin1()).value_or(""); });
    if (!dummy.isEmpty())
        verify_password(dummy, password);
}

QString random_token() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // 32 bytes make 44 base64 characters, 43 without the final '='.
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString sha256_hex(const QByteArray& data) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.constData()),
                       quint64(data.size()));
    // 32 digest bytes give 64 lowercase hex digits.
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

bool secrets_equal(const QByteArray& a, const QByteArray& b) {
    // Comparing digests keeps the time independent of where the texts differ and of their lengths.
    unsigned char da[crypto_hash_sha256_BYTES];
    unsigned char db[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(da, reinterpret_cast<const unsigned char*>(a.constData()),
                       quint64(a.size()));
    crypto_hash_sha256(db, reinterpret_cast<const unsigned char*>(b.constData()),
                       quint64(b.size()));
    return sodium_memcmp(da, db, sizeof da) == 0;
}

} // namespace quorvel::server
