#pragma once

#include <QWidget>

#include "hyiface/device/HylTypes.h"
#include "kvlqtgui_export.h"

class HylJobSettings;

namespace Ui {
class KvlFftSettingsPane;
}

// Edits a device's spectrum logging: log mode and log file length (1 to 99 min). Signals each real
// change of either value, whether the user or a setter made it. GUI thread only.
class KVLQTGUI_EXPORT KvlFftSettingsPane : public QWidget
{
    Q_OBJECT

public:
    explicit KvlFftSettingsPane(QWidget *parent = nullptr);
    ~KvlFftSettingsPane() override;

    HylLogMode logMode() const;
    // Selects the entry at the position equal to the mode (0 off, 1 on, 2 epoch trigger).
    void setLogMode(const HylLogMode &mode);
    int logFileLen() const;
    void setLogFileLen(const unsigned int &minutes);
    // Log length, then log mode by position, from the job's spectrum getters.
    void setFftSettings(const HylJobSettings &settings);

signals:
    void logModeChanged(HylLogMode mode);
    void logFileLenChanged(int len);

private:
    Ui::KvlFftSettingsPane *m_ui;
};
