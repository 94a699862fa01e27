#!/usr/bin/env bash
# What scripts/test.sh and scripts/check.sh build and test with (sourced by both): the generator
# of a new build tree, and how many jobs build and how many tests run at once.

# A new build tree is made with Ninja, which schedules the whole build as one graph (recursive
# make took a fifth longer for the default build on 2 cores); a tree that exists keeps the
# generator it was made with (CMake cannot change it), and a caller's own CMAKE_GENERATOR wins.
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}

jobs=$(nproc)
# The tests mostly wait (on pseudo-terminals, timers, DOSBox, the browser: a fifth of 2 cores
# at one test per core), so four run at a time per core, up to 16; those that need the machine
# to themselves say so (RUN_SERIAL, RESOURCE_LOCK).
test_jobs=$((jobs * 4))
if [ "$test_jobs" -gt 16 ]; then test_jobs=16; fi
