#pragma once

#include "data/records.h"
#include "print/layout/printlayout.h"

#include <QPointF>
#include <QSizeF>
#include <QStringList>

class QPainter;

// One page of an invoice drawn through a layout: text only, each page with
// its own rows, its own totals and its own amount in words. The same code
// draws the preview, the test page and the printed invoice.

// The six cells of item row `rowNumber` (1-based, running on across pages).
QStringList itemRowCells(int rowNumber, const InvoiceItem& item);

// Where an element sits on the page, in mm: (block x + dx, row * lineGap + block y + dy).
QPointF elementPosition(const LayoutBlock& block, const LayoutElement& element);

// `pageSize` is the whole page in the painter's device pixels, the painter's
// origin its top left corner. `page` counts from 0.
void renderInvoicePage(QPainter& painter, const QSizeF& pageSize, const PrintLayout& layout, const Invoice& invoice,
                       const Company& company, double offsetXmm, double offsetYmm, int page);

// Page 0 of the built-in sample invoice.
void renderSamplePage(QPainter& painter, const QSizeF& pageSize, const PrintLayout& layout, double offsetXmm,
                      double offsetYmm);

// The sample data of the test page and the preview.
Company sampleCompany();
Invoice sampleInvoice();
