/*
 * Builds the About and user agreement dialogs. Each is created on the stack, run modally with
 * exec() and gone when exec() returns, and each ends through a Close-only button box wired to
 * reject. The About dialog's update button calls checkForUpdates on the window itself, so the
 * answer to a check comes back through the window's checker slots, not through this dialog.
 */
#include "ui/mainwindow.h"

#include "ui/dialogparts_p.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

const char kContactPhone[] = "+66 2 000 0000";
const char kAgreementResource[] = ":/eula.txt";

using DialogParts::named;

// Plain text, so a translation or argument holding angle brackets is shown literally; word wrap
// lets a long line grow the label downward, anchored top left.
QLabel* plainLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = named(new QLabel(text, parent), name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Close only, under our own text; Escape and the box both reject.
QDialogButtonBox* closeBox(QDialog* dialog, const QString& closeText)
{
    auto* box = named(new QDialogButtonBox(QDialogButtonBox::Close, dialog), "buttonBox");
    box->button(QDialogButtonBox::Close)->setText(closeText);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

} // namespace

void MainWindow::showAbout()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("aboutDialog"));
    dialog.setWindowTitle(tr("关于我们"));
    dialog.resize(560, 400);

    auto* root = new QVBoxLayout(&dialog);
    // Two lines separated by one blank line, each made of a translated caption and a translated
    // value.
    root->addWidget(plainLabel(&dialog, "introLabel",
                               tr("项目名: %1").arg(tr("Vellonex")) + QStringLiteral("\n\n")
                                   + tr("功能: %1").arg(tr("发票录入、打印与管理"))));
    root->addSpacing(12);

    auto* versionRow = new QHBoxLayout;
    // QCoreApplication::applicationVersion() is empty unless the application set a version, so
    // with none set only the caption shows.
    versionRow->addWidget(named(new QLabel(tr("版本: %1").arg(QCoreApplication::applicationVersion()), &dialog),
                                "versionLabel"));
    // Not a default button: Enter closes the dialog rather than going online.
    QPushButton* updateButton = DialogParts::pushButton(&dialog, "updateButton", tr("更新"));
    versionRow->addWidget(updateButton);
    versionRow->addStretch(1);
    root->addLayout(versionRow);
    root->addSpacing(12);

    root->addWidget(plainLabel(&dialog, "contactLabel", tr("联系电话: %1").arg(QLatin1String(kContactPhone))));
    root->addSpacing(12);
    root->addStretch(1);
    root->addWidget(closeBox(&dialog, tr("关闭")));

    // The check is tied to the window, not to the dialog: closing About while a check runs still
    // lets its answer reach the window's slots.
    connect(updateButton, &QPushButton::clicked, this, &MainWindow::checkForUpdates);
    dialog.exec();
}

void MainWindow::showUserAgreement()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("agreementDialog"));
    dialog.setWindowTitle(tr("用户协议"));
    dialog.resize(820, 640);

    auto* root = new QVBoxLayout(&dialog);
    auto* browser = named(new QTextBrowser(&dialog), "agreementBrowser");
    QFile file(QString::fromLatin1(kAgreementResource));
    // A missing or unreadable resource still opens the dialog, with a fallback line shown and a
    // warning that names the resource path.
    if (file.open(QIODevice::ReadOnly)) {
        // Plain text: whatever the file holds is shown as written, never as markup.
        browser->setPlainText(QString::fromUtf8(file.readAll()));
    } else {
        qWarning().noquote() << QStringLiteral("用户协议资源缺失: ") + QLatin1String(kAgreementResource);
        browser->setPlainText(tr("用户协议内容缺失"));
    }
    root->addWidget(browser);
    root->addWidget(closeBox(&dialog, tr("关闭")));

    dialog.exec();
}
