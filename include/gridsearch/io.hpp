// Reading benchmark files: Moving AI maps and scenarios
// (gridsearch::io::read_map, read_scenario), by the rules of the Python
// module gridsearch.io.
#pragma once

#include "io/moving_ai.hpp"
