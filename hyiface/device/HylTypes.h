#pragma once

#include <cstdint>

// Value types shared by the device model, the protocol codecs and the programs above them. Each
// enumeration has the width it has on the wire or in the records; a value without a named enumerator
// is still a valid value (devices report kinds and states newer than this program), so code that turns
// one into text goes through the HylUtil lookups, which never fail.

// Kind of device. Signed: -1 stands for an unsupported device and sorts before every real kind.
enum HylDeviceType : int8_t {
    HYL_DEV_UNSUPPORTED = -1,
    HYL_DEV_NONE = 0,
    HYL_DEV_BRUVEL_LF = 1,
    HYL_DEV_HYDREL_LF = 2,
    HYL_DEV_QRDX = 3,
    HYL_DEV_BRUVEL = 4,
    HYL_DEV_HYDREL_HF = 5,
    HYL_DEV_BRUVEL_HF = 6,
    HYL_DEV_HYDREL_AF = 7,
    HYL_DEV_GANTRY_UNIT = 8,
    HYL_DEV_GANTRY_SPAN = 9,
    HYL_DEV_TETHRA = 10,
    HYL_DEV_RELAY_GANTRY = 11,
    HYL_DEV_BRIDGE_CARD = 12,
    HYL_DEV_POWER_CELL = 13,
    HYL_DEV_RELAY_NODE = 14,
    HYL_DEV_PELLOW = 15,
    HYL_DEV_QVR = 16,
    HYL_DEV_PELLOW_GANTRY_UNIT = 17,
    HYL_DEV_HYDREL_PW = 18,
    HYL_DEV_HYDREL_MF = 'A',
    HYL_DEV_ZQ = 'B',
    HYL_DEV_FFT_TXT_FILE = 'C', // a recorded spectrum log replayed as a device
    HYL_DEV_WAV_BIN_FILE = 'D', // a recorded WAV file replayed as a device
};

// A replayed spectrum log or WAV file standing in as a device.
inline bool isReplayedFile(HylDeviceType type)
{
    return type == HYL_DEV_FFT_TXT_FILE || type == HYL_DEV_WAV_BIN_FILE;
}

enum HylDeviceStatus : uint8_t {
    HYL_STAT_READY = 0,
    HYL_STAT_ACQ_NOT_READY = 1,
    HYL_STAT_NOT_READY = 2,
    HYL_STAT_CONFIG_FAILED = 3,
    HYL_STAT_BAUD_RATE_CONFIG = 4,
    HYL_STAT_FILESYSTEM_FAULT = 5,
};

enum HylSyncStatus : uint8_t {
    HYL_SYNC_DISABLED = 0,
    HYL_SYNC_OUT = 1,
    HYL_SYNC_OUT_PPS_TIME = 2,
    HYL_SYNC_NO_PPS = 3,
    HYL_SYNC_SYNCING_TO_PPS = 4,
    HYL_SYNC_PPS_SYNCHRONIZED = 5,
    HYL_SYNC_NO_PPS_RE = 6,
    HYL_SYNC_SYNCING_TO_PPS_RE = 7,
    HYL_SYNC_PPS_SYNCHRONIZED_RE = 8,
};

// Source of a device clock in bits 0 to 6; bit 7 set marks a PPS-disciplined source.
enum HylTimeSource : uint8_t {
    HYL_TIME_NOT_SET = 0,
    HYL_TIME_MANUAL = 1,
    HYL_TIME_RTC = 2,
    HYL_TIME_FILESYSTEM = 3,
    HYL_TIME_NTP = 4,
    HYL_TIME_GPS = 5,
    HYL_TIME_PTP = 6,
    HYL_TIME_PPS_FLAG = 0x80,
};

// Drive state of a recorder.
enum ArrayStorageStat : uint8_t {
    HYL_HDD_UNKNOWN = 0,
    HYL_HDD_NOT_PRESENT = 1,
    HYL_HDD_PRESENT = 2,
    HYL_HDD_ERROR = 3,
};

// Code byte of a control command: an ASCII letter (or "[").
enum HylCommandCode : uint8_t {
    HYL_CMD_SET_TIME = 'A',
    HYL_CMD_SET_BAUD = 'B',
    HYL_CMD_COLLECT_DATA = 'C',
    HYL_CMD_JOB_SETUP = 'D',
    HYL_CMD_ENQUIRE = 'E',
    HYL_CMD_ENQUIRE_SETUP = 'F',
    HYL_CMD_READ_FILE = 'H',
    HYL_CMD_WRITE_FILE = 'I',
    HYL_CMD_DELETE_FILE = 'J',
    HYL_CMD_DIR_LISTING = 'K',
    HYL_CMD_FILE_SIZE = 'L',
    HYL_CMD_RENAME_FILE = 'M',
    HYL_CMD_COPY_FILE = 'N',
    HYL_CMD_DELETE_FOLDER = 'O',
    HYL_CMD_STOP_STREAMS = 'Q',
    HYL_CMD_ENQUIRE_TRIGGERS = 'R',
    HYL_CMD_SETUP_TRIGGER = 'S',
    HYL_CMD_REMOVE_TRIGGER = 'T',
    HYL_CMD_CLEAR_TRIGGERS = 'U',
    HYL_CMD_RESET_PASSWD = 'V',
    HYL_CMD_RESET_DEVICE = 'Y',
    HYL_CMD_ENQUIRE_BATT = 'Z',
    HYL_CMD_ENQUIRE_SYNC = '[',
};

