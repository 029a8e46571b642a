# Lets executables link a static library that carries JUCE's modules without compiling the modules again: `alias`
# is an interface library that links `target` and passes on its include folders and compile definitions (JUCE's
# configuration flags among them, which must agree between the library and its users). The plug-in formats keep
# linking `target` itself, with their own flags.
function(karsvel_export_juce_usage target alias)
    add_library(${alias} INTERFACE)
    target_link_libraries(${alias} INTERFACE ${target})
    target_include_directories(${alias} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${alias} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()
