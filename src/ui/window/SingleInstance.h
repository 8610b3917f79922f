#pragma once
// One running copy per user. The first start holds a lock file in the
// runtime directory for its whole life and listens on a local socket there;
// a later start that cannot take the lock asks the running one, through the
// socket, to come to the front, and ends.
//
// The lock decides who is first: listening alone is not enough, since a
// listen() with user-only access replaces a socket that a live server holds.
//
// The running copy answers each request; one that has run for a while and
// does not answer within a few seconds (its window hangs) is reported, and
// the user may start anyway: the new copy then takes the lock and the
// socket over, so later starts come to it.

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace mildas::ui {

class SingleInstance final : public QObject {
    Q_OBJECT
  public:
    enum class Role {
        Primary,      // this process is the running copy
        Secondary,    // another copy runs and was asked to come to the front
        NotAnswering, // the lock is held but its copy does not answer
    };

    // directory: where the lock and the socket live (the runtime directory),
    // made if missing; it must be the user's own private folder. Without one
    // (empty, or not private) this copy runs as the only one would, without
    // lock or socket, and Problem() says why.
    explicit SingleInstance(const QString& directory, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and starts listening, or hands over to the running copy.
    // Waits at most timeoutMs for a running copy that has not started
    // listening or answering yet, and at most answerMs for the answer of one
    // that has held the lock for startingMs already.
    Role Start(int timeoutMs = 10000, int answerMs = 2000, int startingMs = 10000);
    // After NotAnswering: takes the lock from the copy that does not answer
    // and listens in its place. Primary, or NotAnswering when even that fails.
    Role TakeOver();
    // After NotAnswering: asks the user whether to start anyway, and if so
    // takes over. Primary when this copy is to run.
    Role AskToStartAnyway();

    // Why this copy runs without the lock or without listening; empty when
    // it holds both, or when it is Secondary.
    const QString& Problem() const noexcept { return problem_; }

    QString LockPath() const { return dir_ + QStringLiteral("/mildas.lock"); }
    QString SocketPath() const { return dir_ + QStringLiteral("/mildas.socket"); }

  Q_SIGNALS:
    // A later start asked this copy to come to the front.
    void ActivationRequested();

  private:
    enum class Asked { Answered, NoServer, NoAnswer };
    bool Listen();
    Asked AskRunningCopy(int answerMs);
    // How long the lock has been held, in ms (0 when unknown).
    qint64 LockAgeMs() const;

    QString dir_;
    QString problem_;
    QLockFile lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace mildas::ui
