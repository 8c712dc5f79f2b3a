/*
 * Runs parts of a test in a child copy of the test executable. The parent calls run, or start
 * followed by endsWithin, which launch the program with "--child name" and the parent's
 * environment edited by "NAME=value" entries; the child recognises itself through childName. The
 * three user helpers matter only under Unix as root, where the child drops to a fixed unprivileged
 * id and files are handed to that id. On other systems all three return false.
 */
#include "common/childprocess.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>

#include <cstring>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <unistd.h>
#endif

namespace ChildProcess {

QString childName(int argc, char** argv)
{
    // Needs exactly program, "--child" and a name: "tst --child locale" gives "locale". Any other
    // command line gives an empty string, and the tests run normally.
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return QString::fromLocal8Bit(argv[2]);
    return QString();
}

// As root, the steps go groups, gid, uid, because once setuid gives up root the process may no
// longer change the other two.
bool becomeOrdinaryUser()
{
#ifdef Q_OS_UNIX
    // Without root's supplementary groups, whose rights it would keep.
    return geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0);
#else
    return false;
#endif
}

bool anotherUserExists()
{
#ifdef Q_OS_UNIX
    // Only root can create files owned by someone else.
    return geteuid() == 0;
#else
    return false;
#endif
}

bool giveToOrdinaryUser(const QString& path)
{
#ifdef Q_OS_UNIX
    // lchown changes a link itself, not its target.
    return geteuid() != 0 || lchown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
#else
    Q_UNUSED(path);
    return false;
#endif
}

namespace {

QProcessEnvironment withVariables(const QStringList& env)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : env) {
        // Splits at the first '=': "A=b=c" gives key A and value "b=c"; "LANG=" has an empty value
        // and removes LANG.
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const QString key = entry.left(eq);
        const QString value = entry.mid(eq + 1);
        if (value.isEmpty())
            environment.remove(key);
        else
            environment.insert(key, value);
    }
    return environment;
}

} // namespace

bool start(QProcess& process, const QString& name, const QStringList& env)
{
    process.setProcessEnvironment(withVariables(env));
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), name});
    return process.waitForStarted(15000);
}

bool endsWithin(QProcess& process, int timeoutMs)
{
    if (process.waitForFinished(timeoutMs))
        return true;
    // After kill, the wait lets the exit status read as a crash.
    process.kill();
    process.waitForFinished();
    return false;
}

Result run(const QString& name, const QStringList& env, int timeoutMs, const QString& program)
{
    QProcess p;
    p.setProcessEnvironment(withVariables(env));
    p.start(program.isEmpty() ? QCoreApplication::applicationFilePath() : program,
            {QStringLiteral("--child"), name});
    Result r;
    // A child that never starts returns the defaults: not finished, exit code -1.
    if (!p.waitForStarted(timeoutMs))
        return r;
    // The timeout applies separately to starting and to finishing.
    r.finished = endsWithin(p, timeoutMs);
    r.status = p.exitStatus();
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace ChildProcess
