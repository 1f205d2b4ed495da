// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How long a test waits for an event. Every bound in the tests is for a real hang only: it is
// what a quiet machine needs many times over, stretched again here, because a sanitizer build
// runs several times slower and a crowded machine (two cores, busy neighbours, eight test
// programs at once) slower still. CORVELLO_TEST_TIME_FACTOR sets the stretch by hand for a
// machine slower than that.
//
// Every test program is compiled with this header included first (tests/CMakeLists.txt), so the
// QTRY_* checks, with their own bound or Qt's default one, stretch the same way.

#include <QtGlobal>
#include <QtTest/qtestcase.h>

namespace TestTime {

inline int factor()
{
    static const int value = [] {
        bool ok = false;
        const int given = qEnvironmentVariableIntValue("CORVELLO_TEST_TIME_FACTOR", &ok);
        if (ok && given > 0)
            return given;
#ifdef CORVELLO_TEST_SANITIZED
        return 6;
#else
        return 3;
#endif
    }();
    return value;
}

// The bound for a wait that ends well inside ms on a quiet machine.
inline int bound(int ms)
{
    return ms * factor();
}

} // namespace TestTime

// Qt's own, with the bound stretched; every QTRY_* check goes through it.
#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout) \
    const int qt_test_timeoutValue = TestTime::bound(timeout); \
    const int qt_test_step = qt_test_timeoutValue < 350 ? qt_test_timeoutValue / 7 + 1 : 50; \
    { QTRY_LOOP_IMPL(expr, qt_test_timeoutValue, qt_test_step) } \
    QTRY_TIMEOUT_DEBUG_IMPL(expr, qt_test_timeoutValue, qt_test_step)
