/*
 * Lists invoices for a date range and keyword filters through InvoiceRepo::list and shows the
 * count and sum of the valid ones. It also offers the buttons and menu entries that open the other
 * windows and actions. refreshInvoices rebuilds the rows and always resets the selection. A cell
 * click then records the selected id, number and raw status, which gate the void and reprint
 * buttons. Voiding goes through InvoiceRepo::voidInvoice and then refreshes the list, so the row
 * turns grey and drops out of the sum.
 */
#include "ui/mainwindow.h"

#include "data/invoicemath.h"
#include "data/invoicerepo.h"
#include "ui/dialogparts_p.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>

#include <cmath>
#include <cstdio>

namespace {

// These are the raw status strings. The table shows translated text but keeps these under
// Qt::UserRole.
const QString kVoided = QStringLiteral("voided");
const QString kNormal = QStringLiteral("normal");

// The buyer column is 100 mm wide at the screen's logical resolution, plus 260 px.
int buyerColumnWidth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    // At 96 dpi, 100 mm is 377.95 px, rounded to 378, for a width of 638. At 144 dpi the width is
    // 827.
    return int(std::lround(dpi * 100.0 / 25.4)) + 260;
}

// "yyyy-MM-dd HH:mm", or empty for a time that is not valid. Written by hand:
// QDateTime::toString with a pattern is the slowest step of a long fill.
QString timeText(const QDateTime& t)
{
    if (!t.isValid())
        return QString();
    const QDate d = t.date();
    const QTime tm = t.time();
    char buf[32];
    // snprintf returns the length written, so the string takes exactly that many characters.
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", d.year(), d.month(), d.day(), tm.hour(),
                                tm.minute());
    return QString::fromLatin1(buf, n);
}

// Gives the cell its text and colour. A row already in the table keeps its
// items: re-creating some 800,000 items for a full list costs far more.
QTableWidgetItem* setCell(QTableWidget* table, int row, int column, const QString& text, const QBrush* foreground)
{
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem(text);
        if (foreground)
            item->setForeground(*foreground);
        table->setItem(row, column, item);
        return item;
    }
    item->setText(text);
    if (foreground)
        item->setForeground(*foreground);
    else if (item->data(Qt::ForegroundRole).isValid())
        item->setData(Qt::ForegroundRole, QVariant());
    return item;
}

using DialogParts::named;

} // namespace

