/*
 * Paints a preview of a print layout: a grey background, with a white page scaled to the widget
 * and centred on it. The sample invoice is drawn on the page by renderSamplePage with the stored
 * offsets. Each setter stores its value and schedules a repaint.
 */
#include "ui/layoutpreviewwidget.h"

#include "print/invoicerenderer.h"

#include <QPainter>

#include <algorithm>

LayoutPreviewWidget::LayoutPreviewWidget(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(240);
    setAutoFillBackground(false);
}

void LayoutPreviewWidget::setPrintLayout(const PrintLayout& newLayout)
{
    layout = newLayout;
    update();
}

void LayoutPreviewWidget::setOffsets(double xMm, double yMm)
{
    offsetXmm = xMm;
    offsetYmm = yMm;
    update();
}

void LayoutPreviewWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, width(), height()), QColor(0xec, 0xec, 0xec));
    // A zero, negative or NaN paper size leaves only the grey background.
    if (!(layout.paperWidth > 0) || !(layout.paperHeight > 0))
        return;

    const double w = width();
    const double h = height();
    // The 16 px leaves an 8 px margin on each side. A 400 × 300 widget and 210 × 297 mm paper give
    // min(1.83, 0.96), so the page is about 201 × 284 px.
    const double scale = std::min((w - 16) / layout.paperWidth, (h - 16) / layout.paperHeight);
    if (!(scale > 0))
        return;

    const double pageW = layout.paperWidth * scale;
    const double pageH = layout.paperHeight * scale;
    painter.translate((w - pageW) / 2, (h - pageH) / 2);
    const QRectF page(0, 0, pageW, pageH);
    painter.fillRect(page, Qt::white);
    painter.setPen(QPen(QColor(0x99, 0x99, 0x99), 1));
    painter.drawRect(page);
    renderSamplePage(painter, page.size(), layout, offsetXmm, offsetYmm);
}
