# Gives each scale point of the LV2 bundle's data file the value its label names, in the parameter's own units.
#
# JUCE 7.0.5 writes a stepped parameter's range in its own units (lv2:minimum 0, lv2:maximum 3) but the values of its
# scale points as 0..1 (0, 0.333333, 0.666667, 1), while its wrapper reads a host's value over the declared range: a
# host offering the labels and sending a scale point's value would select the wrong choice. Every stepped parameter of
# this plug-in has a linear range of whole-number steps, so the i-th of N scale points stands for
# minimum + i * (maximum - minimum) / (N - 1). The value is computed from the point's position, never from the value
# written before, so running the script again changes nothing. Every other byte of the file stays as it is. Anything
# that cannot be rewritten exactly (bounds that are not whole numbers, steps that are not whole, a line not in the
# shape JUCE writes) stops the build rather than be guessed at.
#
# Run after JUCE's helper has written the bundle: cmake -DDSP_TTL=<bundle>/dsp.ttl -P LV2ScalePoints.cmake

if(NOT DEFINED DSP_TTL OR NOT EXISTS "${DSP_TTL}")
    message(FATAL_ERROR "LV2 scale points: no data file to rewrite (DSP_TTL=\"${DSP_TTL}\")")
endif()

file(READ "${DSP_TTL}" original)

# CMake lists split on ";", group across "[" and "]" and take a backslash as an escape, all of which Turtle uses: control
# characters stand in for them while the file is handled as a list of lines.
string(ASCII 1 semicolon)
string(ASCII 2 openBracket)
string(ASCII 3 closeBracket)
string(ASCII 4 backslash)
if(original MATCHES "[${semicolon}${openBracket}${closeBracket}${backslash}]")
    message(FATAL_ERROR "LV2 scale points: ${DSP_TTL} holds control characters; it is not JUCE's data file")
endif()
string(REPLACE "\\" "${backslash}" text "${original}")
string(REPLACE ";" "${semicolon}" text "${text}")
string(REPLACE "[" "${openBracket}" text "${text}")
string(REPLACE "]" "${closeBracket}" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(wholeNumber "^-?[0-9]+$")
set(valueLine "^[ \t]*rdf:value[ \t]")

# First pass: each subject's bounds and number of scale points. A subject starts at a line that is not indented; its
# scale points' values follow its "lv2:scalePoint" line.
set(subject -1)
foreach(line IN LISTS lines)
    if(line MATCHES "^[^\t]" AND NOT line MATCHES "^@prefix ")
        math(EXPR subject "${subject} + 1")
        set(name_${subject} "${line}")
        set(points_${subject} 0)
        set(inScalePoints FALSE)
    elseif(subject LESS 0)
        continue()
    elseif(line MATCHES "^\tlv2:minimum ([^ \t]+)")
        set(minimum_${subject} "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\tlv2:maximum ([^ \t]+)")
        set(maximum_${subject} "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\tlv2:scalePoint ")
        set(inScalePoints TRUE)
    elseif(inScalePoints AND line MATCHES "${valueLine}")
        math(EXPR points_${subject} "${points_${subject}} + 1")
    endif()
endforeach()

# The step between neighbouring points of each subject that has scale points.
set(subjects "")
if(subject GREATER_EQUAL 0)
    foreach(index RANGE 0 ${subject})
        list(APPEND subjects ${index})
    endforeach()
endif()
foreach(index IN LISTS subjects)
    if(points_${index} EQUAL 0)
        continue()
    endif()
    set(name "${name_${index}}")
    set(minimum "${minimum_${index}}")
    set(maximum "${maximum_${index}}")
    if(NOT minimum MATCHES "${wholeNumber}" OR NOT maximum MATCHES "${wholeNumber}")
        message(FATAL_ERROR "LV2 scale points: ${name} has the range \"${minimum}\" .. \"${maximum}\", not whole "
                            "numbers; its scale points cannot be given exact values (${DSP_TTL})")
    endif()
    if(points_${index} LESS 2)
        message(FATAL_ERROR "LV2 scale points: ${name} has a single scale point; its value is not defined by its "
                            "position (${DSP_TTL})")
    endif()
    math(EXPR span "${maximum} - (${minimum})")
    math(EXPR gaps "${points_${index}} - 1")
    math(EXPR remainder "${span} % ${gaps}")
    if(span LESS_EQUAL 0 OR NOT remainder EQUAL 0)
        message(FATAL_ERROR "LV2 scale points: ${name} spreads ${points_${index}} scale points over ${minimum} .. "
                            "${maximum}, which are not whole steps apart (${DSP_TTL})")
    endif()
    math(EXPR step_${index} "${span} / ${gaps}")
endforeach()

# Second pass: each scale point's value line rewritten from its position, every other line kept.
set(rewritten "")
set(separator "")
set(subject -1)
foreach(line IN LISTS lines)
    if(line MATCHES "^[^\t]" AND NOT line MATCHES "^@prefix ")
        math(EXPR subject "${subject} + 1")
        set(position 0)
        set(inScalePoints FALSE)
    elseif(subject LESS 0)
    elseif(line MATCHES "^\tlv2:scalePoint ")
        set(inScalePoints TRUE)
    elseif(inScalePoints AND line MATCHES "${valueLine}")
        if(NOT line MATCHES "^\t\trdf:value [^ \t]+ ${semicolon}$")
            string(REPLACE "${semicolon}" ";" shown "${line}")
            message(FATAL_ERROR "LV2 scale points: ${name_${subject}} has a scale point value line not in the shape "
                                "JUCE writes: \"${shown}\" (${DSP_TTL})")
        endif()
        math(EXPR value "${minimum_${subject}} + ${position} * ${step_${subject}}")
        set(line "\t\trdf:value ${value} ${semicolon}")
        math(EXPR position "${position} + 1")
    endif()
    string(APPEND rewritten "${separator}${line}")
    set(separator "\n")
endforeach()

string(REPLACE "${semicolon}" ";" rewritten "${rewritten}")
string(REPLACE "${openBracket}" "[" rewritten "${rewritten}")
string(REPLACE "${closeBracket}" "]" rewritten "${rewritten}")
string(REPLACE "${backslash}" "\\" rewritten "${rewritten}")

if(NOT rewritten STREQUAL original)
    file(WRITE "${DSP_TTL}" "${rewritten}")
endif()
