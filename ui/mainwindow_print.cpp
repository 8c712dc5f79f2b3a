/*
 * Prints one invoice. printInvoiceById loads it, refuses a voided one or a company without a name,
 * lets the user pick a printer, then asks chooseLayout for a layout and hands everything to
 * PrintEngine together with the printer offsets from the settings. The layout is chosen only after
 * the printer dialog is accepted, so a question about a deleted template comes after the printer
 * choice, and cancelling at any step prints nothing.
 */
#include "ui/mainwindow.h"
#include "ui/dialogparts_p.h"

#include "app/appsettings.h"
#include "app/paths.h"
#include "data/companyrepo.h"
#include "data/invoicemath.h"
#include "data/invoicerepo.h"
#include "data/templaterepo.h"
#include "print/printengine.h"
#include "print/layout/printlayout.h"

#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QtDebug>

#include <optional>

// The layout an invoice prints with: its own template; the default one when it
// has none; for a deleted template one the user picks for this print only.
// Empty when nothing is to be printed (the user has been told, or cancelled).
std::optional<PrintLayout> MainWindow::chooseLayout(const Invoice& invoice)
{
    const QString damaged = tr("模板数据损坏，无法打印");

    // No template on the invoice: the layout of the template ensureDefault returns, or else the
    // built-in default layout, with no message either way.
    if (invoice.templateId <= 0) {
        if (const auto info = TemplateRepo::ensureDefault(db)) {
            if (auto layout = TemplateRepo::loadLayout(db, info->id))
                return layout;
        }
        return PrintLayout::defaultLayout();
    }

    // The template still exists: a layout that fails to load is reported as damaged data, and the
    // empty result prints nothing.
    if (TemplateRepo::findById(db, invoice.templateId)) {
        auto layout = TemplateRepo::loadLayout(db, invoice.templateId);
        if (!layout)
            DialogParts::tell(this, QMessageBox::Warning, tr("打印失败"), damaged);
        return layout;
    }

    const QList<TemplateInfo> templates = TemplateRepo::list(db);
    if (templates.isEmpty()) {
        DialogParts::tell(
            this, QMessageBox::Warning, tr("没有可用模板"),
            tr("发票 %1 使用的模板已删除，且没有其他模板。请先在“打印模板”里新建一个。").arg(invoice.invoiceNo));
        return std::nullopt;
    }
    QStringList names;
    for (const TemplateInfo& t : templates)
        names << t.name;
    bool ok = false;
    const QString picked =
        DialogParts::askItem(this, tr("模板已删除"),
                             tr("发票 %1 使用的模板已删除，请重新选择打印模板：").arg(invoice.invoiceNo), names, &ok);
    // Cancel gives -1. With two templates of the same name, indexOf finds the first one, so that
    // template is the one printed.
    const int index = ok ? int(names.indexOf(picked)) : -1;
    if (index < 0)
        return std::nullopt;
    auto layout = TemplateRepo::loadLayout(db, templates.at(index).id);
    if (!layout)
        DialogParts::tell(this, QMessageBox::Warning, tr("打印失败"), damaged);
    return layout;
}

void MainWindow::printInvoiceById(qlonglong id)
{
    const QString failed = tr("打印失败");
    QString error;
    const std::optional<Invoice> invoice = InvoiceRepo::load(db, id, &error);
    if (!invoice) {
        // Without an error text, the message says the invoice was not found.
        DialogParts::tell(this, QMessageBox::Warning, failed, error.isEmpty() ? tr("找不到该发票") : error);
        return;
    }
    if (invoice->status == QLatin1String("voided")) {
        DialogParts::tell(this, QMessageBox::Warning, failed, tr("已作废的发票不能打印"));
        return;
    }
    // A company that cannot be read counts as a missing one.
    const std::optional<Company> company = CompanyRepo::load(db);
    if (!company || !InvoiceMath::hasCompanyName(*company)) {
        DialogParts::tell(this, QMessageBox::Warning, failed, tr("请先在“我的企业”中填写企业信息"));
        return;
    }

    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(tr("选择打印机"));
    if (dialog.exec() != QDialog::Accepted)
        return;

    // Read at every print, so offsets just saved in the designer apply.
    AppSettings settings(configFilePath());
    settings.load();

    const std::optional<PrintLayout> layout = chooseLayout(*invoice);
    if (!layout)
        return;

    // The offsets are in millimetres, taken from the settings read above, and apply to this print
    // only.
    const PrintResult result = PrintEngine::printInvoice(*layout, &printer, *invoice, *company,
                                                         settings.printerOffsetXmm, settings.printerOffsetYmm);
    if (!result.ok) {
        qWarning().noquote() << QStringLiteral("打印失败: ") + result.error;
        DialogParts::tell(this, QMessageBox::Warning, failed, result.error);
    }
}
