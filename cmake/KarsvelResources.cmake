# The editor's embedded resources: the namespace `BinaryData` compiled from the files of resources/, in this order
# (the order of `BinaryData::namedResourceList`). This list is the one place the resources are named.
set(KARSVEL_RESOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/resources")
set(KARSVEL_RESOURCE_FILES
    panel_bg.jpg
    panel_lit.png
    panel_alt.png
    panel_lit_alt.png
    cap_red.png
    cap_dark.png
    cap_blue.png
    cap_knurl.png
    cap_light.png
    toggle_vertical.png
    toggle_horizontal.png
    layout.json
    ArchivoNarrow-Bold.ttf)

set(KARSVEL_RESOURCE_PATHS)
foreach(name IN LISTS KARSVEL_RESOURCE_FILES)
    set(path "${KARSVEL_RESOURCE_DIR}/${name}")
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "Missing resource ${path}: the faceplate artwork, layout and typeface belong in resources/")
    endif()
    list(APPEND KARSVEL_RESOURCE_PATHS "${path}")
endforeach()

juce_add_binary_data(KarsvelResources NAMESPACE BinaryData HEADER_NAME BinaryData.h SOURCES ${KARSVEL_RESOURCE_PATHS})
# The resources are linked into the plug-in bundles: like the rest of the code they are hidden, so a bundle exports
# nothing but its entry points.
set_target_properties(KarsvelResources PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE)

# juceaide's rule depends only on its list of file names: make it run again when a resource file changes, and give
# the file-name lookup the null check the generated code lacks (it would hand a null name to strcmp).
set(KARSVEL_BINARY_DATA_DIR "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_KarsvelResources/JuceLibraryCode")
add_custom_command(OUTPUT "${KARSVEL_BINARY_DATA_DIR}/BinaryData1.cpp" APPEND
    COMMAND ${CMAKE_COMMAND} -DBINARY_DATA_DIR=${KARSVEL_BINARY_DATA_DIR}
        -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/GuardBinaryDataLookup.cmake"
    DEPENDS ${KARSVEL_RESOURCE_PATHS} "${CMAKE_CURRENT_SOURCE_DIR}/cmake/GuardBinaryDataLookup.cmake")
