#pragma once

#include <QString>
#include <QtGlobal>

// The program's own modules, loaded the first time something needs what they hold, so that
// starting the program does not load the libraries behind them. A module is looked for beside
// the program, then where the build put it; once loaded it stays for the life of the process.
// Any thread.

// The exported function `symbol` of the module named `module` ("quorvel_speech"); nullptr,
// with the reason in *error, when the module cannot be found or loaded or lacks the function.
QFunctionPointer module_function(const QString& module, const char* symbol,
                                 QString* error = nullptr);

// Whether the module has been loaded by this process.
bool module_loaded(const QString& module);
