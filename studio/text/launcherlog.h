// What the launcher writes to its standard error, captured.
//
// While a LauncherLog lives, every Qt message is formatted with
// qFormatLogMessage and kept as Qt's default handler writes it to standard
// error: the formatted text in the local 8-bit encoding, up to a zero byte
// (the handler writes it as a C string), and a line feed. The message pattern
// (QT_MESSAGE_PATTERN included) is the one the launcher's process would use.
#pragma once

#include <QByteArray>
#include <QtGlobal>

class LauncherLog
{
public:
    LauncherLog()
        : previous(qInstallMessageHandler(&LauncherLog::handle))
        , outer(current)
    {
        current = this;
    }
    ~LauncherLog()
    {
        current = outer;
        qInstallMessageHandler(previous);
    }
    LauncherLog(const LauncherLog &) = delete;
    LauncherLog &operator=(const LauncherLog &) = delete;

    QByteArray bytes() const { return written; }
    int warnings() const { return warningCount; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
        current->written += QByteArray(text.constData()) + '\n';
        if (type == QtWarningMsg)
            ++current->warningCount;
    }

    static inline LauncherLog *current = nullptr;
    QtMessageHandler previous;
    LauncherLog *outer;
    QByteArray written;
    int warningCount = 0;
};
