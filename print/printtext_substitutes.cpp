#include "print/printtext.h"

#include <QFont>

namespace PrintText {

void registerFontSubstitutes()
{
#ifndef Q_OS_WIN
    // The program asks for the Windows fonts by name everywhere; elsewhere the
    // Noto CJK and TLWG fonts stand in, with a Thai face for the Thai names.
    static bool done = false;
    if (done)
        return;
    done = true;
    QFont::insertSubstitutions(QStringLiteral("SimSun"),
                               {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                                QStringLiteral("Norasi"), QStringLiteral("Garuda")});
    QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei"),
                               {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Garuda")});
    QFont::insertSubstitutions(QStringLiteral("Leelawadee UI"),
                               {QStringLiteral("Garuda"), QStringLiteral("Loma"), QStringLiteral("Noto Sans CJK SC")});
#endif
}

} // namespace PrintText
