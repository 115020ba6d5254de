// Records what the launcher writes to the Qt message log while it lives.
//
// Qt Test installs its own handler; this one replaces it for the capture's
// lifetime and restores it afterwards. Messages from other sources (Qt's
// platform plugins, for instance) are passed on to the previous handler.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture
{
public:
    struct Entry
    {
        QtMsgType type;
        QString text;
        QString file;
        int line;
        QString function;
    };

    LogCapture()
        : previous(qInstallMessageHandler(&LogCapture::handle))
    {
        current() = this;
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // The launcher's messages as "warning: text" / "info: text", in order.
    QStringList lines() const
    {
        QStringList result;
        for (const Entry &e : entries)
            result << QString::fromLatin1(typeName(e.type)) + QStringLiteral(": ") + e.text;
        return result;
    }

    void clear() { entries.clear(); }

    QList<Entry> entries;

private:
    static const char *typeName(QtMsgType type)
    {
        switch (type) {
        case QtDebugMsg:
            return "debug";
        case QtInfoMsg:
            return "info";
        case QtWarningMsg:
            return "warning";
        case QtCriticalMsg:
            return "critical";
        case QtFatalMsg:
            return "fatal";
        }
        return "?";
    }

    static LogCapture *&current()
    {
        static LogCapture *instance = nullptr;
        return instance;
    }

    static bool fromLauncher(const QMessageLogContext &context)
    {
        return context.file
            && QString::fromUtf8(context.file).endsWith(QLatin1String("mainwindow.cpp"));
    }

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        LogCapture *self = current();
        if (self && fromLauncher(context)) {
            self->entries.append({ type, text, QString::fromUtf8(context.file), context.line,
                QString::fromUtf8(context.function) });
        } else if (self && self->previous) {
            self->previous(type, context, text);
        }
    }

    QtMessageHandler previous;
};
