// What the test executables include besides the program's headers, compiled once for all.
// QtTest stays out: it reads a macro that differs from one test folder to the next.
#pragma once

#include "precompiled_gui.h"

#include <QSignalSpy>
