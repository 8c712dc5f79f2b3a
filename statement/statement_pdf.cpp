#include "statement/statement_p.h"

#include "data/error.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryFile>
#include <QTextDocument>

#include <filesystem>
#include <system_error>

namespace {

QFont statementFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("Leelawadee UI"), QStringLiteral("SimSun")});
    font.setPointSize(9);
    return font;
}

// Document units are points at the screen's resolution, scaled onto the
// printer page, as QTextDocument::print does for a document with a page size.
class PagePrinter {
public:
    explicit PagePrinter(QPrinter& printer)
        : printer(printer)
    {
    }

    bool begin(const QSizeF& pageSize)
    {
        if (!painter.begin(&printer))
            return false;
        painter.scale(printer.width() / pageSize.width(), printer.height() / pageSize.height());
        return true;
    }

    bool printPages(QTextDocument& doc)
    {
        const QSizeF pageSize = doc.pageSize();
        QAbstractTextDocumentLayout* layout = doc.documentLayout();
        const int pages = doc.pageCount();
        for (int page = 0; page < pages; ++page) {
            if (printed > 0 && !printer.newPage())
                return false;
            ++printed;
            const QRectF view(0, page * pageSize.height(), pageSize.width(), pageSize.height());
            painter.save();
            painter.translate(0, -view.top());
            painter.setClipRect(view);
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = view;
            context.palette.setColor(QPalette::Text, Qt::black);
            layout->draw(&painter, context);
            painter.restore();
        }
        return true;
    }

    bool end() { return painter.end() && printer.printerState() != QPrinter::Error; }

private:
    QPrinter& printer;
    QPainter painter;
    int printed = 0;
};

// One document per buyer, printed page after page onto the same printer:
// the rich-text layout of one long document costs more time and memory, and
// every section starts on a new page anyway. The page-break paragraph is left
// out: Qt folds it into the title, where it would give a blank first page.
bool printSections(const StatementData& data, QPrinter& printer)
{
    const QSizeF pageSize = printer.pageLayout().paintRect(QPageLayout::Point).size();
    PagePrinter pages(printer);
    if (!pages.begin(pageSize))
        return false;
    bool ok = true;
    for (qsizetype i = 0; ok && i < data.groups.size(); ++i) {
        QTextDocument doc;
        doc.setDocumentMargin(0);
        doc.setDefaultFont(statementFont());
        doc.setPageSize(pageSize);
        Statement::setDocumentHtml(
            doc, Statement::htmlOpening() + Statement::sectionHtml(data, data.groups.at(i)) + Statement::htmlClosing());
        ok = pages.printPages(doc);
    }
    // No groups: the one empty page that printing an empty document gives.
    return pages.end() && ok;
}

void setUpPrinter(QPrinter& printer, const QString& path)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, Statement::pageMargins(),
                                      QPageLayout::Millimeter));
}

} // namespace

namespace Statement {

bool writeSingleDocumentPdf(const StatementData& data, const QString& path)
{
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, path);
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(statementFont());
    doc.setPageSize(printer.pageLayout().paintRect(QPageLayout::Point).size());
    setDocumentHtml(doc, toHtml(data));
    doc.print(&printer);
    return QFileInfo(path).size() > 0;
}

QMarginsF pageMargins()
{
    return QMarginsF(10, 20, 10, 15);
}

bool writePdf(const StatementData& data, const QString& path, QString* error)
{
    if (path.trimmed().isEmpty()) {
        Error::set(error, Tr::tr("导出路径为空"));
        return false;
    }
    const QString failed = Tr::tr("无法写入 PDF: %1").arg(path);

    // Written beside the target and renamed over it only when complete, so
    // a failed export never leaves a half file or passes off an old one.
    const QFileInfo target(path);
    QTemporaryFile temp(target.absoluteDir().filePath(QStringLiteral(".%1-XXXXXX.tmp").arg(target.fileName())));
    if (!temp.open()) {
        Error::set(error, failed);
        return false;
    }
    temp.close();
    // A temporary file is private to its owner; the statement gets the
    // permissions of the file it replaces, or the usual ones.
    temp.setPermissions(target.isFile() ? target.permissions()
                                        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                | QFileDevice::ReadOther);

    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, temp.fileName());

    if (!printSections(data, printer) || QFileInfo(temp.fileName()).size() <= 0) {
        Error::set(error, failed);
        return false;
    }

    std::error_code renameError;
    std::filesystem::rename(std::filesystem::path(temp.fileName().toStdU16String()),
                            std::filesystem::path(target.absoluteFilePath().toStdU16String()), renameError);
    if (renameError) {
        Error::set(error, failed);
        return false;
    }
    temp.setAutoRemove(false);
    return true;
}

} // namespace Statement
