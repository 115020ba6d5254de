// What makes an address of a check OK (checkdata.h), one rule for every
// output that counts OK addresses.
#include "checkdata.h"

#include <QVersionNumber>

#include <algorithm>

namespace ManifestCheck {

namespace {

// The newest version that any address serves, as the versions finding
// names the others behind it; empty when none reads one.
QString newestServed(const QList<AddressCheck> &addresses)
{
    QString newest;
    for (const AddressCheck &address : addresses)
        if (address.readsVersion()
            && (newest.isEmpty()
                || QVersionNumber::fromString(address.version)
                    > QVersionNumber::fromString(newest)))
            newest = address.version;
    return newest;
}

} // namespace

bool addressOk(const Result &result, const AddressCheck &address)
{
    const bool fault = std::any_of(address.findings.begin(), address.findings.end(),
        [](const Finding &finding) { return finding.level != Level::Ok && !finding.aboutUrl; });
    // Where players read no version, the address is not OK, whatever its
    // findings say.
    if (fault || !address.readsVersion())
        return false;
    if (!result.options.expect.isEmpty())
        return address.serves(result.options.expect);
    return address.version == newestServed(result.addresses);
}

} // namespace ManifestCheck
