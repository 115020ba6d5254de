// The judgements of a manifest's bytes (checkbody.h): what the launcher's
// own steps make of them, and what a strict JSON reader makes of them.
#include "checkbody.h"

#include "launcherlog.h"
#include "showntext.h"
#include "statuscheck.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace ManifestCheck::detail {

using ShownText::briefQuoted;
using ShownText::quoted;
using ShownText::shown;

namespace {

// Above this the body still reads, but every launcher downloads it and writes
// all of it to its log on each check.
constexpr qsizetype largeBody = 1 << 20;

} // namespace

Reading readAsLauncher(const std::string &pagedata)
{
    Reading reading;
    LauncherLog log;
    StatusCheck::LogBody(pagedata);
    reading.obj = StatusCheck::ParseBody(pagedata);
    reading.versionText = StatusCheck::VersionText(reading.obj);
    const int warningsBefore = log.warnings();
    const StatusCheck::version value(reading.versionText);
    reading.wrongFormat = log.warnings() > warningsBefore;
    StatusCheck::LogVersion(value);
    reading.version = QString::fromStdString(value.toString());
    reading.log = log.bytes();
    return reading;
}

namespace {

QString jsonTypeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("missing");
}

const QString noVersion = QStringLiteral("players' launchers read no version: they log "
                                         "\"Wrong version format\", then 0.0.0");

const QString readsNoVersion = QStringLiteral("players' launchers read no version (0.0.0)");

// What a body is when it is not UTF-8 text: compressed data, or text in a
// wider Unicode encoding (by its byte order mark, or by the zero bytes that
// JSON's ASCII first characters leave in it).
struct Form
{
    QString name; // "gzip", "UTF-16"; empty: nothing else found
    QString detail = {}; // "little-endian, with a byte order mark"
    bool compressed = false;
};

Form formOf(const std::string &body)
{
    const auto starts = [&](const char *magic, std::size_t length) {
        return body.size() >= length && body.compare(0, length, magic, length) == 0;
    };
    const auto at = [&](std::size_t i) { return i < body.size() ? uchar(body[i]) : 0x100; };
    const bool even = body.size() % 2 == 0;
    const bool fours = body.size() % 4 == 0;
    if (starts("\x1f\x8b", 2))
        return { QStringLiteral("gzip"), {}, true };
    if (starts("\x28\xb5\x2f\xfd", 4))
        return { QStringLiteral("zstd"), {}, true };
    if (starts("\x00\x00\xfe\xff", 4))
        return { QStringLiteral("UTF-32"), QStringLiteral("big-endian, with a byte order mark") };
    if (starts("\xff\xfe\x00\x00", 4))
        return { QStringLiteral("UTF-32"),
            QStringLiteral("little-endian, with a byte order mark") };
    if (starts("\xfe\xff", 2))
        return { QStringLiteral("UTF-16"), QStringLiteral("big-endian, with a byte order mark") };
    if (starts("\xff\xfe", 2))
        return { QStringLiteral("UTF-16"),
            QStringLiteral("little-endian, with a byte order mark (Windows Notepad's "
                           "\"Unicode\")") };
    if (fours && at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) != 0)
        return { QStringLiteral("UTF-32"), QStringLiteral("big-endian") };
    if (fours && at(0) != 0 && at(1) == 0 && at(2) == 0 && at(3) == 0)
        return { QStringLiteral("UTF-32"), QStringLiteral("little-endian") };
    if (even && at(0) == 0 && at(1) != 0 && at(2) == 0 && at(3) != 0)
        return { QStringLiteral("UTF-16"), QStringLiteral("big-endian") };
    if (even && at(0) != 0 && at(1) == 0 && at(2) != 0 && at(3) == 0)
        return { QStringLiteral("UTF-16"), QStringLiteral("little-endian") };
    return {};
}

// Where `offset` (from 0) lies in `text`, in words.
QString placeOf(qsizetype offset, const std::string &text)
{
    if (text.empty())
        return QStringLiteral("in an empty body");
    if (offset >= qsizetype(text.size()))
        return text.size() == 1 ? QStringLiteral("at its end, after 1 byte")
                                : QStringLiteral("at its end, after %1 bytes").arg(text.size());
    if (offset == 0)
        return QStringLiteral("at the first byte");
    const qsizetype lineStart = qsizetype(text.rfind('\n', std::size_t(offset - 1)) + 1);
    const qsizetype line = std::count(text.begin(), text.begin() + offset, '\n') + 1;
    return QStringLiteral("at byte %1, counted from 0 (line %2, column %3)")
        .arg(offset)
        .arg(line)
        .arg(offset - lineStart + 1);
}

