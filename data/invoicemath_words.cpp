/*
 * Spells a positive cent amount in capital numerals. Whole units go in groups of four digits with
 * place and group names, then come the tenths and hundredths, ending with 整 where the fraction
 * stops early.
 */
#include "data/invoicemath.h"

namespace {

const QString& digits()
{
    static const QString d = QStringLiteral("零壹贰叁肆伍陆柒捌玖");
    return d;
}

const QString& placeName(int i)
{
    static const QString names[4] = {QString(), QStringLiteral("拾"), QStringLiteral("佰"), QStringLiteral("仟")};
    return names[i];
}

const QString& groupName(int k)
{
    static const QString names[4] = {QString(), QStringLiteral("万"), QStringLiteral("亿"), QStringLiteral("兆")};
    return names[k > 3 ? 3 : k];
}

} // namespace

namespace InvoiceMath {

QString amountInChineseWords(qint64 cents)
{
    // Zero and negative amounts give an empty text.
    if (cents <= 0)
        return {};
    // 1005 cents gives units 10, tenths 0, hundredths 5, spelled as the 1 numeral with the tens
    // name, then 元, a zero numeral for the empty tenths, then 5 with 分.
    const qint64 units = cents / 100;
    const int tenths = int((cents / 10) % 10);
    const int hundredths = int(cents % 10);

    QList<int> groups; // rightmost first
    for (qint64 u = units; u > 0; u /= 10000)
        groups.append(int(u % 10000));

    QString text;
    bool pendingZero = false;
    // Zeros inside or between groups are held in pendingZero and written as one zero numeral only
    // before the next nonzero digit, so trailing zeros write nothing.
    for (int k = groups.size() - 1; k >= 0; --k) {
        const int value = groups.at(k);
        if (value == 0) {
            pendingZero = !text.isEmpty();
            continue;
        }
        static const int kPow[4] = {1000, 100, 10, 1};
        for (int p = 0; p < 4; ++p) {
            const int digit = (value / kPow[p]) % 10;
            if (digit == 0) {
                if (!text.isEmpty())
                    pendingZero = true;
                continue;
            }
            if (pendingZero)
                text += digits().at(0);
            text += digits().at(digit);
            text += placeName(3 - p);
            pendingZero = false;
        }
        text += groupName(k);
    }

    const bool hasUnits = !text.isEmpty();
    text = hasUnits ? text + QStringLiteral("元") : QStringLiteral("零元");

    if (tenths == 0 && hundredths == 0)
        return text + QStringLiteral("整");
    if (tenths != 0)
        text += digits().at(tenths) + QStringLiteral("角");
    else if (hasUnits)
        text += digits().at(0);
    if (hundredths != 0)
        text += digits().at(hundredths) + QStringLiteral("分");
    else
        text += QStringLiteral("整");
    return text;
}

} // namespace InvoiceMath
