#pragma once

#include <string>
#include <type_traits>

#include "common/KvlLog.h"
#include "kvlcommon_export.h"

// Base of every event fed to a state machine; derived events carry what their machine's states read.
class KVLCOMMON_EXPORT StateEvent
{
public:
    virtual ~StateEvent();
};

// Base of the incremental readers and writers. A state is a member function of the derived machine
// taking const StateEvent *, converted to State with toState(); it casts the event to the one type
// its machine is fed (static_cast: the machine's owner dispatches only that type). The caller feeds an
// event and calls dispatch() until the machine reports it is out of data or at its end state.
// A machine and its events belong to one thread at a time.
class KVLCOMMON_EXPORT FiniteStateMachine
{
public:
    using State = void (FiniteStateMachine::*)(const StateEvent *);

    // The first state is set later by transition(), before the first dispatch().
    FiniteStateMachine() = default;
    explicit FiniteStateMachine(State start)
        : m_state(start)
        , m_initialState(start)
    {}

    // Names the one end state, replacing any earlier one.
    void addEndState(State s) { m_endState = s; }
    void transition(State s) { m_state = s; }
    // Calls the current state once with the event; a transition made there applies to the next call.
    // Without a state (default-constructed, before the first transition) nothing is called. The lines
    // logged meanwhile carry the machine's log tag and pass its log limit.
    void dispatch(const StateEvent *event)
    {
        if (m_state) {
            KvlLogScope scope(m_logTag, &m_logLimit);
            (this->*m_state)(event);
        }
    }
    // The device this machine reads or writes for, in its diagnostics ("HY1234"); empty for none.
    void setLogTag(std::string tag) { m_logTag = std::move(tag); }
    const std::string &logTag() const { return m_logTag; }
    bool isAtEndState() const { return m_state == m_endState; }
    bool isEndState(State s) const { return s == m_endState; }
    State state() const { return m_state; }

    // Converts a derived machine's state, void (Derived::*)(const StateEvent *), to State: the
    // language's own member-pointer conversion, valid because dispatch() calls it on a Derived.
    template<class Machine>
    static State toState(void (Machine::*s)(const StateEvent *))
    {
        static_assert(std::is_base_of_v<FiniteStateMachine, Machine>);
        return static_cast<State>(s);
    }

private:
    State m_state = nullptr;
    State m_initialState = nullptr;
    State m_endState = nullptr;
    std::string m_logTag;
    // Warnings repeated per frame (garbage on a link, a failing disk) show a burst, then one in many.
    KvlLogLimit m_logLimit;
};
