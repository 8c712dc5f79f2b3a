#pragma once

#include <QHash>
#include <QString>

// The built-in translations of the interface, keyed by the whole source text
// exactly as the program passes it to translation (no context). Each map is
// built on first use and then shared, read-only, for the rest of the run.
const QHash<QString, QString>& englishCatalogue();
const QHash<QString, QString>& thaiCatalogue();
