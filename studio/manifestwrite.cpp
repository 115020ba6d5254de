#include "manifestwrite.h"

#include "launcherlog.h"
#include "mainwindow.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>
#include <QSaveFile>

namespace ManifestWrite {

namespace {

// A member of a JSON object in the text: its key and where its value lies.
struct Member
{
    QString key;
    qsizetype keyStart;
    qsizetype valueStart;
    qsizetype valueEnd;
};

// Finds members and values in a text that QJsonDocument has already accepted,
// so it need not diagnose anything.
class Scanner
{
public:
    explicit Scanner(const QByteArray &text)
        : text(text)
    { }

    qsizetype skipSpace(qsizetype at) const
    {
        while (at < text.size()
            && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
        return at;
    }

    // The end of the value that starts at `at`.
    qsizetype valueEnd(qsizetype at) const
    {
        if (text[at] == '"')
            return stringEnd(at);
        if (text[at] == '{' || text[at] == '[') {
            int depth = 0;
            while (at < text.size()) {
                const char c = text[at];
                if (c == '"') {
                    at = stringEnd(at);
                    continue;
                }
                if (c == '{' || c == '[')
                    ++depth;
                else if ((c == '}' || c == ']') && --depth == 0)
                    return at + 1;
                ++at;
            }
            return at;
        }
        while (at < text.size() && !QByteArrayView(",}] \t\r\n").contains(text[at]))
            ++at;
        return at;
    }

    // The members of the object whose opening brace is at `at`.
    QList<Member> members(qsizetype at) const
    {
        QList<Member> list;
        at = skipSpace(at + 1);
        while (at < text.size() && text[at] == '"') {
            const qsizetype keyEnd = stringEnd(at);
            const QString key = QJsonDocument::fromJson('[' + text.mid(at, keyEnd - at) + ']')
                                    .array()
                                    .at(0)
                                    .toString();
            const qsizetype valueStart = skipSpace(skipSpace(keyEnd) + 1); // past the colon
            const qsizetype end = valueEnd(valueStart);
            list.append({ key, at, valueStart, end });
            at = skipSpace(end);
            if (at < text.size() && text[at] == ',')
                at = skipSpace(at + 1);
        }
        return list;
    }

private:
    qsizetype stringEnd(qsizetype at) const
    {
        for (++at; at < text.size(); ++at) {
            if (text[at] == '\\')
                ++at;
            else if (text[at] == '"')
                return at + 1;
        }
        return at;
    }

    const QByteArray &text;
};

QByteArray jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

const Member *find(const QList<Member> &members, const QString &key, int *count)
{
    const Member *found = nullptr;
    *count = 0;
    for (const Member &member : members)
        if (member.key == key) {
            found = &member;
            ++*count;
        }
    return found;
}

// `member` put first into the object whose opening brace is at `brace`, with
// the spacing that the object's first member has.
QByteArray insertFirst(
    const QByteArray &text, qsizetype brace, const QList<Member> &members, const QByteArray &member)
{
    if (members.isEmpty())
        return text.left(brace + 1) + member + text.mid(Scanner(text).skipSpace(brace + 1));
    const QByteArray space = text.mid(brace + 1, members.first().keyStart - brace - 1);
    return text.left(brace + 1) + space + member + ',' + text.mid(brace + 1);
}

QString readBack(const QByteArray &text)
{
    LauncherLog quiet;
    return QString::fromStdString(
        MainWindow::VersionText(MainWindow::ParseBody(text.toStdString())));
}

QJsonObject withoutVersion(QJsonObject obj)
{
    QJsonObject launcher = obj.value(QStringLiteral("Launcher")).toObject();
    launcher.remove(QStringLiteral("Version"));
    if (launcher.isEmpty())
        obj.remove(QStringLiteral("Launcher"));
    else
        obj.insert(QStringLiteral("Launcher"), launcher);
    return obj;
}

} // namespace

QString unreadable(const QString &version)
{
    LauncherLog quiet; // the parse's own warning is not the tool's output
    const MainWindow::version value(version.toStdString());
    if (quiet.warnings() > 0)
        return QStringLiteral("\"%1\" is not a version that the launcher reads: it would log "
                              "\"Wrong version format\" and read 0.0.0; give major.minor.patch, "
                              "such as 1.4.2")
            .arg(version);
    const QString read = QString::fromStdString(value.toString());
    if (read != version)
        return QStringLiteral("the launcher would read \"%1\" as %2: write %2").arg(version, read);
    return {};
}

QByteArray withVersion(const QByteArray &text, const QString &version, QString *why)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (!doc.isObject()) {
        *why = error.error != QJsonParseError::NoError
            ? QStringLiteral("it is not JSON (%1 at byte %2)")
                  .arg(error.errorString())
                  .arg(error.offset)
            : QStringLiteral("it is JSON, but not an object");
        return {};
    }
    const Scanner scanner(text);
    const qsizetype root = scanner.skipSpace(0);
    const QList<Member> members = scanner.members(root);
    const QByteArray value = jsonString(version);
    int count = 0;
    const Member *launcher = find(members, QStringLiteral("Launcher"), &count);
    QByteArray result;
    if (count > 1) {
        *why = QStringLiteral("it has Launcher more than once, and readers differ on which counts");
        return {};
    }
    if (!launcher) {
        result = insertFirst(text, root, members, "\"Launcher\": {\"Version\": " + value + '}');
    } else if (text[launcher->valueStart] != '{') {
        *why = QStringLiteral("its Launcher is not an object; make it one");
        return {};
    } else {
        const QList<Member> inner = scanner.members(launcher->valueStart);
        const Member *old = find(inner, QStringLiteral("Version"), &count);
        if (count > 1) {
            *why = QStringLiteral(
                "its Launcher has Version more than once, and readers differ on which counts");
            return {};
        }
        if (old)
            result = text.left(old->valueStart) + value + text.mid(old->valueEnd);
        else
            result = insertFirst(text, launcher->valueStart, inner, "\"Version\": " + value);
    }
    // What the launcher reads from the result, and every other member, must be
    // exactly as meant.
    const QJsonDocument after = QJsonDocument::fromJson(result);
    if (!after.isObject() || readBack(result) != version
        || withoutVersion(after.object()) != withoutVersion(doc.object())) {
        *why = QStringLiteral("the edited text would not read back as written (a fault of this "
                              "tool); edit it by hand");
        return {};
    }
    return result;
}

Result write(const QString &version, const QString &path)
{
    const QString cannot = unreadable(version);
    if (!cannot.isEmpty())
        return { Outcome::Refused, QStringLiteral("%1 left unchanged: %2").arg(path, cannot) };

    QByteArray text;
    QString was;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return { Outcome::Failed,
                QStringLiteral("cannot read %1: %2").arg(path, file.errorString()) };
        const QByteArray old = file.readAll();
        file.close();
        QString why;
        text = withVersion(old, version, &why);
        if (text.isEmpty())
            return { Outcome::Refused, QStringLiteral("%1 left unchanged: %2").arg(path, why) };
        was = readBack(old);
    } else {
        text = "{\n    \"Launcher\": {\n        \"Version\": " + jsonString(version)
            + "\n    }\n}\n";
    }

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        return { Outcome::Failed,
            QStringLiteral("cannot write %1, left unchanged: %2").arg(path, out.errorString()) };
    return { Outcome::Written,
        was.isNull()
            ? QStringLiteral("%1: created, Launcher.Version \"%2\"").arg(path, version)
            : QStringLiteral("%1: Launcher.Version \"%2\", was \"%3\"").arg(path, version, was) };
}

} // namespace ManifestWrite
