#pragma once

#include <QHash>
#include <QString>

// The built-in translations of the interface, keyed by the whole source text
// exactly as the program passes it to translation (no context). Each map is
// built on first use and then shared, read-only, for the rest of the run.
const QHash<QString, QString>& englishCatalogue();
const QHash<QString, QString>& thaiCatalogue();

// The toolkit asks for the captions of its standard buttons (OK, Cancel,
// Yes, No, ...) under this context; it ships no Thai catalogue for them.
inline constexpr char kStandardButtonContext[] = "QPlatformTheme";
// Thai captions keyed by the toolkit's own source texts ("OK", "&Yes", ...),
// looked up under kStandardButtonContext only, so that they never meet the
// program's own texts.
const QHash<QString, QString>& thaiStandardButtons();
