#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs part of a test in a fresh process: for what is fixed per process (the
// system locale), ends it (a fatal message) or may hang it. The test's main
// calls `childName` first and, when it is not empty, runs that part instead
// of the test functions.
namespace ChildProcess {

struct Result {
    bool finished = false; // false: killed after the timeout
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The name given after "--child", or empty when this is no child.
QString childName(int argc, char** argv);

// In a child: goes on as an ordinary user (nobody) where it runs as root,
// for whom permissions count. False where that cannot be done: skip then.
bool becomeOrdinaryUser();

// Whether files of another user than the ordinary one can be made here: the
// test runs as root, and its children become the ordinary user.
bool anotherUserExists();

// Gives a file, folder or link to the ordinary user where the test runs as
// root; nothing to do elsewhere.
bool giveToOrdinaryUser(const QString& path);

// Starts `program` (this test executable when empty) with "--child name"
// and the variables of `env` ("NAME=value"; "NAME=" removes NAME) added to
// this process's environment.
Result run(const QString& name, const QStringList& env = {}, int timeoutMs = 15000,
           const QString& program = QString());

// As run(), but returns once the child has started (false when it does not),
// for children that run beside each other or are killed.
bool start(QProcess& process, const QString& name, const QStringList& env = {});

// Waits for a started child to end; one that has not ended after
// `timeoutMs` (it froze) is killed, and false.
bool endsWithin(QProcess& process, int timeoutMs);

} // namespace ChildProcess
