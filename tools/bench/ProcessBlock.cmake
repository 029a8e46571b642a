# karsvel_bench: what processBlock costs per stereo frame, for each delay mode at host blocks of 32 and 512 samples.
add_executable(karsvel_bench ${CMAKE_CURRENT_LIST_DIR}/ProcessBlockBench.cpp)
target_link_libraries(karsvel_bench PRIVATE karsvel_plugin_code benchmark::benchmark)
