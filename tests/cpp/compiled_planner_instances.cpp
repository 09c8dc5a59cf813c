// The one file of test_compiled_planner that compiles the planner's searches.
#include <gridsearch/planner_instances.hpp>
