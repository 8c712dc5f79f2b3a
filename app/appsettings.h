#pragma once

#include <QString>

// "config.ini": print calibration offsets and the interface language.
// Never cached: load a fresh record, change one value, save all keys.
struct AppSettings {
    QString iniPath;
    double printerOffsetXmm = 0;
    double printerOffsetYmm = 0;
    QString uiLanguage;

    explicit AppSettings(const QString& path);

    bool load();
    bool save() const;
    void setPrinterOffsets(double xMm, double yMm);
};

// High bound first, then low bound: NaN ends up at the low bound.
double clampValue(double value, double low, double high);
