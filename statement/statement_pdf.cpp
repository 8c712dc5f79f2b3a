#include "statement/statement_p.h"

#include "data/error.h"
#include "print/pdffile.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>

#include <functional>

namespace {

QFont statementFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("Leelawadee UI"), QStringLiteral("SimSun")});
    font.setPointSize(9);
    return font;
}

// What a printing step came to.
enum class Printed { Done, Failed, Stopped };

// Asks the caller whether to go on; without a caller, it goes on.
bool goOn(const StatementProgressFn& progress, const StatementProgress& state)
{
    return !progress || progress(state);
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

    // `pageDone` is asked after every page whether to go on.
    Printed printPages(QTextDocument& doc, const std::function<bool()>& pageDone)
    {
        const QSizeF pageSize = doc.pageSize();
        QAbstractTextDocumentLayout* layout = doc.documentLayout();
        const int pages = doc.pageCount();
        for (int page = 0; page < pages; ++page) {
            if (printed > 0 && !printer.newPage())
                return Printed::Failed;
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
            if (!pageDone())
                return Printed::Stopped;
        }
        return Printed::Done;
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
Printed printSections(const StatementData& data, QPrinter& printer, const StatementProgressFn& progress)
{
    const QSizeF pageSize = printer.pageLayout().paintRect(QPageLayout::Point).size();
    PagePrinter pages(printer);
    if (!pages.begin(pageSize))
        return Printed::Failed;
    Printed printed = Printed::Done;
    StatementProgress state;
    for (qsizetype i = 0; printed == Printed::Done && i < data.groups.size(); ++i) {
        QTextDocument doc;
        doc.setDocumentMargin(0);
        doc.setDefaultFont(statementFont());
        doc.setPageSize(pageSize);
        Statement::setDocumentHtml(
            doc, Statement::htmlOpening() + Statement::sectionHtml(data, data.groups.at(i)) + Statement::htmlClosing());
        state.group = int(i);
        state.groupPages = 0;
        state.groupPagesDone = 0;
        if (!goOn(progress, state)) {
            printed = Printed::Stopped;
            break;
        }
        // The layout of a long section is the one long step that cannot be
        // stopped halfway.
        state.groupPages = doc.pageCount();
        if (!goOn(progress, state)) {
            printed = Printed::Stopped;
            break;
        }
        printed = pages.printPages(doc, [&] {
            ++state.groupPagesDone;
            ++state.pagesDone;
            return goOn(progress, state);
        });
    }
    // No groups: the one empty page that printing an empty document gives.
    if (!pages.end() && printed == Printed::Done)
        return Printed::Failed;
    return printed;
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

bool writePdf(const StatementData& data, const QString& path, QString* error, const StatementProgressFn& progress)
{
    if (path.trimmed().isEmpty()) {
        Error::set(error, Tr::tr("导出路径为空"));
        return false;
    }
    const auto failed = [&](const QString& why) {
        Error::set(error, PdfFile::failureText(path, why));
        return false;
    };

    // Written beside the target and put in place only when whole, so a
    // failed or stopped export never leaves a half file or passes off an
    // old one.
    PdfFile pdf(path);
    QString why;
    if (!pdf.open(&why))
        return failed(why);

    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, pdf.fileName());
    switch (printSections(data, printer, progress)) {
    case Printed::Stopped:
        return false;
    case Printed::Failed:
        return failed(pdf.discard());
    case Printed::Done:
        break;
    }
    if (!pdf.commit(&why))
        return failed(why);
    return true;
}

} // namespace Statement