// The text before and at `offset` on its line, for a finding to quote
// between backquotes (JSON is full of double quotes), cut at character
// boundaries.
QString around(qsizetype offset, const std::string &text)
{
    const auto continuation = [&](qsizetype i) {
        return i > 0 && i < qsizetype(text.size()) && (uchar(text[std::size_t(i)]) & 0xc0) == 0x80;
    };
    const qsizetype lineStart
        = offset > 0 ? qsizetype(text.rfind('\n', std::size_t(offset - 1)) + 1) : 0;
    qsizetype from = std::max(lineStart, offset - 12);
    qsizetype to = std::min<qsizetype>(qsizetype(text.size()), offset + 1);
    while (continuation(from))
        ++from;
    while (continuation(to))
        ++to;
    return QLatin1Char('`') + shown(QString::fromUtf8(text.data() + from, to - from))
        + QLatin1Char('`');
}

// The first place where a strict parser (nlohmann's, RFC 8259) stops.
struct StrictFault
{
    bool found = false;
    qsizetype offset = 0; // of the byte it stopped at, from 0
    QString what;
};

// Takes nothing but the first error: the parser is run for that alone.
class StrictReader : public nlohmann::json_sax<nlohmann::json>
{
public:
    StrictFault fault;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t &) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string &,
        const nlohmann::detail::exception &error) override
    {
        // `position` counts the bytes read, the one it stopped at included;
        // the message is "[json.exception...] parse error at ...: syntax
        // error while parsing ... - WHAT; last read: '...'".
        fault.found = true;
        fault.offset = position > 0 ? qsizetype(position) - 1 : 0;
        const QString message = QString::fromUtf8(error.what());
        const qsizetype dash = message.indexOf(QLatin1String(" - "));
        fault.what = dash < 0 ? message : message.mid(dash + 3);
        const qsizetype lastRead = fault.what.indexOf(QLatin1String("; last read:"));
        if (lastRead >= 0)
            fault.what.truncate(lastRead);
        return false;
    }
};

StrictFault strictFault(const std::string &text)
{
    StrictReader reader;
    nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true);
    return reader.fault;
}

// Why Qt's parser, the launcher's, refused `text`, and where: its offset is
// where its reader stood, at the fault or past it, so the place is the strict
// parser's where that one stops no later.
QString notJson(const QJsonParseError &error, const std::string &text, bool explained)
{
    const StrictFault strict = strictFault(text);
    qsizetype offset = std::max<qsizetype>(0, error.offset - 1);
    QString place;
    if (strict.found && strict.offset <= error.offset)
        offset = strict.offset;
    else
        place = QStringLiteral("near ");
    place += placeOf(offset, text);
    const bool atEnd = offset >= qsizetype(text.size()) && !text.empty();
    return QStringLiteral("not JSON (%1 %2%3)")
        .arg(error.errorString(), place,
            atEnd && !explained ? QStringLiteral(": a file cut short?") : QString());
}

} // namespace

