#pragma once

#include <QCoreApplication>

// The translation context of the invoice repository's sources.
namespace InvoiceRepo {

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(InvoiceRepo)
};

} // namespace InvoiceRepo
