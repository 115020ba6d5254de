#include "report.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace Bench {

QString number(double value)
{
    const double size = std::abs(value);
    if (size >= 100)
        return QString::number(value, 'f', 0);
    if (size >= 10)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'f', 2);
}

QString valueText(double value, Unit unit)
{
    return unit == Unit::Ms ? number(value) + QStringLiteral(" ms")
                            : number(value / 1024) + QStringLiteral(" MiB");
}

QString withRange(const Samples &values, Unit unit)
{
    const double scale = unit == Unit::Ms ? 1 : 1.0 / 1024;
    const Summary s = summarise(scaled(values, scale));
    return QStringLiteral("%1 %2 (%3–%4)")
        .arg(number(s.median), unit == Unit::Ms ? QStringLiteral("ms") : QStringLiteral("MiB"),
            number(s.min), number(s.max));
}

QString ms(const Samples &values)
{
    return withRange(values, Unit::Ms);
}

QString mib(const Samples &kib)
{
    return withRange(kib, Unit::KiB);
}

QString sizeName(qsizetype bytes)
{
    return bytes >= 1 << 20 ? QStringLiteral("%1 MiB").arg(bytes >> 20)
                            : QStringLiteral("%1 KiB").arg(bytes >> 10);
}

// --- Table ---------------------------------------------------------------------

Table::Table(QStringList header)
    : rows { std::move(header) }
{ }

void Table::add(QStringList row)
{
    rows.push_back(std::move(row));
}

namespace {

QString line(const QStringList &cells, const std::vector<int> &widths)
{
    QString out = QStringLiteral("|");
    for (int i = 0; i < cells.size(); ++i)
        out += QLatin1Char(' ') + cells[i].leftJustified(widths[i]) + QStringLiteral(" |");
    return out + QLatin1Char('\n');
}

} // namespace

QString Table::render() const
{
    std::vector<int> widths(rows.front().size(), 3);
    for (const QStringList &row : rows)
        for (int i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], int(row[i].size()));
    QString out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        out += line(rows[r], widths);
        if (r == 0) {
            QStringList rule;
            for (int w : widths)
                rule << QString(w, QLatin1Char('-'));
            out += line(rule, widths);
        }
    }
    return out;
}

QJsonArray Table::toJson() const
{
    QJsonArray out;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        QJsonObject row;
        for (int i = 0; i < rows[r].size() && i < rows.front().size(); ++i)
            row.insert(
                rows.front()[i].isEmpty() ? QStringLiteral("note") : rows.front()[i], rows[r][i]);
        out.append(row);
    }
    return out;
}

// --- rows ----------------------------------------------------------------------

Target Target::floorPlus(double floor, QList<Part> parts)
{
    double bound = floor;
    for (const Part &part : parts)
        bound += part.value;
    return { Kind::Value, bound, std::move(parts) };
}

Row comparison(const QString &measure, const Samples &launcher, const Samples &floor, Unit unit,
    const Target &target)
{
    Row row;
    row.measure = measure;
    row.launcher = withRange(launcher, unit);
    row.floor = withRange(floor, unit);
    row.ratio = median(launcher) / median(floor);
    row.value = median(launcher);
    row.unit = unit;
    row.launcherSummary = summarise(launcher);
    row.floorSummary = summarise(floor);
    row.target = target;
    return row;
}

