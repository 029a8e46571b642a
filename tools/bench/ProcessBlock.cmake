# karsvel_bench: what processBlock costs per stereo frame, for each delay mode at host blocks of 32, 64 and 512
# samples, on noise and on a plucked phrase.
add_executable(karsvel_bench ${CMAKE_CURRENT_LIST_DIR}/ProcessBlockBench.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/../render/Phrase.cpp)
target_link_libraries(karsvel_bench PRIVATE karsvel_plugin_code benchmark::benchmark)
