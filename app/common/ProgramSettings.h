#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <QStringList>

#include <cstdint>
#include <memory>

#include "qtcommon/settings/KvlSettingsFile.h"
#include "tarn2app_export.h"

// The main window's program settings. All but timeUTC and firstRun are kept in "IniProg.ini" in the
// per-user application-data folder; the Charts page gets a copy when it is made.
struct TARN2APP_EXPORT SProgramSettings
{
    uint8_t startJob = 0; // "Work With Saved Job": restore the last job at start
    uint8_t askAgain = 0; // "Don't ask again": the start-up dialog runs as a plain splash
    int32_t posX = 0;     // window geometry
    int32_t posY = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool isMaximized = false;
    bool isSplitterVert = true;      // "Vertical Chart Display"
    bool arrayRegime = true;         // "Array Mode"
    bool checkSameFFTWAVRate = true; // "Set the Same WAV and FFT Rates"
    bool timeUTC = true;             // "UTC" times on the Charts page; not stored
    bool firstRun = false;           // "IniProg.ini" was not there when read; not stored

    // application-data folder + "/IniProg.ini"
    static QString filePath();
    // application-data folder + "/LastJob.ini": the last job, beside the program settings
    static QString lastJobPath();

    // The file as last read or written (not stored): a write keeps every line whose value the program did
    // not change as it stands, one that could not be read included.
    std::shared_ptr<KvlSettingsFile> file;

    // Reads the file at path into the record. No regular file there: firstRun is set and the fields keep
    // their values. A key missing from an existing file reads 0 or false, not the default; a value that is
    // there but does not read as its kind reads the same, with a warning line, and is named in problems().
    void read(const QString &path = filePath());
    // Writes the ten stored keys into the file at path: the previous file is kept as "IniProg.ini.bak", the
    // new one replaces it only once completely written. False when it could not be (a full disk), the file
    // there left as it was; why goes to *error.
    bool write(const QString &path = filePath(), QString *error = nullptr) const;
    // What could not be read when the file was last read ("IniProg.ini: [General] startJob is not a number").
    QStringList problems() const { return m_problems; }
    // Whether the start-up choice (startJob) was read from the file or made at a first run; an existing file
    // without a readable one gives "Start New Job" that the user did not choose.
    bool hasStartChoice() const;

private:
    KvlSettingsFile::Values values() const;
    QStringList m_problems;
};

// Window geometry rules of the main window, as pure functions.
namespace WindowGeometry {

// Keeps the saved rectangle when it lies wholly inside the available geometry (touching its edges is
// inside) with a width and height above 0; otherwise writes the replacement into the settings: 85 % of
// the available width and height, placed at the available geometry's top-left corner when the window was
// maximised, else at 7.5 % of the available width and height from the desktop origin.
TARN2APP_EXPORT void fitSaved(SProgramSettings &settings, const QRect &available);

// The rectangle to give the window: the saved one, its top edge moved down by the title-bar height when
// it lies above that height.
TARN2APP_EXPORT QRect toApply(const SProgramSettings &settings, int titleBarHeight);

// Stores the geometry of a closing window: frame position and client size, or, when maximised, 75 % of
// the client size at a 10 % offset (the geometry it comes back to when restored from maximised).
TARN2APP_EXPORT void store(SProgramSettings &settings, QPoint framePos, QSize clientSize, bool maximized,
                           int titleBarHeight);

} // namespace WindowGeometry
