// The planner's searches for 2D and 3D grids, compiled here: include this
// header in exactly one file of a program whose files are all compiled with
// GRIDSEARCH_COMPILED_PLANNER defined (see the end of planner.hpp). That file
// takes a while to compile (about 20 s with -O2); every other file that
// plans then compiles in a second or two.
#pragma once

#include "planner.hpp"

template class gridsearch::Grid<2>;
template class gridsearch::Grid<3>;
