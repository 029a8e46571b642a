# The tape delay's sections on their own: tape model, hysteresis, octave shifter, cut filters, FFT.
add_executable(karsvel_bench_sections ${CMAKE_CURRENT_LIST_DIR}/SectionBench.cpp)
target_link_libraries(karsvel_bench_sections PRIVATE karsvel_plugin_code benchmark::benchmark)
