// The report of a run: one Results table whose rows compare a figure of the
// launcher with its floor and hold it to a target, the tables that say where
// the time and memory go, and every measured series. It is written as
// Markdown for people and as JSON for comparing runs.
//
// Each figure adds its rows and tables to a Section of its own, named after
// the figure; the Markdown keeps the sections in the order they were made.
#pragma once

#include "stats.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <limits>
#include <map>
#include <optional>

namespace Bench {

// What a series is measured in: milliseconds, or KiB (shown in MiB).
enum class Unit { Ms, KiB };

QString number(double value);
QString ms(const Samples &values);
QString mib(const Samples &kib);
// The median with the range, in the unit's own way ("2.27 ms (1.82–3.27)").
QString withRange(const Samples &values, Unit unit);
// One value of `unit` alone ("2.27 ms", "31.4 MiB").
QString valueText(double value, Unit unit);
QString sizeName(qsizetype bytes);

// A Markdown table whose columns are padded so that it also reads as text.
class Table
{
public:
    explicit Table(QStringList header);

    void add(QStringList row);
    int rowCount() const { return int(rows.size()) - 1; }
    QString render() const;
    // One object per row, keyed by the header's cells.
    QJsonArray toJson() const;

private:
    std::vector<QStringList> rows;
};

// A cost that a target allows above its floor, by name.
struct Part
{
    QString name;
    double value;
};

// What a row is held to: nothing, a bound on the ratio of the medians, or a
// bound on the launcher's median itself (the floor's median plus the named
// parts that the launcher cannot help paying).
struct Target
{
    enum class Kind { None, Ratio, Value };

    static Target none() { return {}; }
    static Target ratio(double bound) { return { Kind::Ratio, bound, {} }; }
    static Target floorPlus(double floor, QList<Part> parts);

    Kind kind = Kind::None;
    double bound = 0;
    QList<Part> parts;
};

struct Row
{
    QString measure;
    QString launcher;
    QString floor;
    double ratio = std::numeric_limits<double>::quiet_NaN();
    QString ratioUnit; // "×" for growth ratios
    // The launcher's median in `unit`, for a Target::floorPlus.
    double value = std::numeric_limits<double>::quiet_NaN();
    Unit unit = Unit::Ms;
    Target target;
    // The two series' summaries in `unit`, when the row compares two series.
    std::optional<Summary> launcherSummary;
    std::optional<Summary> floorSummary;
};

// A row comparing two series of the same unit: their medians' ratio.
Row comparison(const QString &measure, const Samples &launcher, const Samples &floor, Unit unit,
    const Target &target);

class Section
{
public:
    explicit Section(QString name);

    const QString &name() const { return sectionName; }
    void add(Row row);
    // A table of its own under `title`, made at its first use.
    Table &table(const QString &title, const QStringList &header);
    // Keeps a measured series for the JSON file.
    void record(const QString &key, Unit unit, const Samples &values);

    void addResultRows(Table &results) const;
    QString tables() const;
    QJsonObject toJson() const;
    // Whether every row's numbers are finite: a smoke run's check that the
    // figure ran and reported.
    QStringList faults() const;

private:
    QString sectionName;
    QList<Row> rows;
    std::deque<std::pair<QString, Table>> extraTables;
    std::map<QString, std::pair<Unit, Samples>> series;
};

class Report
{
public:
    Section &section(const QString &name);

    // The Results table, then every section's own tables.
    QString markdown() const;
    QJsonObject toJson() const;
    QStringList faults() const;

private:
    std::deque<Section> sections;
};

} // namespace Bench
