/*
 * Drives FiniteStateMachine through a small subclass whose states write a trace, so a test can
 * read back which state handled which event. Each dispatch runs the state that is current at that
 * moment, and a transition made inside it only decides who gets the next event. The checks
 * therefore alternate between dispatching and looking at state() and isAtEndState(). They also
 * cover a machine with no state and the single end state a machine holds.
 */
#include <QtTest>

#include <string>

#include "common/FiniteStateMachine.h"

namespace {

struct TextEvent : StateEvent
{
    explicit TextEvent(char c)
        : c(c)
    {}
    char c;
};

// Records which state ran for each event; 'a' then 'b' then the end state.
class Recorder : public FiniteStateMachine
{
public:
    Recorder()
        : FiniteStateMachine(toState(&Recorder::st_a))
    {
        // Only one end state is held at a time, so a later call with another state replaces this
        // one.
        addEndState(toState(&Recorder::st_end));
    }

    void st_a(const StateEvent *s)
    {
        // The cast is unchecked, so dispatch only TextEvent objects to a Recorder.
        const auto *e = static_cast<const TextEvent *>(s);
        trace += std::string("a") + e->c;
        transition(toState(&Recorder::st_b));
    }
    void st_b(const StateEvent *s)
    {
        const auto *e = static_cast<const TextEvent *>(s);
        trace += std::string("b") + e->c;
        transition(toState(&Recorder::st_end));
    }
    void st_end(const StateEvent *s)
    {
        const auto *e = static_cast<const TextEvent *>(s);
        trace += std::string("e") + e->c;
        transition(toState(&Recorder::st_a));
    }

    // One letter for the state plus the event's character per dispatch: st_a given '1' adds "a1".
    std::string trace;
};

} // namespace

class TestFiniteStateMachine : public QObject
{
    Q_OBJECT
private slots:
    void transitionsTakeEffectOnTheNextDispatch()
    {
        Recorder m;
        QVERIFY(!m.isAtEndState());
        const TextEvent one('1'), two('2'), three('3');
        m.dispatch(&one);
        QVERIFY(m.state() == FiniteStateMachine::toState(&Recorder::st_b));
        m.dispatch(&two);
        QVERIFY(m.isAtEndState());
        m.dispatch(&three); // the end state runs like any other and leads back to the start
        QCOMPARE(m.trace, std::string("a1b2e3"));
        QVERIFY(!m.isAtEndState());
        QVERIFY(m.state() == FiniteStateMachine::toState(&Recorder::st_a));
    }

    void aMachineWithoutStateIgnoresEvents()
    {
        FiniteStateMachine bare;
        const TextEvent e('x');
        bare.dispatch(&e);
        QVERIFY(bare.state() == nullptr);
        QVERIFY(bare.isAtEndState()); // no state and no end state compare equal
    }

    void aSecondEndStateReplacesTheFirst()
    {
        Recorder m;
        const auto b = FiniteStateMachine::toState(&Recorder::st_b);
        const auto end = FiniteStateMachine::toState(&Recorder::st_end);
        QVERIFY(m.isEndState(end));
        m.addEndState(b);
        QVERIFY(!m.isEndState(end));
        QVERIFY(m.isEndState(b));
        // Called outside a dispatch, transition shows in state() at once, without an event.
        m.transition(b);
        QVERIFY(m.state() == b);
        QVERIFY(m.isAtEndState());
    }
};

QTEST_GUILESS_MAIN(TestFiniteStateMachine)
#include "tst_finitestatemachine.moc"
