#include "app/widget_factory.h"

// The program's widget types register here as they are built.
void register_builtin_widget_types() {}
