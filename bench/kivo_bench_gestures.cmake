# Gestures: a script of taps, double taps, drags and wheel notches over a grid
# of tap elements under a container pan, against a plain loop over the items'
# rectangles with the same slop and timing rules.
target_link_libraries(kivo_bench_gestures PRIVATE kivo_runtime)
