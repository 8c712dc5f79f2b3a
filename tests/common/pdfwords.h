#pragma once

#include <QPointF>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

namespace PdfWords {

// Top left corner, in points, of the first word on page 1 of `pdf` that
// reads `word` (pdftotext's word boxes); (-1, -1) when there is none.
inline QPointF position(const QString& pdf, const QString& word)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
             QStringLiteral("1"), pdf, QStringLiteral("-")});
    p.waitForFinished();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QRegularExpression re(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\"[^>]*>([^<]*)</word>"));
    for (auto it = re.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(3) == word)
            return QPointF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return QPointF(-1, -1);
}

} // namespace PdfWords
