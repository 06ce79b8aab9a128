#pragma once

// Makes the process wait at exit (at most about one second) until every thread but the main one has ended.
// Qt lets its helper threads (Qt Test's watchdog, the proxy lookup thread) finish their thread-local
// clean-up after QThread::wait() has returned; on a loaded machine the leak check at exit could otherwise run
// while such a thread still holds its thread data, and report it as leaked. Safe to call many times.
void kvlQuiesceThreadsAtExit();