namespace {

QString signedNumber(double value)
{
    return (value > 0 ? QStringLiteral("+") : QString()) + number(value);
}

QString targetText(const Row &row)
{
    switch (row.target.kind) {
    case Target::Kind::None:
        return QStringLiteral("—");
    case Target::Kind::Ratio:
        return QStringLiteral("≤ %1%2").arg(
            QString::number(row.target.bound, 'f', 2), row.ratioUnit);
    case Target::Kind::Value: {
        QStringList parts { QStringLiteral("floor") };
        for (const Part &part : row.target.parts)
            parts << QStringLiteral("%1 %2").arg(part.name, valueText(part.value, row.unit));
        return QStringLiteral("≤ %1 (%2)")
            .arg(valueText(row.target.bound, row.unit), parts.join(QStringLiteral(" + ")));
    }
    }
    return {};
}

// How far the figure is from its target (negative: within it).
double gap(const Row &row)
{
    switch (row.target.kind) {
    case Target::Kind::Ratio:
        return row.ratio - row.target.bound;
    case Target::Kind::Value:
        return row.value - row.target.bound;
    case Target::Kind::None:
        break;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

QString gapText(const Row &row)
{
    if (row.target.kind == Target::Kind::None)
        return QString();
    const double g = gap(row);
    const QString amount = row.target.kind == Target::Kind::Ratio
        ? signedNumber(g) + row.ratioUnit
        : (row.unit == Unit::Ms ? signedNumber(g) + QStringLiteral(" ms")
                                : signedNumber(g / 1024) + QStringLiteral(" MiB"));
    return amount + (g <= 0 ? QStringLiteral(", met") : QStringLiteral(", **missed**"));
}

QJsonValue finiteOrNull(double value)
{
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue();
}

QJsonValue summaryJson(const std::optional<Summary> &s)
{
    if (!s)
        return QJsonValue();
    return QJsonObject { { "median", s->median }, { "min", s->min }, { "max", s->max } };
}

} // namespace

// --- Section -------------------------------------------------------------------

Section::Section(QString name)
    : sectionName(std::move(name))
{ }

void Section::add(Row row)
{
    rows.append(std::move(row));
}

Table &Section::table(const QString &title, const QStringList &header)
{
    for (auto &[existing, table] : extraTables)
        if (existing == title)
            return table;
    extraTables.emplace_back(title, Table(header));
    return extraTables.back().second;
}

void Section::record(const QString &key, Unit unit, const Samples &values)
{
    series[key] = { unit, values };
}

void Section::addResultRows(Table &results) const
{
    for (const Row &row : rows)
        results.add({ row.measure, row.launcher, row.floor,
            std::isfinite(row.ratio) ? QString::number(row.ratio, 'f', 2) + row.ratioUnit
                                     : QStringLiteral("—"),
            targetText(row), gapText(row) });
}

QString Section::tables() const
{
    QString out;
    for (const auto &[title, table] : extraTables)
        out += QStringLiteral("\n### %1\n\n").arg(title) + table.render();
    return out;
}

QJsonObject Section::toJson() const
{
    QJsonArray rowsJson;
    for (const Row &row : rows) {
        QJsonObject target { { "kind",
            row.target.kind == Target::Kind::None
                ? "none"
                : (row.target.kind == Target::Kind::Ratio ? "ratio" : "floor_plus_parts") } };
        if (row.target.kind != Target::Kind::None)
            target.insert(QLatin1String("bound"), row.target.bound);
        QJsonArray parts;
        for (const Part &part : row.target.parts)
            parts.append(QJsonObject { { "name", part.name }, { "value", part.value } });
        if (!parts.isEmpty())
            target.insert(QLatin1String("parts"), parts);
        rowsJson.append(QJsonObject { { "measure", row.measure }, { "launcher", row.launcher },
            { "floor", row.floor }, { "ratio", finiteOrNull(row.ratio) },
            { "value", finiteOrNull(row.value) }, { "unit", row.unit == Unit::Ms ? "ms" : "KiB" },
            { "target", target }, { "gap", finiteOrNull(gap(row)) },
            { "launcher_summary", summaryJson(row.launcherSummary) },
            { "floor_summary", summaryJson(row.floorSummary) } });
    }
    QJsonObject tablesJson;
    for (const auto &[title, table] : extraTables)
        tablesJson.insert(title, table.toJson());
    QJsonObject seriesJson;
    for (const auto &[key, value] : series) {
        QJsonArray values;
        for (double v : value.second)
            values.append(v);
        seriesJson.insert(key,
            QJsonObject {
                { "unit", value.first == Unit::Ms ? "ms" : "KiB" }, { "values", values } });
    }
    return { { "rows", rowsJson }, { "tables", tablesJson }, { "series", seriesJson } };
}

QStringList Section::faults() const
{
    QStringList out;
    if (rows.isEmpty() && extraTables.empty())
        out << sectionName + QStringLiteral(": reported nothing");
    for (const Row &row : rows) {
        if (row.target.kind != Target::Kind::None && !std::isfinite(gap(row)))
            out << sectionName + QStringLiteral(": no gap to its target in \"") + row.measure
                    + QLatin1Char('"');
        if (row.launcher.contains(QLatin1String("nan")) || row.floor.contains(QLatin1String("nan")))
            out << sectionName + QStringLiteral(": not a number in \"") + row.measure
                    + QLatin1Char('"');
    }
    for (const auto &[key, value] : series)
        for (double v : value.second)
            if (!std::isfinite(v)) {
                out << sectionName + QStringLiteral(": not a number in ") + key;
                break;
            }
    return out;
}

// --- Report --------------------------------------------------------------------

Section &Report::section(const QString &name)
{
    for (Section &s : sections)
        if (s.name() == name)
            return s;
    sections.emplace_back(name);
    return sections.back();
}

QString Report::markdown() const
{
    Table results({ QStringLiteral("Measure"), QStringLiteral("Launcher"), QStringLiteral("Floor"),
        QStringLiteral("Ratio"), QStringLiteral("Target"), QStringLiteral("Gap to target") });
    for (const Section &s : sections)
        s.addResultRows(results);
    QString out = QStringLiteral("### Results\n\n") + results.render();
    for (const Section &s : sections)
        out += s.tables();
    return out;
}

QJsonObject Report::toJson() const
{
    QJsonObject out;
    for (const Section &s : sections)
        out.insert(s.name(), s.toJson());
    return out;
}

QStringList Report::faults() const
{
    QStringList out;
    for (const Section &s : sections)
        out += s.faults();
    return out;
}

} // namespace Bench
