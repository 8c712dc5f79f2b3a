#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the warnings logged while it lives, so that a test can tell what
// was logged and how often. Qt's own offscreen notice is passed on.
class WarningLog {
public:
    WarningLog()
    {
        s_active = this;
        s_previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog()
    {
        qInstallMessageHandler(s_previous);
        s_active = nullptr;
    }
    WarningLog(const WarningLog&) = delete;
    WarningLog& operator=(const WarningLog&) = delete;

    QStringList warnings;

private:
    static void handle(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
    {
        if (type == QtWarningMsg && s_active && !msg.startsWith(QLatin1String("This plugin does not support")))
            s_active->warnings << msg;
        else if (s_previous)
            s_previous(type, ctx, msg);
    }
    static inline WarningLog* s_active = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};
