// Planning for car-like robots on a costmap: Hybrid-A* over poses, with
// Dubins and Reeds-Shepp curves and footprints.
//
//   gridsearch::vehicle::Car car;
//   car.min_turning_radius = 0.5;                         // metres
//   car.footprint.polygon = {{-0.3, -0.25}, {0.9, -0.25}, {0.9, 0.25}, {-0.3, 0.25}};
//   gridsearch::vehicle::HybridAStar planner(costs, rows, cols, 0.05, 0.0, 0.0, car);
//   auto plan = planner.plan({1.0, 1.0, 0.0}, {9.0, 1.0, 3.14159});
//   // plan.status, plan.poses (x, y, heading), plan.directions, plan.length
//
// costs: nav2's costs, one byte per cell, row-major with row 0 at the
// origin's y (rows run along y, columns along x); poses in metres and
// radians in that frame.
#pragma once

#include "vehicle/curves.hpp"
#include "vehicle/footprint.hpp"
#include "vehicle/heuristics.hpp"
#include "vehicle/hybrid_astar.hpp"
