# karsvel_dormant_bench: preparation time, memory and per-block cost of the sibling editions' dormant sections.
add_executable(karsvel_dormant_bench ${CMAKE_CURRENT_LIST_DIR}/DormantSectionsBench.cpp)
target_link_libraries(karsvel_dormant_bench PRIVATE karsvel_plugin_code benchmark::benchmark)
