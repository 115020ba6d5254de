#include "statuscheck.h"

#include <QByteArray>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMessageLogger>
#include <QString>

#include <cstdio>
#include <limits>
#include <vector>

namespace {

// Splits at full stops: an empty text has no pieces, and a full stop at the
// very end closes the last piece without opening another.
std::vector<std::string> splitAtFullStops(const std::string &text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t stop = text.find('.', start);
        if (stop == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return pieces;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a decimal integer the way strtol does (leading white space, one
// optional sign, digits up to the first non-digit), but exactly and without
// locale: false when there is no digit or the value leaves the 32-bit range.
bool toInt32(const std::string &piece, std::int32_t &value)
{
    std::size_t i = 0;
    while (i < piece.size() && isSpace(piece[i]))
        ++i;
    const bool negative = i < piece.size() && piece[i] == '-';
    if (i < piece.size() && (piece[i] == '-' || piece[i] == '+'))
        ++i;

    // The magnitude of INT32_MIN is one more than INT32_MAX.
    const std::int64_t limit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + negative;
    std::int64_t magnitude = 0;
    const std::size_t firstDigit = i;
    for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (piece[i] - '0');
        if (magnitude > limit)
            return false;
    }
    if (i == firstDigit)
        return false;
    value = std::int32_t(negative ? -magnitude : magnitude);
    return true;
}

// Whether `c` may have to be shown rather than written: a C0 control but TAB
// and LF (whether a CR is depends on what follows it), DEL, or a C1 control.
// Written without short-circuits, so that the loop below can be vectorised.
char16_t mayBeShown(char16_t c)
{
    return char16_t((c < 0x20) & (c != u'\t') & (c != u'\n'))
        | char16_t(char16_t(c - 0x7f) <= 0x20);
}

// The index of the first character from `from` on that may have to be shown,
// or the text's size. Blocks that hold none are passed over whole, so a large
// body without control characters is scanned at memory speed.
qsizetype nextMayBeShown(QStringView text, qsizetype from)
{
    constexpr qsizetype block = 64;
    const char16_t *chars = text.utf16();
    qsizetype i = from;
    for (; i + block <= text.size(); i += block) {
        char16_t any = 0;
        for (qsizetype j = 0; j < block; ++j)
            any |= mayBeShown(chars[i + j]);
        if (any)
            break;
    }
    while (i < text.size() && !mayBeShown(chars[i]))
        ++i;
    return i;
}

// Text from the network reaches the player's terminal, which acts on the
// control characters it is sent (setting its title, writing the clipboard,
// clearing the screen). Those are written visibly instead, in the caret
// notation of `cat -v`: C0 controls as ^@ to ^_, DEL as ^?, the C1 controls
// U+0080 to U+009F as M-^@ to M-^_. TAB and LF stay, and so does a CR right
// before an LF, so CR LF line ends read as they are.
QString shownAsText(const QString &text)
{
    QString shown;
    qsizetype shownUpTo = 0;
    for (qsizetype i = nextMayBeShown(text, 0); i < text.size(); i = nextMayBeShown(text, i + 1)) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue;
        if (shown.isNull()) // grown once, not at every control character
            shown.reserve(text.size() + 16);
        shown += QStringView(text).mid(shownUpTo, i - shownUpTo);
        if (c >= 0x80)
            shown += QLatin1String("M-");
        shown += u'^';
        shown += QChar(char16_t((c & 0x7f) ^ 0x40));
        shownUpTo = i + 1;
    }
    if (shownUpTo == 0)
        return text;
    shown += QStringView(text).mid(shownUpTo);
    return shown;
}

// Where each line of the check says it was written: not here, but at the
// place in the window's source (src/mainwindow.cpp) where the check wrote it
// until it became a library of its own, in whichever program writes it (the
// launcher, orlenna-manifest, the benchmarks). A log read through a
// QT_MESSAGE_PATTERN with %{file}, %{line} or %{function} reads as it always
// has, and the same from each of them. The context is given here rather than
// taken from the compiler, so it holds in every build type and toolchain.
struct SiteInTheWindowSource
{
    int line;
    const char *function;
};

constexpr SiteInTheWindowSource wrongFormatInWindow { 143,
    "MainWindow::version::version(std::string)" };
constexpr SiteInTheWindowSource failureInWindow { 216,
    "static void MainWindow::LogFailure(CURLcode)" };
constexpr SiteInTheWindowSource bodyInWindow { 221,
    "static void MainWindow::LogBody(const std::string&)" };
constexpr SiteInTheWindowSource versionInWindow { 239,
    "static void MainWindow::LogVersion(const version&)" };

constexpr char windowSource[] = "src/mainwindow.cpp";

QMessageLogger loggerAt(const SiteInTheWindowSource &site)
{
    return QMessageLogger(windowSource, site.line, site.function);
}

} // namespace

StatusCheck::version::version(std::int32_t major, std::int32_t minor, std::int32_t patch)
    : major(major)
    , minor(minor)
    , patch(patch)
{ }

StatusCheck::version::version(std::string text)
    : version(0, 0, 0)
{
    const std::vector<std::string> strings = splitAtFullStops(text);
    std::int32_t fields[3];
    const bool converted = strings.size() == 3 && toInt32(strings[0], fields[0])
        && toInt32(strings[1], fields[1]) && toInt32(strings[2], fields[2]);
    if (!converted) {
        loggerAt(wrongFormatInWindow).warning().noquote()
            << "Wrong version format: " << shownAsText(QString::fromStdString(text));
        return;
    }
    major = fields[0];
    minor = fields[1];
    patch = fields[2];
}

std::string StatusCheck::version::toString() const
{
    char buff[256];
    std::snprintf(buff, sizeof buff, "%d.%d.%d", int(major), int(minor), int(patch));
    return buff;
}

void StatusCheck::LogFailure(CURLcode res)
{
    loggerAt(failureInWindow).warning() << "curl_easy_perform() failed: \n"
                                        << curl_easy_strerror(res);
}

void StatusCheck::LogBody(const std::string &pagedata)
{
    // The text goes to the message handler as it is, the way qInfo() sends
    // it: streamed through QDebug, it would first be copied whole into
    // QDebug's buffer, a second UTF-16 copy of the body.
    const QMessageLogContext context(
        windowSource, bodyInWindow.line, bodyInWindow.function, "default");
    qt_message_output(QtInfoMsg, context, shownAsText(QString::fromUtf8(pagedata.c_str())));
}

QJsonObject StatusCheck::ParseBody(const std::string &pagedata)
{
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray(pagedata.c_str(), -1), nullptr);
    return doc.object();
}

std::string StatusCheck::VersionText(const QJsonObject &obj)
{
    const QJsonValue launcherVersion
        = obj.value(QStringLiteral("Launcher")).toObject().value(QStringLiteral("Version"));
    return launcherVersion.toString().toStdString();
}

void StatusCheck::LogVersion(const version &value)
{
    loggerAt(versionInWindow).info()
        << "This is the launcher version: " << value.toString().c_str();
}
