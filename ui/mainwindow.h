#pragma once

#include "data/records.h"
#include "print/layout/printlayout.h"

#include <QSqlDatabase>
#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QVBoxLayout;
class UpdateChecker;
struct UpdateManifest;

// The program's only top-level window: the invoice list with its filters
// and the starting point of every other action. Each action runs modally
// inside its own handler; the list is refreshed after the ones that change it.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QSqlDatabase db, QWidget* parent = nullptr);
    ~MainWindow();

    // The checker that "更新" in the About dialog asks; the window takes it as
    // its child. Without one, the first check makes it with the built-in key.
    void useManualChecker(UpdateChecker* checker);

public slots:
    void refreshInvoices();
    void printInvoiceById(qlonglong id);
    void voidSelectedInvoice();
    void exportStatement();

private:
    void buildActionRow(QVBoxLayout* root);
    void buildFilterRow(QVBoxLayout* root);
    void buildTable(QVBoxLayout* root);
    void fillLanguageBox();
    void clearSelection();

    void onInvoiceCellClicked(int row);
    void onInvoiceCellDoubleClicked(int row, int column);
    void openNewInvoice();
    void onInvoiceSaved(qlonglong id);
    void openInvoiceDetail(qint64 invoiceId);
    void openCustomers();
    void openCompany();
    void openTemplates();
    void reprintSelected();
    std::optional<PrintLayout> chooseLayout(const Invoice& invoice);
    void changeLanguage(int index);
    void backupData();
    void restoreData();
    void showAbout();
    void showUserAgreement();
    void checkForUpdates();
    void onManualUpdateAvailable(const UpdateManifest& manifest, bool mandatory);
    void onManualUpToDate();
    void onManualUpdateCheckFailed(const QString& error);

    QSqlDatabase db;
    // The file the window was started on: a failed reopen leaves `db` empty,
    // and every later restore and reopen still needs the path.
    QString databasePath;
    QDateEdit* fromEdit = nullptr;
    QDateEdit* toEdit = nullptr;
    QLineEdit* customerFilterEdit = nullptr;
    QLineEdit* invoiceNoFilterEdit = nullptr;
    QTableWidget* table = nullptr;
    QLabel* summaryLabel = nullptr;
    QPushButton* reprintButton = nullptr;
    QPushButton* voidButton = nullptr;
    UpdateChecker* manualChecker = nullptr;
    bool manualCheckRunning = false;
    qint64 selectedId = 0;
    QString selectedInvoiceNo;
    QString selectedStatus;

    QComboBox* languageBox = nullptr;
};
