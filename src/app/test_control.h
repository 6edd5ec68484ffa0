#pragma once

#include <QObject>
#include <QPointer>

class QLocalServer;
class QLocalSocket;

// A line-based control for end-to-end runs, on only when QUORVEL_TEST_CONTROL names a local
// socket: it reports what is on screen and does what a person would (sign in, type into a
// note, close a widget, press a button of the open box, add a contact, share through the share
// dialog, revoke in the sharing center, quit). The socket is readable by its owner only.
class TestControl : public QObject {
    Q_OBJECT
public:
    explicit TestControl(QObject* parent = nullptr);
    // Listens when the environment asks for it; false otherwise.
    bool start_from_environment();

private:
    void on_connection();
    void on_line(QLocalSocket* socket, const QByteArray& line);

    QLocalServer* server_ = nullptr;
};