enum HylBattStatus : uint8_t {
    HYL_BATT_NO_DATA = 0,
    HYL_BATT_CHARGING = 1,
    HYL_BATT_DISCHARGING = 2,
    HYL_BATT_NOT_CHARGING = 3,
};

// Failures of a command channel.
enum HylControlError : int32_t {
    HYL_CTL_NOT_CONNECTED = 0,
    HYL_CTL_SOCKET_WRITE_ERROR = 1,
    HYL_CTL_SOCKET_CONNECT_TIMEOUT = 2,
    HYL_CTL_SERIAL_WRITE_ERROR = 3,
    HYL_CTL_SERIAL_PORT_ERROR = 4,
    HYL_CTL_NOT_CONNECTED_TIMEOUT = 5,
};

// Reachability of a device.
enum HylNetworkStatus : int32_t {
    HYL_NET_REACHABLE = 0,
    HYL_NET_UNREACHABLE = 1,
    HYL_NET_NO_IP = 2,
    HYL_NET_PENDING = 3,
    HYL_NET_NOT_FOUND = 4,
};

// State of a command channel or of one stream port.
enum HylPortConnStatus : int32_t {
    HYL_CONN_UNKNOWN = 0,
    HYL_CONN_UNAVAILABLE = 1,
    HYL_CONN_AVAILABLE = 2,
    HYL_CONN_CONNECTED = 3,
    HYL_CONN_LOST = 4,
};

enum HylChannel : int32_t {
    HYL_CHAN_COMMAND = 0,
    HYL_CHAN_EPOCH = 1,
};

// Physical link of a device (one byte in enquiry answers); t_eLINKBOARD is the same set held in 32 bits.
enum HylLinkType : uint8_t {
    HYL_LINK_UNKNOWN = 0,
    HYL_LINK_SERIAL_RS232 = 1,
    HYL_LINK_USB = 2,
    HYL_LINK_ETHERNET = 3,
    HYL_LINK_SERIAL_RS422 = 4,
    HYL_LINK_SERIAL_RS485 = 5,
    HYL_LINK_DSL = 6,
    HYL_LINK_BLUETOOTH = 7,
    HYL_LINK_SERIAL_BT = 8,
};
enum t_eLINKBOARD : int32_t {};

// A device port, valued by its TCP port number.
enum HylPort : uint16_t {
    HYL_PORT_FTP = 21,
    HYL_PORT_COMMAND = 50000,
    HYL_PORT_WAV_STREAM = 51678,
    HYL_PORT_FFT_STREAM = 51679,
    HYL_PORT_EPOCH_STREAM = 51680,
    HYL_PORT_SENSOR_STREAM = 51681,
};

// Where a device's job configuration stands, as the device controllers record it.
enum HylJobConfigStatus : int32_t {
    HYL_JOBCFG_CLEARED = 0,
    HYL_JOBCFG_SENT = 1,     // a job set-up sent, its answer awaited
    HYL_JOBCFG_ACCEPTED = 2, // the device answered the job set-up without an error
    HYL_JOBCFG_REJECTED = 3, // the device answered the job set-up with an error
};

// Last job set-up error a device reported; the job set-up payloads give the values meaning. Those that
// carry more: the tag the device did not know or whose length was wrong (with its key), and the values it
// refused (with a verdict on each tag).
enum JobErrCode : uint16_t {
    JOB_ERR_UNKNOWN_TAG = 0xFFF3,
    JOB_ERR_TAG_LENGTH = 0xFFF4,
    JOB_ERR_TAG_VALUES = 0xFFF5,
};

// Host-side state of an event trigger.
enum TrigRegime : uint8_t {
    TRIG_INACTIVE = 0,
    TRIG_WAITING = 1, // the test is met, waiting for the duration
    TRIG_RUNNING = 2, // the event is running
    TRIG_HOLDING = 3, // holding after the test stopped being met
};

// Sample rate and analysed spectrum bandwidth, in Hz.
enum SampRate : uint32_t {};
enum SpectrumBw : uint32_t {};

