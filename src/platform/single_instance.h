#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

// One running copy per profile. The first copy holds a lock file and listens on a local socket
// beside it; a later start of the same profile asks that copy to come to the front and ends.
// A lock left by a copy that died is taken over. Profiles have their own lock and socket, so
// they run side by side.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Primary,    // this copy holds the lock and answers later starts
        HandedOver, // another copy runs this profile and was asked to come forward
        Busy,       // a live copy holds the lock but did not answer in time
        Failed      // no lock could be made here (the folder is not writable)
    };

    // key: the profile's identity (its settings organisation). dir: where the lock and the
    // socket live; empty for the user's runtime folder.
    explicit SingleInstance(const QString& key, const QString& dir = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock or hands over to the holder. wait_ms bounds how long a start waits for a
    // copy that is on its way out (a restart) to let go of the lock.
    Outcome acquire(int wait_ms = 5000);
    // Lets go of the lock and stops answering, so that a restarted copy can take over.
    void release();
    bool is_primary() const { return primary_; }

    QString lock_path() const { return lock_path_; }
    QString socket_path() const { return socket_path_; }

signals:
    // A later start of this profile asked this copy to come to the front.
    void activation_requested();

private:
    bool ask_holder_to_activate();
    void on_new_connection();

    QString lock_path_;
    QString socket_path_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    bool primary_ = false;
};
