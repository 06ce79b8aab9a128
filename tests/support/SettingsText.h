#pragma once

// Settings as the program reads them from a file that holds exactly `text`, for the records to load from
// and save into.

#include <QByteArray>

#include <memory>

#include "qtcommon/settings/KvlSettingsFile.h"

inline std::unique_ptr<KvlSettingsMap> settingsFromText(const QByteArray &text)
{
    return std::make_unique<KvlSettingsMap>(
        KvlSettingsFile::fromBytes(text, QStringLiteral("test.ini")).values(),
        QStringLiteral("Settings file test.ini"));
}
