/*
 * Registers seven shared_ptr types with Qt's meta-type system by name, through the initialiser of
 * a function-local static.
 */
#include "acoustics/KvlAcousticsMetaTypes.h"

void kvlRegisterAcousticsMetaTypes()
{
    // The language runs this initialiser once even when threads arrive together: the others wait
    // for it, then go past it.
    static const bool registered = [] {
        qRegisterMetaType<std::shared_ptr<SWavStatistics>>("std::shared_ptr<SWavStatistics>");
        qRegisterMetaType<std::shared_ptr<SImpulseStatistics>>("std::shared_ptr<SImpulseStatistics>");
        qRegisterMetaType<std::shared_ptr<SImpulseOctStatistics>>("std::shared_ptr<SImpulseOctStatistics>");
        qRegisterMetaType<std::shared_ptr<SClickStatistics>>("std::shared_ptr<SClickStatistics>");
        qRegisterMetaType<std::shared_ptr<std::deque<double>>>("std::shared_ptr<std::deque<double>>");
        qRegisterMetaType<std::shared_ptr<HylDevice>>("std::shared_ptr<HylDevice>");
        qRegisterMetaType<std::shared_ptr<HylTrigger>>("std::shared_ptr<HylTrigger>");
        return true;
    }();
    (void)registered;
}
