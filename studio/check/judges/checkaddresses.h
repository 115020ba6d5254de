// The findings on a host as a whole, from what each of its addresses gave:
// which addresses were checked, whether they all serve one version, and
// whether that is the version a deploy expects, at every read of each. The
// orchestrator (manifestcheck.cpp) checks each address; this judges them
// side by side.
#pragma once

#include "checkbody.h"
#include "checkdata.h"

#include <QString>
#include <QStringList>

namespace ManifestCheck::detail {

// At most this many addresses of one host are checked in one check.
constexpr qsizetype mostAddressesChecked = 16;

// `found`: how many addresses the host's name has (more than were checked
// when capped); `alone`: one address given by the caller; `answerWithout`:
// the addresses that the name gives, when the one given alone is not among
// them.
Findings judgeAddresses(const QString &host, const QList<AddressCheck> &addresses, qsizetype found,
    bool alone, const Options &options, const QStringList &answerWithout = {});

// Each version that the reads of one address gave ("no version" for a read
// that gave none), oldest first, when they are not all the same: more than
// one cache behind it. `first`: what players' launchers read of the first
// read, which got an answer; `rereads`: the same request again.
QStringList versionsAcrossReads(const Reading &first, const QList<Transfer> &rereads);

// The figures of the whole host: the slowest address's times, the earliest
// expiry, the longest that caches may keep the manifest.
Measures measuresAcross(const QList<AddressCheck> &addresses);

// What players' launchers end up with across the addresses, in a few words.
QString playersAcross(const QList<AddressCheck> &addresses);

} // namespace ManifestCheck::detail
