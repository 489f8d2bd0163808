/*
 * Compares texts through normalised UTF-8 keys, building both anew on each comparison.
 */
#include "core/util/CanonicalOrder.h"

#include "core/models/DBValue.h"

namespace pelidor {

QByteArray canonicalOrderKey(const QString &text)
{
    return canonicalText(text).toUtf8();
}

bool canonicallyLess(const QString &a, const QString &b)
{
    return canonicalOrderKey(a) < canonicalOrderKey(b);
}

} // namespace pelidor