Findings judgeBody(const std::string &pagedata, const Reading &reading)
{
    Findings findings;
    const std::size_t zero = pagedata.find('\0');
    // The launcher logs and parses the body as a zero-terminated string.
    const std::string seen = zero == std::string::npos ? pagedata : pagedata.substr(0, zero);
    const Form form = formOf(pagedata);

    if (pagedata.empty())
        findings.append({ Level::Critical, QStringLiteral("body"),
            QStringLiteral("empty: publish the manifest itself, a JSON object with "
                           "Launcher.Version"),
            QStringLiteral("manifest empty") });
    else if (form.compressed)
        findings.append({ Level::Critical, QStringLiteral("body"),
            QStringLiteral("%1 bytes of %2-compressed data: players' launchers do not "
                           "decompress it, and read no manifest in it; publish the manifest "
                           "uncompressed")
                .arg(pagedata.size())
                .arg(form.name),
            QStringLiteral("manifest %1-compressed").arg(form.name) });
    else if (!form.name.isEmpty())
        findings.append({ Level::Critical, QStringLiteral("encoding"),
            QStringLiteral("%1 bytes of %2, %3: players' launchers read the manifest as UTF-8%4, "
                           "so they read no manifest; save it as UTF-8")
                .arg(pagedata.size())
                .arg(form.name, form.detail,
                    zero == std::string::npos
                        ? QString()
                        : QStringLiteral(" and stop at its first zero byte, at offset %1")
                              .arg(zero)),
            QStringLiteral("manifest saved as %1, not UTF-8").arg(form.name) });
    else if (zero != std::string::npos)
        findings.append({ Level::Warning, QStringLiteral("body"),
            QStringLiteral("%1 bytes, with a zero byte at offset %2: the launcher logs and reads "
                           "only the %2 bytes before it; remove it")
                .arg(pagedata.size())
                .arg(zero),
            QStringLiteral("zero byte at offset %1 of the manifest").arg(zero) });
    else if (qsizetype(pagedata.size()) > largeBody)
        findings.append({ Level::Warning, QStringLiteral("body"),
            QStringLiteral("%1 bytes: every launcher downloads all of it and writes it to its "
                           "log on each check; keep the manifest small")
                .arg(pagedata.size()),
            QStringLiteral("manifest of %1 bytes, too large").arg(pagedata.size()) });
    else
        findings.append(
            { Level::Ok, QStringLiteral("body"), QStringLiteral("%1 bytes").arg(pagedata.size()) });

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(seen), &error);
    if (!doc.isObject()) {
        QString why;
        if (error.error != QJsonParseError::NoError)
            why = notJson(error, seen, !form.name.isEmpty());
        else
            why = QStringLiteral("JSON, but %1, not an object")
                      .arg(doc.isArray() ? QStringLiteral("an array") : QStringLiteral("no"));
        findings.append(
            { Level::Critical, QStringLiteral("JSON"), why + QStringLiteral(": ") + noVersion,
                QStringLiteral("manifest ") + (doc.isArray() ? QStringLiteral("is ") : QString())
                    + why });
        return findings;
    }
    // Qt reads some documents that RFC 8259 forbids (numbers such as 1. and
    // .5, raw control characters in strings, escapes such as \a); other
    // readers of the manifest do not.
    const StrictFault strict = strictFault(seen);
    if (strict.found)
        findings.append({ Level::Warning, QStringLiteral("JSON"),
            QStringLiteral("an object, but not strict JSON %1, near %2: %3; players' launchers "
                           "read it, stricter readers (browsers' JSON.parse, validators, the "
                           "studio's other tools) reject it; write RFC 8259 JSON there: digits "
                           "on both sides of a decimal point (1.0, 0.5, 2.0e3), control "
                           "characters in strings escaped (\\t, \\n, \\u0007), and no escapes "
                           "but \\\" \\\\ \\/ \\b \\f \\n \\r \\t \\uXXXX")
                .arg(placeOf(strict.offset, seen), around(strict.offset, seen), shown(strict.what)),
            QStringLiteral("manifest not strict JSON %1: %2")
                .arg(placeOf(strict.offset, seen), shown(strict.what)) });
    else
        findings.append({ Level::Ok, QStringLiteral("JSON"), QStringLiteral("an object") });

    const QJsonValue launcher = reading.obj.value(QStringLiteral("Launcher"));
    const QJsonValue text = launcher.toObject().value(QStringLiteral("Version"));
    QString problem;
    if (!launcher.isObject())
        problem = QStringLiteral("Launcher is %1, not an object").arg(jsonTypeName(launcher));
    else if (!text.isString())
        problem = QStringLiteral("Version is %1, not a string").arg(jsonTypeName(text));
    if (!problem.isEmpty()) {
        findings.append({ Level::Critical, QStringLiteral("Launcher.Version"),
            problem + QStringLiteral(": ") + noVersion,
            problem + QStringLiteral(", so players read 0.0.0") });
        return findings;
    }
    const QString versionText = QString::fromStdString(reading.versionText);
    findings.append({ Level::Ok, QStringLiteral("Launcher.Version"),
        QStringLiteral("a string, ") + quoted(versionText) });

    if (reading.wrongFormat) {
        findings.append({ Level::Critical, QStringLiteral("version"),
            quoted(versionText) + QStringLiteral(" is not major.minor.patch: ") + noVersion
                + QStringLiteral("; write three numbers, such as 1.4.2"),
            QStringLiteral("version ") + briefQuoted(versionText)
                + QStringLiteral(" is not major.minor.patch, so players read 0.0.0") });
    } else if (reading.version != versionText) {
        findings.append({ Level::Warning, QStringLiteral("version"),
            QStringLiteral("players read %1, not %2: the launcher reads each number's digits "
                           "only; write %1 if that is what you mean")
                .arg(reading.version, quoted(versionText)),
            QStringLiteral("players read version %1, not %2")
                .arg(reading.version, briefQuoted(versionText)) });
    } else {
        findings.append({ Level::Ok, QStringLiteral("version"),
            QStringLiteral("players read ") + reading.version });
    }
    return findings;
}

QString playersRead(const Reading &reading)
{
    // Whatever keeps a launcher from reading a version (no JSON object, no
    // string, no major.minor.patch) makes it log the wrong format.
    return reading.wrongFormat ? readsNoVersion
                               : QStringLiteral("players read version ") + reading.version;
}

} // namespace ManifestCheck::detail
