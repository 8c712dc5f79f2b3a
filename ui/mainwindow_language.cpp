#include "ui/mainwindow.h"
#include "ui/dialogparts_p.h"

#include "app/appsettings.h"
#include "app/language.h"
#include "app/paths.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QMessageBox>
#include <QProcess>
#include <QSignalBlocker>
#include <QtDebug>

void MainWindow::fillLanguageBox()
{
    for (const QString& code : supportedLanguageCodes())
        languageBox->addItem(languageDisplayName(code), code);
    languageBox->setCurrentIndex(languageBox->findData(currentLanguageCode()));
    // Connected only now, so the initial entry is not taken for a choice.
    connect(languageBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &MainWindow::changeLanguage);
}

// The running program keeps its language: the choice is stored for the next
// start, which a restart brings forward.
void MainWindow::changeLanguage(int index)
{
    const QString code = languageBox->itemData(index, Qt::UserRole).toString();
    if (code.isEmpty())
        return;

    AppSettings settings(configFilePath());
    settings.load();
    const QString stored = chosenLanguageCode(settings.uiLanguage);
    settings.uiLanguage = code;
    if (!settings.save()) {
        DialogParts::tell(this, QMessageBox::Warning, tr("语言"), tr("配置文件写入失败"));
        // Back to the language the next start will really use.
        const QSignalBlocker blocker(languageBox);
        languageBox->setCurrentIndex(languageBox->findData(stored));
        return;
    }

    if (!DialogParts::askYesNo(this, QMessageBox::Question, tr("语言"), tr("语言将在重启后生效，是否立即重启？")))
        return;
    const QString program = QCoreApplication::applicationFilePath();
    if (!QProcess::startDetached(program, {})) {
        // Quitting now would leave the user with no program at all.
        qWarning().noquote() << QStringLiteral("无法重启程序: ") + program;
        DialogParts::tell(this, QMessageBox::Warning, tr("语言"), tr("无法重启程序"));
        return;
    }
    QCoreApplication::quit();
}
