#pragma once

#include "recordingdevice.h"

#include <QPageLayout>
#include <QPrintEngine>
#include <QPrinter>
#include <QSizeF>

#include <memory>

// A print engine that records like RecordingEngine and can misbehave the
// ways real drivers do. Pages at 10 px per mm.
class FakePrintEngine : public RecordingEngine, public QPrintEngine {
public:
    FakePrintEngine();

    // What to get wrong.
    QSizeF reportedPaperMm; // valid: the driver answers this paper instead
    bool failBegin = false;
    bool refuseNewPage = false;
    bool failEnd = false;
    bool errorAtEnd = false;

    // What happened.
    int beginCalls = 0;
    int newPageCalls = 0;
    int pageSizeRequests = 0;
    bool ended = false;

    bool begin(QPaintDevice* device) override;
    bool end() override;

    void setProperty(PrintEnginePropertyKey key, const QVariant& value) override;
    QVariant property(PrintEnginePropertyKey key) const override;
    bool newPage() override;
    bool abort() override;
    int metric(QPaintDevice::PaintDeviceMetric metric) const override;
    QPrinter::PrinterState printerState() const override;

private:
    QPageLayout pageLayout;
    QPrinter::PrinterState state = QPrinter::Idle;
};

struct FakePrintEngineHolder {
    std::unique_ptr<FakePrintEngine> engine = std::make_unique<FakePrintEngine>();
};

// The holder is a base in front of QPrinter, so the engine outlives the printer.
class FakePrinter : private FakePrintEngineHolder, public QPrinter {
public:
    FakePrinter();
    FakePrintEngine& fake() { return *engine; }
};
