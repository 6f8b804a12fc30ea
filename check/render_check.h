// SPDX-License-Identifier: MIT
// mosaro-check --render: writes the page exactly as mosaro would, shows it
// in real engines, headless, and compares what each drew with the picture.
#ifndef MOSARO_CHECK_RENDER_CHECK_H
#define MOSARO_CHECK_RENDER_CHECK_H

#include "check/check_options.h"

// Renders the page for settings in every engine that settings.render_engines
// names and prints one line for each on standard output. Reads slice_table
// and layout_result, as the model left them. Returns exit_check_joins when
// the page joins up in every engine, exit_check_tears when not in one, and
// exit_check_unusable when an engine is missing or failed (the line says
// what to install, or which variable names another program). Every process
// it starts has ended and been reaped, and its scratch folder is gone, when
// it returns or the run is ended by a signal.
int render_in_engines(const check_settings &settings);

#endif
