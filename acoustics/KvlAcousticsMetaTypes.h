#pragma once

#include <QMetaType>

#include <deque>
#include <memory>

#include "hyiface/device/HylDevice.h"
#include "hyiface/logfiles/StatisticsRecords.h"
#include "hyiface/protocol/HylTrigger.h"
#include "kvlqtacoustics_export.h"

// The statistics records (and the device copy that goes with a republished header) cross threads in queued
// connections as std::shared_ptr values; the last holder frees them.
Q_DECLARE_METATYPE(std::shared_ptr<SWavStatistics>)
Q_DECLARE_METATYPE(std::shared_ptr<SImpulseStatistics>)
Q_DECLARE_METATYPE(std::shared_ptr<SImpulseOctStatistics>)
Q_DECLARE_METATYPE(std::shared_ptr<SClickStatistics>)
Q_DECLARE_METATYPE(std::shared_ptr<std::deque<double>>)
Q_DECLARE_METATYPE(std::shared_ptr<HylDevice>)
Q_DECLARE_METATYPE(std::shared_ptr<HylTrigger>)

// Registers the record types under their spelled-out names as well (for connections made by signature).
// Safe to call from any thread, any number of times; the processors call it on construction.
KVLQTACOUSTICS_EXPORT void kvlRegisterAcousticsMetaTypes();
