#include "core/util/CountFormat.h"

#include "core/models/DBValue.h"

#include <cmath>

namespace pelidor::CountFormat {

QString approximate(qint64 count)
{
    if (count <= 999)
        return QString::number(count);

    double x;
    QChar unit;
    if (count <= 999'999) {
        x = double(count) / 1e3;
        unit = QLatin1Char('K');
    } else if (count <= 999'999'999) {
        x = double(count) / 1e6;
        unit = QLatin1Char('M');
    } else {
        x = double(count) / 1e9;
        unit = QLatin1Char('B');
    }
    x = std::round(x * 10) / 10; // halves away from zero
    // x is at most about 9.2e9 here, so a whole value fits an integer exactly.
    const QString number = x == std::floor(x) ? QString::number(qint64(x)) : DBValue::doubleText(x);
    return number + unit;
}

QString exact(qint64 count)
{
    // The magnitude as unsigned, so the most negative count is written in full.
    const quint64 magnitude = count < 0 ? quint64(0) - quint64(count) : quint64(count);
    const QString digits = QString::number(magnitude);
    QString text;
    text.reserve(digits.size() + digits.size() / 3 + 1);
    if (count < 0)
        text += QLatin1Char('-');
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += QLatin1Char(',');
        text += digits.at(i);
    }
    return text;
}

} // namespace pelidor::CountFormat
