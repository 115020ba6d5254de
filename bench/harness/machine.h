// The machine and the software that a run measured on, for the report: the
// figures of two runs compare only beside these.
#pragma once

#include <QJsonObject>
#include <QString>

namespace Bench {

class Machine
{
public:
    // Reads the machine now: its load average is the one before the run.
    Machine();

    // Takes the load average again, at the end of the run.
    void finish();

    QString markdown() const;
    QJsonObject toJson() const;

private:
    QJsonObject facts;
};

} // namespace Bench
