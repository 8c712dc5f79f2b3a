#pragma once

#include "data/tempfile.h"

#include <QFile>
#include <QString>

// A PDF that Qt's PDF writer prints into a file. The writer checks none of
// its writes: on a nearly full disk it ends "successfully" and leaves a file
// without its end. So the PDF goes into a file beside its target, and only
// once that file is known to be whole on disk does it replace the target;
// until then a file already at the target stays as it was.
//
//   PdfFile pdf(path);
//   if (!pdf.open(&why)) ...
//   printer.setOutputFileName(pdf.fileName());
//   ... print ...
//   if (!pdf.commit(&why)) ...   // the reason the system gave
class PdfFile {
public:
    explicit PdfFile(const QString& target);
    ~PdfFile();
    PdfFile(const PdfFile&) = delete;
    PdfFile& operator=(const PdfFile&) = delete;

    // Creates the empty file to print into, beside the target (beside the
    // file at the end of the links at the target), after removing what a
    // killed write to that target left there. It is marked as in use until
    // this object ends, so that another running copy's write to the same
    // target leaves it alone. It has the target's mode, or the mode any new
    // file of the user gets. A target that may not be written is refused
    // with the system's reason.
    bool open(QString* why);
    QString fileName() const;

    // Checks the printed file, syncs it to disk and renames it over the
    // target. On failure the file is removed and the target left alone.
    bool commit(QString* why);

    // For a print that failed: removes the file, and gives the system's
    // reason where the file shows one (it was cut short or left empty),
    // else nothing.
    QString discard();

    // "无法写入 PDF: <path>", followed by the reason when there is one: the
    // message of every PDF that could not be written.
    static QString failureText(const QString& path, const QString& why);

    // True when `path` holds a whole PDF as Qt writes one: it ends with the
    // line "%%EOF", and its cross-reference table starts exactly where the
    // trailer says, which holds only if every byte before it arrived.
    static bool isWhole(const QString& path);

private:
    QString target; // empty when the links at the path go round
    QString targetError;
    DiskFile::TempFile temp; // removed with this object unless committed
    bool committed = false;
};