MainWindow::MainWindow(QSqlDatabase database, QWidget* parent)
    : QWidget(parent)
    , db(database)
    , databasePath(database.databaseName())
{
    setWindowTitle(tr("Vellonex") + QStringLiteral("-v") + QCoreApplication::applicationVersion());
    resize(1180, 720);

    auto* root = new QVBoxLayout(this);
    // The calls run in the order the rows appear on screen. summaryLabel and every widget must
    // exist before the first refreshInvoices writes to them.
    buildActionRow(root);
    buildFilterRow(root);
    buildTable(root);

    auto* summaryRow = new QHBoxLayout;
    summaryLabel = named(new QLabel(this), "summaryLabel");
    summaryRow->addWidget(summaryLabel);
    summaryRow->addStretch();
    root->addLayout(summaryRow);

    // The first fill uses the default dates: the first of the current month to today.
    refreshInvoices();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildActionRow(QVBoxLayout* root)
{
    auto* row = new QHBoxLayout;
    auto* newInvoiceButton = named(new QPushButton(tr("新建发票"), this), "newInvoiceButton");
    auto* customersButton = named(new QPushButton(tr("客户管理"), this), "customersButton");
    auto* companyButton = named(new QPushButton(tr("我的企业"), this), "companyButton");
    row->addWidget(newInvoiceButton);
    row->addWidget(customersButton);
    row->addWidget(companyButton);
    row->addStretch();
    row->addWidget(new QLabel(tr("语言:"), this));
    languageBox = named(new QComboBox(this), "languageBox");
    row->addWidget(languageBox);

    // Void and reprint start disabled and are enabled only by a click on a normal invoice.
    voidButton = named(new QPushButton(tr("作废"), this), "voidButton");
    voidButton->setEnabled(false);
    reprintButton = named(new QPushButton(tr("重新打印"), this), "reprintButton");
    reprintButton->setEnabled(false);
    row->addWidget(voidButton);
    row->addWidget(reprintButton);

    auto* moreButton = named(new QToolButton(this), "moreButton");
    moreButton->setText(QString(QChar(0x2699)));
    moreButton->setToolTip(tr("更多"));
    moreButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = named(new QMenu(moreButton), "moreMenu");
    QAction* templatesAction = named(menu->addAction(tr("打印模板")), "templatesAction");
    QAction* backupAction = named(menu->addAction(tr("备份数据库")), "backupAction");
    QAction* restoreAction = named(menu->addAction(tr("恢复数据")), "restoreAction");
    menu->addSeparator();
    QAction* aboutAction = named(menu->addAction(tr("关于我们")), "aboutAction");
    QAction* agreementAction = named(menu->addAction(tr("用户协议")), "agreementAction");
    moreButton->setMenu(menu);
    row->addWidget(moreButton);
    root->addLayout(row);

    connect(backupAction, &QAction::triggered, this, &MainWindow::backupData);
    connect(restoreAction, &QAction::triggered, this, &MainWindow::restoreData);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
    connect(agreementAction, &QAction::triggered, this, &MainWindow::showUserAgreement);
    connect(customersButton, &QPushButton::clicked, this, &MainWindow::openCustomers);
    connect(companyButton, &QPushButton::clicked, this, &MainWindow::openCompany);
    connect(newInvoiceButton, &QPushButton::clicked, this, &MainWindow::openNewInvoice);
    connect(reprintButton, &QPushButton::clicked, this, &MainWindow::reprintSelected);
    connect(voidButton, &QPushButton::clicked, this, &MainWindow::voidSelectedInvoice);
    connect(templatesAction, &QAction::triggered, this, &MainWindow::openTemplates);
    // The language box is filled only after it has been created and added to the row.
    fillLanguageBox();
}

void MainWindow::buildFilterRow(QVBoxLayout* root)
{
    const QDate today = QDate::currentDate();
    auto* row = new QHBoxLayout;
    // Both dates are set at creation, before dateChanged is connected, so building the row
    // triggers no refresh.
    fromEdit = DialogParts::dateEdit(this, "fromEdit", QDate(today.year(), today.month(), 1));
    toEdit = DialogParts::dateEdit(this, "toEdit", today);
    customerFilterEdit = named(new QLineEdit(this), "customerFilterEdit");
    customerFilterEdit->setPlaceholderText(tr("客户名 / 客户号"));
    invoiceNoFilterEdit = named(new QLineEdit(this), "invoiceNoFilterEdit");
    invoiceNoFilterEdit->setPlaceholderText(tr("发票号"));
    auto* searchButton = named(new QPushButton(tr("查询"), this), "searchButton");
    auto* exportButton = named(new QPushButton(tr("导出对账单"), this), "exportButton");

    row->addWidget(new QLabel(tr("从"), this));
    row->addWidget(fromEdit);
    row->addWidget(new QLabel(tr("到"), this));
    row->addWidget(toEdit);
    row->addWidget(customerFilterEdit);
    row->addWidget(invoiceNoFilterEdit);
    row->addWidget(searchButton);
    row->addWidget(exportButton);
    root->addLayout(row);

    // The keyword fields refresh nothing by themselves: "查询" or a date change does.
    connect(searchButton, &QPushButton::clicked, this, &MainWindow::refreshInvoices);
    connect(exportButton, &QPushButton::clicked, this, &MainWindow::exportStatement);
    // Each date change queries at once, so typing a date can refresh several times.
    connect(fromEdit, &QDateEdit::dateChanged, this, &MainWindow::refreshInvoices);
    connect(toEdit, &QDateEdit::dateChanged, this, &MainWindow::refreshInvoices);
}

void MainWindow::buildTable(QVBoxLayout* root)
{
    // The buyer column's width depends on the screen's dpi, and every column stays resizable by
    // the user.
    table = DialogParts::listTable(
        this, "table",
        {tr("发票号"), tr("日期"), tr("客户"), tr("金额"), tr("状态"), tr("商品数"), tr("创建时间"), tr("作废时间")},
        {220, 130, buyerColumnWidth(), 110, 90, 80, 160, 160});
    root->addWidget(table);

    // The column is dropped because any cell selects its whole row.
    connect(table, &QTableWidget::cellClicked, this, [this](int row, int) { onInvoiceCellClicked(row); });
    connect(table, &QTableWidget::cellDoubleClicked, this, &MainWindow::onInvoiceCellDoubleClicked);
}

void MainWindow::clearSelection()
{
    // An id of 0 means no selection, and both actions check for it.
    selectedId = 0;
    selectedInvoiceNo.clear();
    selectedStatus.clear();
    voidButton->setEnabled(false);
    reprintButton->setEnabled(false);
}

void MainWindow::refreshInvoices()
{
    const QDate from = fromEdit->date();
    const QDate to = toEdit->date();
    // A reversed range clears the table and the selection and shows the reason in the summary
    // instead of querying.
    if (from > to) {
        table->setRowCount(0);
        clearSelection();
        summaryLabel->setText(tr("日期范围无效：起始日期晚于结束日期"));
        return;
    }

    InvoiceFilter filter;
    filter.from = from;
    filter.to = to;
    filter.buyerKeyword = customerFilterEdit->text();
    filter.invoiceNoKeyword = invoiceNoFilterEdit->text();
    QString error;
    const QList<InvoiceListRow> rows = InvoiceRepo::list(db, filter, &error);
    // On a query error, the previous rows, selection and summary stay as they were.
    if (!error.isEmpty()) {
        DialogParts::tell(this, QMessageBox::Warning, tr("查询失败"), error);
        return;
    }

    clearSelection();
    table->clearSelection();
    // Clearing the current item as well leaves no cell of the old list marked.
    table->setCurrentItem(nullptr);
    // Repaints and sorting during the fill are what make a long list slow.
    const bool sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    table->setUpdatesEnabled(false);
    // Rows beyond the new count are removed with their items. The rest keep their items, which
    // setCell only updates.
    table->setRowCount(int(rows.size()));

    const QString voidedText = tr("已作废");
    const QString normalText = tr("正常");
    const QBrush grey(Qt::gray);
    int validCount = 0;
    qint64 validSum = 0;
    // Example: totals of 1000 and 2500 cents plus a voided 500 give 2 valid invoices and
    // formatMoney(3500).
    for (int r = 0; r < rows.size(); ++r) {
        const InvoiceListRow& row = rows.at(r);
        const bool voided = row.status == kVoided;
        const QBrush* foreground = voided ? &grey : nullptr;
        // The id sits on the number cell and the raw status on the status cell. Clicks read them
        // back from there, since the visible texts are formatted or translated.
        setCell(table, r, 0, row.invoiceNo, foreground)->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(row.id));
        setCell(table, r, 1, InvoiceMath::formatDate(row.issueDate), foreground);
        setCell(table, r, 2, row.buyerName, foreground);
        setCell(table, r, 3, InvoiceMath::formatMoney(row.totalCents), foreground);
        setCell(table, r, 4, voided ? voidedText : normalText, foreground)->setData(Qt::UserRole, row.status);
        setCell(table, r, 5, QString::number(row.itemCount), foreground);
        setCell(table, r, 6, timeText(row.createdAt), foreground);
        setCell(table, r, 7, timeText(row.voidedAt), foreground);
        if (!voided) {
            ++validCount;
            validSum += row.totalCents;
        }
    }

    table->setUpdatesEnabled(true);
    // Sorting is restored only after the fill, so the rows were placed in the repository's order.
    table->setSortingEnabled(sorting);
    table->scrollToTop();
    summaryLabel->setText(
        tr("有效 %1 张，合计 %2").arg(QString::number(validCount), InvoiceMath::formatMoney(validSum)));
}