// dB reference kind of displayed levels, as the settings records and job files hold it.
enum eReferenceType : int32_t {
    REF_DB_UPA = 0,     // "dB re 1 µPa"
    REF_KIND_1 = 1,     // offered nowhere; levels scale as with REF_DB_UPA
    REF_DB_UPA2_HZ = 2, // "dB re µPa^2/Hz"
    REF_DBV = 3,        // "dBV"
    REF_DBV2_HZ = 4,    // "dBV^2/Hz"
};

// Logging mode of one kind of data.
enum HylLogMode : uint16_t {
    HYL_LOG_OFF = 0,
    HYL_LOG_ON = 1,
    HYL_LOG_ON_EPOCH = 2, // logging while an epoch trigger is met
};

// How a device, or the program's own spectrum processor, reduces the FFTs it accumulates to one output
// spectrum.
enum HylFftProc : uint16_t {
    HYL_FFT_MEAN = 4, // the mean of the accumulated FFTs
    HYL_FFT_PEAK = 5, // each bin's highest value
    // A running filter over the FFTs, weighted by the FFT weighting, carried from one spectrum to the next.
    HYL_FFT_FILTERED = 6,
};

// Function of a device's auxiliary pin: the synchronisation type in the low five bits (bit 0 set: sync
// out, else in; bit 1 set: on the rising edge, else the falling one), and the wake flag.
enum AuxPinFunc : uint16_t {
    AUX_SYNC_IN_FALLING = 0,
    AUX_SYNC_OUT_FALLING = 1,
    AUX_SYNC_IN_RISING = 2,
    AUX_SYNC_OUT_RISING = 3,
    AUX_SYNC_DISABLED = 4,
    AUX_SYNC_TYPE_MASK = 0x1F,
    AUX_SYNC_OUT_BIT = 0x01,
    AUX_SYNC_RISING_BIT = 0x02,
    AUX_WAKE_FROM_STANDBY = 0x20, // the device may be woken from standby with the shorting plug
};

// Message sent on a device's auxiliary pin.
enum AuxPinMsg : uint32_t {
    AUX_MSG_PPS_PLAIN = 0, // the PPS pulse carries no time
    AUX_MSG_PPS_TIME = 1,  // the PPS pulse carries the time
};

// Control mode of an array: which log tags carry the recording, the members' or the array's own
// (also the type of the battery-conservation setting, 0 off and 1 on).
enum GtnControlMode : uint32_t {
    GTN_CTRL_MEMBER_LOGGING = 0,
    GTN_CTRL_ARRAY_LOGGING = 1,
};

// Bits per WAV sample: 16, 24 or 32.
using HylWavBitDepth = uint8_t;

// Byte order of WAV samples: 1 = little endian, 0 = big endian.
using HylByteOrder = uint8_t;

// Packed WAV sample format: bits 0 to 6 bytes per sample, bit 7 set = little endian
// (2, 3, 4 big endian; 130, 131, 132 little endian).
using HylWavDataFormat = uint8_t;
// 24-bit little-endian samples, the format the program records.
inline constexpr HylWavDataFormat HYL_WAV_FORMAT_LE24 = 0x80 | 3;

// One byte with three uses, each with names of its own over the same values:
// - FFT_LOG_*: the kind of a spectrum/event text log; any other value is written as a spectrum log;
// - FFT_DISP_*: the upper chart's display mode, also held in a job's per-device settings;
// - FFT_PROC_*: what a wave stream processor computes from the waveforms, as the display mode asks.
enum FFTMode : uint8_t {
    FFT_LOG_SPECTRUM = 0,
    FFT_LOG_SOUND_EXPOSURE = 2,
    FFT_LOG_IMPULSES = 4,
    FFT_LOG_ACCEL_MAG = 6,
    FFT_LOG_BATTERY = 7,
    FFT_LOG_WAV_TIME_TEST = 8,
    FFT_LOG_CLICKS = 9,
    FFT_LOG_NOISE_CALIBRATION = 10,

    FFT_DISP_SPECTRUM = 0,     // one spectrum plot per device
    FFT_DISP_MULTIPLE_FFT = 1, // one spectrum plot for all devices
    FFT_DISP_PKRMS = 2,        // sound level statistics
    FFT_DISP_WAVE = 3,
    FFT_DISP_IMPULSES_DB = 4,
    FFT_DISP_IMPULSES_UPA = 5,
    FFT_DISP_CLICK = 9,
    FFT_DISP_NONE = 11,

    FFT_PROC_STATISTICS = 2, // wave statistics and sound exposure
    FFT_PROC_RAW_WAVE = 3,
    FFT_PROC_IMPULSES_DB = 4,
    FFT_PROC_IMPULSES_UPA = 5,
    FFT_PROC_CLICKS = 9,
};

// Sensor record that a sensor log takes.
enum SENSOR_LOG_TYPE : int32_t {
    SENSOR_LOG_ACCEL_MAG = 0,
    SENSOR_LOG_BATTERY = 1,
};
