#pragma once

#include <QString>

// Calls that can fail take an optional `QString* error` as their last
// parameter; a caller that does not care passes nothing.
namespace Error {

inline void set(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace Error
