// Status manifests of a chosen size for the body-size benchmarks: a valid
// manifest (version 1.4.2) whose extra "Padding" member fills it up, so the
// check reads the same version whatever the size.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace ManifestBody {

inline QByteArray head()
{
    return QByteArrayLiteral(R"({"Launcher":{"Version":"1.4.2"},"Padding":")");
}

inline QByteArray tail()
{
    return QByteArrayLiteral(R"("})");
}

// How many padding characters make a manifest of `size` bytes.
inline qsizetype paddingFor(qsizetype size)
{
    return qMax<qsizetype>(0, size - head().size() - tail().size());
}

inline QByteArray ofSize(qsizetype size)
{
    return head() + QByteArray(paddingFor(size), 'x') + tail();
}

} // namespace ManifestBody
