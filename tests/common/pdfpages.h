#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace PdfPages {

// The pages of `pdf` rendered by pdftoppm at a low resolution, in page
// order: equal lists mean pages that look the same. Empty when it cannot.
inline QList<QByteArray> images(const QString& pdf)
{
    const QString prefix = pdf + QStringLiteral("-page");
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("50"), pdf, prefix});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    const QFileInfo info(prefix);
    const QDir dir(info.path());
    QStringList files = dir.entryList({info.fileName() + QStringLiteral("-*.ppm")}, QDir::Files);
    files.sort(); // pdftoppm pads the page numbers
    QList<QByteArray> pages;
    for (const QString& name : files) {
        QFile file(dir.filePath(name));
        pages << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        file.remove();
    }
    return pages;
}

} // namespace PdfPages
