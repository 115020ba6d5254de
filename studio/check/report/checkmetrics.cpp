// The metrics of a check (checkmetrics.h), from its result alone.
#include "checkmetrics.h"

#include "showntext.h"

#include <QList>

namespace ManifestCheck {

namespace {

struct Sample
{
    QString labels; // `name="value"` pairs, comma-separated
    QString value;
};

struct Family
{
    const char *name;
    const char *help;
    QList<Sample> samples;
};

QString number(double value)
{
    return QString::number(value, 'g', 15);
}

QString number(qint64 value)
{
    return QString::number(value);
}

QString label(const char *name, const QString &value)
{
    return QLatin1String(name) + QStringLiteral("=\"") + metricsLabelValue(value)
        + QLatin1Char('"');
}

QList<Family> families(const Result &result)
{
    const QString url = label("url", result.subject);
    const Measures &measures = result.measures;
    QList<Family> all {
        { "orlenna_manifest_state",
            "State of the check, as its exit status: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.",
            { { url, number(qint64(result.level())) } } },
        { "orlenna_manifest_address_ok",
            "1 where the address has no fault and serves the newest version of the host's "
            "addresses, or the one --expect gives; else 0.",
            {} },
        { "orlenna_manifest_version_info",
            "The version that players' launchers read at the address (0.0.0 for none); "
            "always 1.",
            {} },
        { "orlenna_manifest_expected_served",
            "Whether the address serves the version that --expect gives: 1 yes, 0 no.", {} },
        { "orlenna_manifest_certificate_expiry_timestamp_seconds",
            "When the first certificate in the chain that the address sends expires, as Unix "
            "time.",
            {} },
        { "orlenna_manifest_transfer_seconds",
            "Duration of the launcher's transfer from the address, in seconds.", {} },
        { "orlenna_manifest_check_duration_seconds",
            "Duration of the whole check, every request of it, in seconds.", {} },
        { "orlenna_manifest_cache_lifetime_seconds",
            "How long caches may keep serving the manifest after a write, in seconds.", {} },
        { "orlenna_manifest_last_check_timestamp_seconds", "When the check ended, as Unix time.",
            {} },
    };
    const auto add = [&all](const char *name, const QString &labels, const QString &value) {
        for (Family &family : all)
            if (qstrcmp(family.name, name) == 0)
                family.samples.append({ labels, value });
    };
    for (const AddressCheck &address : result.addresses) {
        const QString at = url + QLatin1Char(',') + label("address", address.address);
        add("orlenna_manifest_address_ok", at, number(qint64(addressOk(result, address))));
        add("orlenna_manifest_version_info",
            at + QLatin1Char(',')
                + label("version", ShownText::cut(address.versionRead(), metricsVersionLongest)),
            QStringLiteral("1"));
        if (!result.options.expect.isEmpty())
            add("orlenna_manifest_expected_served", at,
                number(qint64(address.serves(result.options.expect))));
        if (address.measures.expiresAt)
            add("orlenna_manifest_certificate_expiry_timestamp_seconds", at,
                number(*address.measures.expiresAt));
        if (address.measures.transferSeconds)
            add("orlenna_manifest_transfer_seconds", at, number(*address.measures.transferSeconds));
    }
    if (measures.checkSeconds)
        add("orlenna_manifest_check_duration_seconds", url, number(*measures.checkSeconds));
    if (measures.cacheSeconds)
        add("orlenna_manifest_cache_lifetime_seconds", url, number(*measures.cacheSeconds));
    if (result.ended.isValid())
        add("orlenna_manifest_last_check_timestamp_seconds", url,
            number(double(result.ended.toMSecsSinceEpoch()) / 1000.0));
    return all;
}

} // namespace

QString metricsLabelValue(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('"'))
            out += QLatin1String("\\\"");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else
            out += ShownText::shown(QString(c)).replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    }
    return out;
}

QByteArray metrics(const Result &result)
{
    QString out;
    for (const Family &family : families(result)) {
        if (family.samples.isEmpty())
            continue;
        const QLatin1String name(family.name);
        out += QStringLiteral("# HELP %1 %2\n# TYPE %1 gauge\n")
                   .arg(name, QLatin1String(family.help));
        for (const Sample &sample : family.samples)
            out += QStringLiteral("%1{%2} %3\n").arg(name, sample.labels, sample.value);
    }
    return out.toUtf8();
}

} // namespace ManifestCheck
