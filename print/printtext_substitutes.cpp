#include "print/printtext.h"

#include <QFont>

namespace PrintText {

void registerFontSubstitutes()
{
#ifndef Q_OS_WIN
    // The program asks for the Windows fonts by name everywhere; elsewhere
    // Debian's fonts stand in, with a Thai face for the Thai names.
    static bool done = false;
    if (done)
        return;
    done = true;
    // AR PL UMing is a Song face with SimSun's widths (1 em Han, half-width
    // Latin), and its glyphs copy back out of a printed PDF as the text that
    // was drawn; Noto CJK would not (see below). Noto Serif CJK covers the
    // rarer Han characters UMing lacks.
    QFont::insertSubstitutions(QStringLiteral("SimSun"),
                               {QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC"),
                                QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Norasi"),
                                QStringLiteral("Garuda")});
    // The statement fonts come first from faces whose glyphs copy back out of
    // a PDF as the text that was drawn: Noto CJK shares glyphs with the Kangxi
    // radicals (谷 copies as ⾕) and drops digits in Latin runs; WenQuanYi
    // Micro Hei does neither, and Noto Sans Thai keeps more Thai intact than
    // the TLWG faces, which swap tone marks for glyphs that copy as nothing.
    QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei"),
                               {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                QStringLiteral("Noto Sans Thai"), QStringLiteral("Garuda")});
    QFont::insertSubstitutions(QStringLiteral("Leelawadee UI"),
                               {QStringLiteral("Noto Sans Thai"), QStringLiteral("Garuda"), QStringLiteral("Loma"),
                                QStringLiteral("Noto Sans CJK SC")});
#endif
}

} // namespace PrintText