void MainWindow::onInvoiceCellClicked(int row)
{
    const QTableWidgetItem* numberItem = table->item(row, 0);
    if (!numberItem)
        return;
    // A missing or non-numeric id reads as 0, which keeps both actions disabled.
    selectedId = numberItem->data(Qt::UserRole).toLongLong();
    selectedInvoiceNo = numberItem->text();
    const QTableWidgetItem* statusItem = table->item(row, 4);
    // With no status item, the row counts as normal.
    selectedStatus = statusItem ? statusItem->data(Qt::UserRole).toString() : kNormal;
    const bool printable = selectedId > 0 && selectedStatus == kNormal;
    voidButton->setEnabled(printable);
    reprintButton->setEnabled(printable);
}

void MainWindow::onInvoiceCellDoubleClicked(int row, int)
{
    const QTableWidgetItem* numberItem = table->item(row, 0);
    if (numberItem)
        openInvoiceDetail(numberItem->data(Qt::UserRole).toLongLong());
}

void MainWindow::voidSelectedInvoice()
{
    // These are the same checks that set the button state, repeated for a call made while nothing
    // valid is selected.
    if (selectedId <= 0 || selectedStatus != kNormal)
        return;
    if (!DialogParts::askYesNo(this, QMessageBox::Question, tr("作废发票"),
                               tr("确定作废发票 %1？作废后不计入对账单。").arg(selectedInvoiceNo)))
        return;
    QString error;
    if (!InvoiceRepo::voidInvoice(db, selectedId, &error)) {
        // The error is both logged and shown to the user.
        qWarning().noquote() << error;
        DialogParts::tell(this, QMessageBox::Warning, tr("作废失败"), error);
        return;
    }
    // The refresh also clears the selection, so both buttons are disabled again.
    refreshInvoices();
}

void MainWindow::reprintSelected()
{
    // Only the id is checked here; the status was checked when the button was enabled.
    if (selectedId > 0)
        printInvoiceById(selectedId);
}
