/*
 * Implements a print engine that stands in for a printer driver in tests. It keeps a QPageLayout
 * at 254 dpi and answers property and metric queries from it. It can be told to fail begin,
 * newPage or end, report an error state at end, or substitute a different paper size. Counters
 * record how often begin, newPage and page-size requests arrive, so tests can check what the print
 * engine asked for. FakePrinter installs the engine as both the paint and print engine of a
 * QPrinter.
 */
#include "fakeprinter.h"

#include <QPageSize>

#include <cmath>
#include <utility>

namespace {
// 254 dots per inch over 25.4 mm per inch gives exactly 10 px per mm, so millimetre sizes convert
// to whole pixels.
const int kDpi = 254;
}

// Starts as A4 portrait with 10 mm margins until the printer sends its own layout.
FakePrintEngine::FakePrintEngine()
    : pageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter)
{
}

bool FakePrintEngine::begin(QPaintDevice* device)
{
    // Counted before the failure check, so a refused begin still shows up in beginCalls.
    ++beginCalls;
    if (failBegin)
        return false;
    state = QPrinter::Active;
    // The state becomes Active only on the path that goes on to the recording engine.
    return RecordingEngine::begin(device);
}

bool FakePrintEngine::end()
{
    ended = true;
    // ended is set whatever the outcome, and errorAtEnd and failEnd are independent, so end can
    // succeed while the printer reports Error.
    state = errorAtEnd ? QPrinter::Error : QPrinter::Idle;
    return !failEnd;
}

void FakePrintEngine::setProperty(PrintEnginePropertyKey key, const QVariant& value)
{
    switch (key) {
    case PPK_QPageSize: {
        ++pageSizeRequests;
        QPageSize size = value.value<QPageSize>();
        // Simulates a driver that ignores the requested paper: the request is still counted, but
        // the layout takes the reported millimetre size as an exact custom size.
        if (reportedPaperMm.isValid())
            size = QPageSize(reportedPaperMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
        pageLayout.setPageSize(size);
        break;
    }
    case PPK_QPageMargins: {
        const auto margins = value.value<std::pair<QMarginsF, QPageLayout::Unit>>();
        pageLayout.setUnits(margins.second);
        pageLayout.setMargins(margins.first);
        break;
    }
    case PPK_QPageLayout:
        pageLayout = value.value<QPageLayout>();
        break;
    case PPK_FullPage:
        pageLayout.setMode(value.toBool() ? QPageLayout::FullPageMode : QPageLayout::StandardMode);
        break;
    case PPK_Orientation:
        pageLayout.setOrientation(QPageLayout::Orientation(value.toInt()));
        break;
    // Other keys are accepted and dropped.
    default:
        break;
    }
}

QVariant FakePrintEngine::property(PrintEnginePropertyKey key) const
{
    switch (key) {
    case PPK_QPageLayout:
        return QVariant::fromValue(pageLayout);
    case PPK_QPageSize:
        return QVariant::fromValue(pageLayout.pageSize());
    case PPK_QPageMargins:
        return QVariant::fromValue(std::pair<QMarginsF, QPageLayout::Unit>(pageLayout.margins(), pageLayout.units()));
    case PPK_FullPage:
        return pageLayout.mode() == QPageLayout::FullPageMode;
    case PPK_Resolution:
        return kDpi;
    case PPK_Orientation:
        return int(pageLayout.orientation());
    case PPK_PageRect:
        // Pixel rectangles follow the layout at kDpi; with A4 and 10 mm margins the paint rect is
        // 190 x 277 mm, which is 1900 x 2770 px.
        return pageLayout.paintRectPixels(kDpi);
    case PPK_PaperRect:
        return pageLayout.fullRectPixels(kDpi);
    default:
        return QVariant();
    }
}

bool FakePrintEngine::newPage()
{
    ++newPageCalls;
    // A refused page leaves page unchanged, but the attempt is still counted.
    if (refuseNewPage)
        return false;
    ++page;
    return true;
}

bool FakePrintEngine::abort()
{
    state = QPrinter::Aborted;
    return true;
}

int FakePrintEngine::metric(QPaintDevice::PaintDeviceMetric m) const
{
    // In full-page mode the paint rectangle is the whole paper.
    const QRect paint = pageLayout.paintRectPixels(kDpi);
    const QRectF paintMm = pageLayout.paintRect(QPageLayout::Millimeter);
    switch (m) {
    case QPaintDevice::PdmWidth:
        return paint.width();
    case QPaintDevice::PdmHeight:
        return paint.height();
    case QPaintDevice::PdmWidthMM:
        // Millimetre metrics are rounded to the nearest whole mm from the same paint rectangle as
        // the pixel metrics.
        return int(std::lround(paintMm.width()));
    case QPaintDevice::PdmHeightMM:
        return int(std::lround(paintMm.height()));
    case QPaintDevice::PdmDpiX:
    case QPaintDevice::PdmDpiY:
    case QPaintDevice::PdmPhysicalDpiX:
    case QPaintDevice::PdmPhysicalDpiY:
        return kDpi;
    case QPaintDevice::PdmNumColors:
        return INT_MAX;
    case QPaintDevice::PdmDepth:
        return 32;
    case QPaintDevice::PdmDevicePixelRatio:
        return 1;
    case QPaintDevice::PdmDevicePixelRatioScaled:
        return int(QPaintDevice::devicePixelRatioFScale());
    }
    return 0;
}

QPrinter::PrinterState FakePrintEngine::printerState() const
{
    return state;
}

FakePrinter::FakePrinter() : QPrinter(QPrinter::HighResolution)
{
    // The holder base is built before QPrinter, so engine already exists when it is handed over as
    // both engines.
    setEngines(engine.get(), engine.get());
}
