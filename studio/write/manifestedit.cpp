#include "manifestedit.h"

#include "launcherlog.h"
#include "statuscheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>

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

QString versionRead(const QByteArray &text)
{
    LauncherLog quiet;
    return QString::fromStdString(
        StatusCheck::VersionText(StatusCheck::ParseBody(text.toStdString())));
}

Failure unreadable(const QString &version)
{
    LauncherLog quiet; // the parse's own warning is not the tool's output
    const StatusCheck::version value(version.toStdString());
    if (quiet.warnings() > 0)
        return Failure::refused(Step::VersionNotRead);
    const QString read = QString::fromStdString(value.toString());
    if (read != version)
        return Failure::refused(Step::VersionReadOtherwise, { read });
    return {};
}

Failure withVersion(const QByteArray &text, const QString &version, QByteArray *edited)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (!doc.isObject())
        return error.error != QJsonParseError::NoError ? Failure::refused(
                   Step::NotJson, { error.errorString(), QString::number(error.offset) })
                                                       : Failure::refused(Step::NotAnObject);
    // Players' launchers read a UTF-8 byte order mark and skip it; it stays.
    const qsizetype start = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const Scanner scanner(text);
    const qsizetype root = scanner.skipSpace(start);
    const QList<Member> members = scanner.members(root);
    const QByteArray value = jsonString(version);
    int count = 0;
    const Member *launcher = find(members, QStringLiteral("Launcher"), &count);
    QByteArray result;
    if (count > 1)
        return Failure::refused(Step::LauncherTwice);
    if (!launcher) {
        result = insertFirst(text, root, members, "\"Launcher\": {\"Version\": " + value + '}');
    } else if (text[launcher->valueStart] != '{') {
        return Failure::refused(Step::LauncherNotAnObject);
    } else {
        const QList<Member> inner = scanner.members(launcher->valueStart);
        const Member *old = find(inner, QStringLiteral("Version"), &count);
        if (count > 1)
            return Failure::refused(Step::VersionTwice);
        if (old)
            result = text.left(old->valueStart) + value + text.mid(old->valueEnd);
        else
            result = insertFirst(text, launcher->valueStart, inner, "\"Version\": " + value);
    }
    // What the launcher reads from the result, and every other member, must be
    // exactly as meant.
    const QJsonDocument after = QJsonDocument::fromJson(result);
    if (!after.isObject() || versionRead(result) != version
        || withoutVersion(after.object()) != withoutVersion(doc.object()))
        return Failure::refused(Step::EditNotReadBack);
    *edited = result;
    return {};
}

QByteArray newManifest(const QString &version)
{
    return "{\n    \"Launcher\": {\n        \"Version\": " + jsonString(version) + "\n    }\n}\n";
}

} // namespace ManifestWrite
