# Writes OUTPUT, a C++ fragment listing the texts of the module's dialogs as
# {"DIALOGNAME", "text"} pairs, read from the resource script INPUT: each
# dialog's caption and the text of each control that has one. quz builds the
# translation template from it, so the template always names the texts the
# module shows.
file(STRINGS ${INPUT} lines)
set(dialog "")
set(body "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Z0-9_]+)[ \t]+DIALOGEX")
    set(dialog ${CMAKE_MATCH_1})
  elseif(dialog AND line MATCHES "^END")
    set(dialog "")
  elseif(dialog AND NOT line MATCHES "^[ \t]*FONT[ \t]"
         AND line MATCHES "\"(([^\"]|\"\")*)\"")
    # A resource script doubles a quote inside a text.
    string(REPLACE "\"\"" "\"" text "${CMAKE_MATCH_1}")
    if(NOT text STREQUAL "")
      string(REPLACE "\\" "\\\\" text "${text}")
      string(REPLACE "\"" "\\\"" text "${text}")
      string(APPEND body "    {\"${dialog}\", \"${text}\"},\n")
    endif()
  endif()
endforeach()
file(WRITE ${OUTPUT}.new "// Generated from ${INPUT}; do not edit.\n${body}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
