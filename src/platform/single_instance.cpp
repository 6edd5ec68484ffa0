#include "platform/single_instance.h"

#include "foundation/console.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {

const QByteArray activate_request = "activate\n";
const QByteArray activate_answer = "ok\n";

QString runtime_dir() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

} // namespace

SingleInstance::SingleInstance(const QString& key, const QString& dir, QObject* parent)
    : QObject(parent) {
    // The profile name is free text: the file names carry a digest of it, never the text.
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    const QDir base(dir.isEmpty() ? runtime_dir() : dir);
    lock_path_ = base.filePath(QStringLiteral("quorvel-") + digest + QStringLiteral(".lock"));
    socket_path_ = base.filePath(QStringLiteral("quorvel-") + digest + QStringLiteral(".socket"));
}

SingleInstance::~SingleInstance() {
    release();
}

SingleInstance::Outcome SingleInstance::acquire(int wait_ms) {
    if (primary_)
        return Outcome::Primary;
    lock_ = std::make_unique<QLockFile>(lock_path_);
    // Never stale by age: a long-running copy keeps its lock; a dead holder's lock is
    // recognised by its process id and taken over.
    lock_->setStaleLockTime(0);
    const QDeadlineTimer deadline(wait_ms);
    while (true) {
        if (lock_->tryLock(0)) {
            server_ = new QLocalServer(this);
            server_->setSocketOptions(QLocalServer::UserAccessOption);
            // A socket file left by a dead holder would make listening fail.
            QLocalServer::removeServer(socket_path_);
            if (!server_->listen(socket_path_))
                console(QStringLiteral("⚠️ Single instance: cannot listen on ") + socket_path_ +
                        QStringLiteral(": ") + server_->errorString());
            connect(server_, &QLocalServer::newConnection, this,
                    &SingleInstance::on_new_connection);
            primary_ = true;
            return Outcome::Primary;
        }
        if (lock_->error() != QLockFile::LockFailedError) {
            console(QStringLiteral("⚠️ Single instance: cannot create ") + lock_path_);
            lock_.reset();
            return Outcome::Failed;
        }
        // Held by a live copy: it answers, unless it is just ending (a restart), in which
        // case its lock goes away shortly.
        if (ask_holder_to_activate()) {
            lock_.reset();
            return Outcome::HandedOver;
        }
        if (deadline.hasExpired()) {
            lock_.reset();
            return Outcome::Busy;
        }
        QThread::msleep(100);
    }
}

bool SingleInstance::ask_holder_to_activate() {
    QLocalSocket socket;
    socket.connectToServer(socket_path_);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(activate_request);
    if (!socket.waitForBytesWritten(1000))
        return false;
    QByteArray answer;
    const QDeadlineTimer deadline(2000);
    while (!answer.endsWith('\n') && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        answer += socket.readAll();
    }
    return answer == activate_answer;
}

void SingleInstance::on_new_connection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only one short request exists; anything longer is not ours.
            if (socket->bytesAvailable() > 64) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            if (socket->readLine() == activate_request) {
                socket->write(activate_answer);
                socket->flush();
                emit activation_requested();
            }
            socket->disconnectFromServer();
        });
    }
}

void SingleInstance::release() {
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    if (lock_) {
        lock_->unlock();
        lock_.reset();
    }
    primary_ = false;
}
