#pragma once

#include "print/layout/printlayout.h"

#include <QWidget>

// The sample invoice drawn through a layout on a white page scaled to fit
// the widget, with the calibration offsets applied.
class LayoutPreviewWidget : public QWidget {
    Q_OBJECT
public:
    explicit LayoutPreviewWidget(QWidget* parent = nullptr);

    void setPrintLayout(const PrintLayout& layout);
    void setOffsets(double xMm, double yMm);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PrintLayout layout;
    double offsetXmm = 0;
    double offsetYmm = 0;
};
