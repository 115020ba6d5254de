// The findings on a manifest's bytes, as players' launchers read them: its
// size, compression and text encoding, Qt's JSON and strict JSON, and the
// version. checkBody and checkHost (manifestcheck.cpp) read a body as the
// launcher does, then judge it; the HTTP judgements read the Reading too,
// and the versions of an address's reads (checkaddresses.h) are read so.
#pragma once

#include "checkdata.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <string>

namespace ManifestCheck::detail {

// What a player's launcher makes of a body: its log lines, captured, and what
// the steps in between found.
struct Reading
{
    QByteArray log;
    QJsonObject obj;
    std::string versionText;
    bool wrongFormat = false;
    QString version;
};

Reading readAsLauncher(const std::string &pagedata);

// The findings on a body that the launcher received; `pagedata` as received.
Findings judgeBody(const std::string &pagedata, const Reading &reading);
// What players' launchers end up with, in a few words.
QString playersRead(const Reading &reading);

} // namespace ManifestCheck::detail
