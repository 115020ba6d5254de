#include "showntext.h"

namespace ShownText {

QString shown(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + shown(text) + QLatin1Char('"');
}

QString brief(const QString &text)
{
    constexpr qsizetype longest = 40;
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character whole: both halves of a surrogate pair, an escape whole.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString piece = shown(text.mid(i, length));
        if (out.size() + piece.size() > longest)
            return out + QStringLiteral("...");
        out += piece;
        i += length - 1;
    }
    return out;
}

QString briefQuoted(const QString &text)
{
    return QLatin1Char('"') + brief(text) + QLatin1Char('"');
}

QString cut(const QString &text, qsizetype longest)
{
    if (text.size() <= longest)
        return text;
    qsizetype at = longest;
    if (text.at(at - 1).isHighSurrogate())
        --at;
    return text.left(at) + QStringLiteral("...");
}

QString addressList(const QStringList &addresses)
{
    constexpr qsizetype named = 3;
    if (addresses.size() <= named)
        return addresses.join(QStringLiteral(", "));
    return QStringLiteral("%1 and %2 more")
        .arg(addresses.mid(0, named).join(QStringLiteral(", ")))
        .arg(addresses.size() - named);
}

} // namespace ShownText
